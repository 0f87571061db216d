/*
 * Turns key, button, pointer and touch events into per-frame state that the game polls. Key and
 * button events end in Press, which works on one Edge per key or button: Held lasts until the
 * release, while Down and Up stay set until BeginFrame clears them. Touches share that path, since
 * the primary finger is replayed as button 0 and pointer movement. BeginFrame has to run before
 * the frame's events are fed, or it would wipe the edges they have just set.
 */
#include "engine/input/InputState.h"

#include "engine/core/Errors.h"

#include <algorithm>
#include <string>

namespace Engine::Input
{

namespace
{
// Values at or past Key::Count, including negative ones that wrap to a huge size_t, map to slot 0,
// which keeps the array access in bounds.
std::size_t Index(Key key)
{
    auto i = static_cast<std::size_t>(key);
    return i < static_cast<std::size_t>(Key::Count) ? i : 0;
}
} // namespace

InputState& InputState::Attach(Core::World& world)
{
    // Returning early keeps a repeated call from adding a second BeginFrame hook.
    if (InputState* existing = world.FindService<InputState>())
        return *existing;
    InputState& input = world.OwnService<InputState>();
    // The hook captures the service by reference, so the object must stay at its address for as
    // long as the hook can run.
    world.AddFrameHook(Core::FrameStep::PlatformEvents, [&input] { input.BeginFrame(); });
    return input;
}

void InputState::Press(Edge& e, bool down)
{
    // Edges are set only when Held changes and are not cleared here. A tap that begins and ends
    // within one frame leaves Held false but Down and Up both true, so GetKeyDown still sees it.
    if (down == e.Held)
        return;
    e.Held = down;
    (down ? e.Down : e.Up) = true;
}

void InputState::CheckButton(int button)
{
    if (button < 0 || button >= MouseButtonCount)
        throw Core::ArgumentOutOfRangeException("button",
                                                "Invalid mouse button index " + std::to_string(button) + ".");
}

bool InputState::GetKey(Key key) const
{
    return key != Key::None && _keys[Index(key)].Held;
}
bool InputState::GetKeyDown(Key key) const
{
    return key != Key::None && _keys[Index(key)].Down;
}
bool InputState::TakeKeyDown(Key key)
{
    if (!GetKeyDown(key))
        return false;
    Edge& edge = _keys[Index(key)];
    if (edge.Taken)
        return false;
    // The mark lasts until BeginFrame, so a key taken, released and pressed again within one frame
    // is not handed out twice.
    edge.Taken = true;
    return true;
}

bool InputState::GetKeyUp(Key key) const
{
    return key != Key::None && _keys[Index(key)].Up;
}

bool InputState::AnyKey() const
{
    return std::any_of(_keys.begin(), _keys.end(), [](const Edge& e) { return e.Held; }) ||
           std::any_of(_buttons.begin(), _buttons.end(), [](const Edge& e) { return e.Held; });
}

bool InputState::AnyKeyDown() const
{
    return std::any_of(_keys.begin(), _keys.end(), [](const Edge& e) { return e.Down; }) ||
           std::any_of(_buttons.begin(), _buttons.end(), [](const Edge& e) { return e.Down; });
}

bool InputState::GetMouseButton(int button) const
{
    CheckButton(button);
    return _buttons[static_cast<std::size_t>(button)].Held;
}

bool InputState::GetMouseButtonDown(int button) const
{
    CheckButton(button);
    return _buttons[static_cast<std::size_t>(button)].Down;
}

bool InputState::GetMouseButtonUp(int button) const
{
    CheckButton(button);
    return _buttons[static_cast<std::size_t>(button)].Up;
}

bool InputState::Held(Key a, Key b) const
{
    return GetKey(a) || GetKey(b);
}

bool InputState::IsAxis(std::string_view name)
{
    return name == "Horizontal" || name == "Vertical" || name == "Mouse X" || name == "Mouse Y";
}

float InputState::GetAxis(std::string_view name) const
{
    // Each side counts once: D and Right together give 1 - 0 = 1, and adding A gives 1 - 1 = 0.
    if (name == "Horizontal")
        return (Held(Key::D, Key::Right) ? 1.0f : 0.0f) - (Held(Key::A, Key::Left) ? 1.0f : 0.0f);
    if (name == "Vertical")
        return (Held(Key::W, Key::Up) ? 1.0f : 0.0f) - (Held(Key::S, Key::Down) ? 1.0f : 0.0f);
    // At the default scale of 0.1, a move of 20 pixels to the right reads as 2.
    if (name == "Mouse X")
        return _pointerDelta.x * _mouseAxisScale;
    if (name == "Mouse Y")
        return -_pointerDelta.y * _mouseAxisScale; // pixels grow downwards, the axis grows upwards
    throw Core::ArgumentException("Input axis " + std::string(name) + " is not set up.", "axisName");
}

void InputState::BeginFrame()
{
    for (Edge& e : _keys)
        e.Down = e.Up = e.Taken = false;
    for (Edge& e : _buttons)
        e.Down = e.Up = false;
    _pointerDelta = glm::vec2(0.0f);
    // Fingers lifted last frame are gone; the ones still down are stationary until they move.
    std::erase_if(_touches, [](const Touch& t)
                  { return t.Phase == TouchPhase::Ended || t.Phase == TouchPhase::Cancelled; });
    for (Touch& t : _touches)
        t.Phase = TouchPhase::Stationary;
}

void InputState::KeyEvent(Key key, bool down)
{
    if (key == Key::None || key == Key::Count)
        return;
    Press(_keys[Index(key)], down);
}

void InputState::MouseButtonEvent(int button, bool down)
{
    if (button < 0 || button >= MouseButtonCount)
        return;
    Press(_buttons[static_cast<std::size_t>(button)], down);
}

void InputState::MouseButtonEvent(int button, bool down, glm::vec2 position)
{
    PointerMoved(position);
    MouseButtonEvent(button, down);
}

void InputState::PointerMoved(glm::vec2 position)
{
    // The first position ever reported is where the pointer is, not a movement.
    if (_pointerKnown)
        _pointerDelta += position - _pointer;
    _pointer = position;
    _pointerKnown = true;
}

void InputState::PointerMotion(glm::vec2 delta)
{
    // _pointer stays put, so the next PointerMoved still measures from the last reported position.
    _pointerDelta += delta;
}

void InputState::TouchEvent(std::int64_t fingerId, TouchPhase phase, glm::vec2 position)
{
    auto it = std::find_if(_touches.begin(), _touches.end(),
                           [&](const Touch& t) { return t.FingerId == fingerId; });
    if (phase == TouchPhase::Began)
    {
        if (it == _touches.end())
            _touches.push_back({fingerId, position, TouchPhase::Began});
        else
            *it = {fingerId, position, TouchPhase::Began};
        // When the primary finger lifts, another finger already down is not promoted; the role
        // goes to the next Began.
        if (!_hasPrimaryTouch)
        {
            _hasPrimaryTouch = true;
            _primaryFinger = fingerId;
            MouseButtonEvent(0, true, position);
        }
        return;
    }
    if (it == _touches.end())
        return; // a finger we never saw go down (began before focus): nothing to move or lift
    it->Position = position;
    // A finger that went down this frame keeps Began so the press is not lost.
    if (phase == TouchPhase::Stationary)
        phase = TouchPhase::Moved;
    if (phase != TouchPhase::Moved || it->Phase != TouchPhase::Began)
        it->Phase = phase;
    if (_hasPrimaryTouch && fingerId == _primaryFinger)
    {
        // Moving before the release means the button goes up at the finger's final position.
        PointerMoved(position);
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        {
            _hasPrimaryTouch = false;
            MouseButtonEvent(0, false);
        }
    }
}

void InputState::ReleaseAll()
{
    for (Edge& e : _keys)
        Press(e, false);
    for (Edge& e : _buttons)
        Press(e, false);
    // Touches are marked rather than erased so that readers can see them end; the next BeginFrame
    // removes them.
    for (Touch& t : _touches)
        t.Phase = TouchPhase::Cancelled;
    _hasPrimaryTouch = false;
}

} // namespace Engine::Input
