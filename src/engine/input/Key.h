#pragma once
// Keyboard keys by their meaning on a US layout, independent of the platform's codes.
#include <optional>
#include <string_view>

namespace Engine::Input
{

enum class Key
{
    None,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Space,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    Minus,
    Equals,
    Comma,
    Period,
    Slash,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Back, // the phone's back button
    Count,
};

// "A".."Z", "0".."9" (or "Digit0"), "Space", "Enter" (or "Return"), "Escape" (or "Esc"),
// "Left", "LeftArrow", "F1", ... Case does not matter. Unknown names give nothing.
std::optional<Key> KeyFromName(std::string_view name);
// The canonical name ("X", "Digit1", "Space", "Left"); "None" for Key::None.
std::string_view KeyName(Key key);

} // namespace Engine::Input
