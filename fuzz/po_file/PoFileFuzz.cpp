// Any bytes given to the PO reader end in entries or located errors, never a crash; every
// entry it keeps reads back the same through QuotePo.
#include "engine/lang/PoFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Lang;
    const PoFile file = ParsePo(std::string_view(reinterpret_cast<const char*>(data), size), "f.po");
    for (const PoError& e : file.Errors)
        if (e.File != "f.po" || e.Line < 1 || e.Message.empty())
            std::abort();
    if (!file.Ok())
        return 0;
    for (const PoEntry& entry : file.Entries)
    {
        if (entry.Id.empty())
            continue; // an empty msgid outside a context is the header
        const PoFile again = ParsePo("msgid " + QuotePo(entry.Id) + "\nmsgstr \"x\"\n", "q.po");
        if (!again.Ok() || again.Entries.size() != 1 || again.Entries[0].Id != entry.Id)
            std::abort();
    }
    return 0;
}
