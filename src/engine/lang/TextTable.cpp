/*
 * Turns a PO file's entries into a lookup from authored text to translation, kept per context, and
 * answers a world's requests for text from it. A request passes from the free Translate to the
 * world's Localizer and on to its table; wherever a step finds nothing, the source text comes
 * back. The table is only read after construction, so the lock covers just the set of texts
 * already warned about.
 */
#include "engine/lang/TextTable.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace Engine::Lang
{

TextTable TextTable::FromPo(const PoFile& file)
{
    TextTable table;
    for (const PoEntry& entry : file.Entries)
        if (!entry.Fuzzy && !entry.Translation().empty())
            table.Add(entry.Id, entry.Translation(), entry.Context);
    return table;
}

void TextTable::Add(std::string source, std::string translation, std::string context)
{
    auto& texts = _texts[std::move(context)];
    // A repeated source in the same context replaces the earlier translation and leaves the size
    // alone; the same source in two contexts counts as two.
    const auto [it, added] = texts.insert_or_assign(std::move(source), std::move(translation));
    (void)it;
    _size += added ? 1 : 0;
}

const std::string* TextTable::Find(std::string_view source, std::string_view context) const
{
    // A context without the text does not fall back to the empty context.
    const auto texts = _texts.find(context);
    if (texts == _texts.end())
        return nullptr;
    const auto it = texts->second.find(source);
    return it == texts->second.end() ? nullptr : &it->second;
}

bool HasWords(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                return true;
            ++i;
            continue;
        }
        // Latin, Greek, Cyrillic and the like are letters; the currency and symbol blocks
        // (from U+2000: "€", arrows, dashes) are not.
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        // Strips the length bits off the lead byte; each following byte adds six bits. "č" (C4 8D)
        // gives 4, then 0x10D, a letter; "€" (E2 82 AC) gives 0x20AC, which is not.
        unsigned int code = extra == 1 ? c & 0x1Fu : extra == 2 ? c & 0x0Fu : c & 0x07u;
        // The size check keeps a sequence cut off at the end from reading past the text.
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        // 0xD7 and 0xF7 are the signs × and ÷, which sit among the Latin letters.
        if (extra > 0 && code >= 0xC0 && code < 0x2000 && code != 0xD7 && code != 0xF7)
            return true;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return false;
}

Localizer::Localizer(std::string language, TextTable table)
    : _language(std::move(language)), _table(std::move(table))
{
}

std::string Localizer::Translate(std::string_view source, std::string_view context) const
{
    if (_language.empty() || !HasWords(source))
        return std::string(source);
    if (const std::string* text = _table.Find(source, context))
        return *text;
    {
        std::lock_guard lock(_mutex);
        // The insertion fails for a pair seen before, so only the first miss goes on to the log,
        // which is written after the lock is released.
        if (!_warned.emplace(std::string(context), std::string(source)).second)
            return std::string(source);
    }
    Core::Log::Error("Language " + _language + " has no text for \"" + std::string(source) +
                     "\"; the source text is shown");
    return std::string(source);
}

std::string Translate(const Core::World& world, std::string_view source, std::string_view context)
{
    if (const Localizer* localizer = world.FindService<Localizer>())
        return localizer->Translate(source, context);
    return std::string(source);
}

} // namespace Engine::Lang
