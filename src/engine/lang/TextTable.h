#pragma once
// Player-facing texts in the player's language. The texts as authored (and as the code states
// them) are the source language's; a TextTable maps them to one other language, and the
// Localizer, a world service, gives each text in the language chosen. Without a Localizer,
// or with the source language chosen, every text stays exactly as authored.
#include "engine/lang/PoFile.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace Engine::Core
{
class World;
}

namespace Engine::Lang
{

// The language the authored texts are written in.
inline constexpr std::string_view SourceLanguage = "sk";

class TextTable
{
public:
    // The translated entries of a PO file. Untranslated (empty msgstr) and fuzzy entries are
    // left out: a guess a translator has not checked is not shown to a player.
    static TextTable FromPo(const PoFile& file);

    void Add(std::string source, std::string translation, std::string context = {});
    // nullptr when the table has no translation of the text.
    const std::string* Find(std::string_view source, std::string_view context = {}) const;
    std::size_t Size() const { return _size; }

private:
    // context -> source -> translation
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> _texts;
    std::size_t _size = 0;
};

// True when a text has something to translate: a letter. Numbers, signs and empty labels
// ("0 %", "+0", "") are shown as they are in every language.
bool HasWords(std::string_view text);

class Localizer
{
public:
    Localizer() = default;
    Localizer(std::string language, TextTable table);

    // "" while the source texts are shown.
    const std::string& Language() const { return _language; }

    // The text in the chosen language. A text the table lacks is shown as authored, and the
    // log says so once per text (a text set every frame would otherwise flood it).
    std::string Translate(std::string_view source, std::string_view context = {}) const;

private:
    std::string _language;
    TextTable _table;
    mutable std::mutex _mutex;
    mutable std::set<std::pair<std::string, std::string>, std::less<>> _warned;
};

// The text in the world's language; the text itself when the world has no Localizer.
std::string Translate(const Core::World& world, std::string_view source, std::string_view context = {});

} // namespace Engine::Lang
