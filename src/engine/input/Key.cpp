/*
 * Translates between key names and Key values through one table, searched from the top in both
 * directions. KeyFromName accepts any listed name except "None", while KeyName returns the first
 * name listed for the key. The order of the table therefore decides which spelling comes back:
 * "esc" parses to Key::Escape, whose name is "Escape".
 */
#include "engine/input/Key.h"

#include <array>
#include <cctype>
#include <string>

namespace Engine::Input
{

namespace
{
struct NamedKey
{
    // Views a string literal, so the views that KeyName hands out stay valid for the whole run of
    // the program.
    std::string_view Name;
    Key Code;
};

// The first entry of a key is its canonical name; later ones are aliases.
constexpr std::array KeyNames{
    NamedKey{"None", Key::None},
    NamedKey{"A", Key::A},
    NamedKey{"B", Key::B},
    NamedKey{"C", Key::C},
    NamedKey{"D", Key::D},
    NamedKey{"E", Key::E},
    NamedKey{"F", Key::F},
    NamedKey{"G", Key::G},
    NamedKey{"H", Key::H},
    NamedKey{"I", Key::I},
    NamedKey{"J", Key::J},
    NamedKey{"K", Key::K},
    NamedKey{"L", Key::L},
    NamedKey{"M", Key::M},
    NamedKey{"N", Key::N},
    NamedKey{"O", Key::O},
    NamedKey{"P", Key::P},
    NamedKey{"Q", Key::Q},
    NamedKey{"R", Key::R},
    NamedKey{"S", Key::S},
    NamedKey{"T", Key::T},
    NamedKey{"U", Key::U},
    NamedKey{"V", Key::V},
    NamedKey{"W", Key::W},
    NamedKey{"X", Key::X},
    NamedKey{"Y", Key::Y},
    NamedKey{"Z", Key::Z},
    NamedKey{"Digit0", Key::Digit0},
    NamedKey{"Digit1", Key::Digit1},
    NamedKey{"Digit2", Key::Digit2},
    NamedKey{"Digit3", Key::Digit3},
    NamedKey{"Digit4", Key::Digit4},
    NamedKey{"Digit5", Key::Digit5},
    NamedKey{"Digit6", Key::Digit6},
    NamedKey{"Digit7", Key::Digit7},
    NamedKey{"Digit8", Key::Digit8},
    NamedKey{"Digit9", Key::Digit9},
    NamedKey{"0", Key::Digit0},
    NamedKey{"1", Key::Digit1},
    NamedKey{"2", Key::Digit2},
    NamedKey{"3", Key::Digit3},
    NamedKey{"4", Key::Digit4},
    NamedKey{"5", Key::Digit5},
    NamedKey{"6", Key::Digit6},
    NamedKey{"7", Key::Digit7},
    NamedKey{"8", Key::Digit8},
    NamedKey{"9", Key::Digit9},
    NamedKey{"Space", Key::Space},
    NamedKey{"Enter", Key::Enter},
    NamedKey{"Return", Key::Enter},
    NamedKey{"Escape", Key::Escape},
    NamedKey{"Esc", Key::Escape},
    NamedKey{"Tab", Key::Tab},
    NamedKey{"Backspace", Key::Backspace},
    NamedKey{"Delete", Key::Delete},
    NamedKey{"Insert", Key::Insert},
    NamedKey{"Home", Key::Home},
    NamedKey{"End", Key::End},
    NamedKey{"PageUp", Key::PageUp},
    NamedKey{"PageDown", Key::PageDown},
    NamedKey{"Left", Key::Left},
    NamedKey{"Right", Key::Right},
    NamedKey{"Up", Key::Up},
    NamedKey{"Down", Key::Down},
    NamedKey{"LeftArrow", Key::Left},
    NamedKey{"RightArrow", Key::Right},
    NamedKey{"UpArrow", Key::Up},
    NamedKey{"DownArrow", Key::Down},
    NamedKey{"LeftShift", Key::LeftShift},
    NamedKey{"RightShift", Key::RightShift},
    NamedKey{"LeftControl", Key::LeftControl},
    NamedKey{"RightControl", Key::RightControl},
    NamedKey{"LeftAlt", Key::LeftAlt},
    NamedKey{"RightAlt", Key::RightAlt},
    NamedKey{"Minus", Key::Minus},
    NamedKey{"Equals", Key::Equals},
    NamedKey{"Comma", Key::Comma},
    NamedKey{"Period", Key::Period},
    NamedKey{"Slash", Key::Slash},
    NamedKey{"F1", Key::F1},
    NamedKey{"F2", Key::F2},
    NamedKey{"F3", Key::F3},
    NamedKey{"F4", Key::F4},
    NamedKey{"F5", Key::F5},
    NamedKey{"F6", Key::F6},
    NamedKey{"F7", Key::F7},
    NamedKey{"F8", Key::F8},
    NamedKey{"F9", Key::F9},
    NamedKey{"F10", Key::F10},
    NamedKey{"F11", Key::F11},
    NamedKey{"F12", Key::F12},
    NamedKey{"Back", Key::Back},
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    // Equal lengths are needed before the loop, which indexes both strings by the size of the
    // first.
    if (a.size() != b.size())
        return false;
    // std::tolower is undefined for negative values other than EOF, and char may be signed, so
    // bytes from 0x80 up have to be cast to unsigned char first.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

std::optional<Key> KeyFromName(std::string_view name)
{
    // Skipping Key::None means a returned value is a real key: "None", an empty name and an
    // unknown name all give nullopt.
    for (const NamedKey& k : KeyNames)
        if (k.Code != Key::None && EqualsIgnoreCase(k.Name, name))
            return k.Code;
    return std::nullopt;
}

std::string_view KeyName(Key key)
{
    // "Digit1" stands above "1" in the table, so a key read from "1" is named "Digit1". Moving an
    // alias above the canonical entry would change this result.
    for (const NamedKey& k : KeyNames)
        if (k.Code == key)
            return k.Name;
    // Values without a table entry, such as Key::Count, end here. KeyFromName does not turn this
    // name back into a key.
    return "None";
}

} // namespace Engine::Input
