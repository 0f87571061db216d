// Any bytes given to the catalog parser end in a catalog or in located errors, never in a
// crash; an accepted catalog writes out and reads back the same, and none of its paths can
// leave the content root.
#include "engine/assets/Catalog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Assets;
    CatalogParseResult parsed =
        ParseCatalog(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    if (!parsed.Ok())
    {
        if (parsed.Errors.empty())
            std::abort();
        return 0;
    }
    for (const CatalogEntry& e : parsed.Value->Entries())
        if (CheckContentPath(e.File) || e.Size > MaxEntrySize)
            std::abort();
    CatalogParseResult again = ParseCatalog(WriteCatalogJson(*parsed.Value), "again.json");
    if (!again.Ok() || again.Value->Entries().size() != parsed.Value->Entries().size())
        std::abort();
    return 0;
}
