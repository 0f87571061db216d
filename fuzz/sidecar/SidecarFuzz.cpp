// Any bytes given to the sidecar reader end in a sidecar or in located errors (never neither).
#include "engine/assets/CatalogBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Assets;
    ContentErrors errors;
    std::optional<AssetSidecar> sidecar =
        ParseSidecar(std::string_view(reinterpret_cast<const char*>(data), size), "f.png.meta.json", errors);
    if (sidecar.has_value() == !errors.empty())
        std::abort();
    for (const ContentError& e : errors)
        if (e.File != "f.png.meta.json" || e.Message.empty())
            std::abort();
    return 0;
}
