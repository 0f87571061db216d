#pragma once
// What the player is doing with keys, mouse and touch, as of this frame. A World service:
// the game reads it (GetKeyDown, GetMouseButtonDown(0), GetAxis("Horizontal"), ...) and the
// platform layer (SDL events), an InputScript (tests, automation) or a test feeds it.
//
// Frame protocol: once per frame, at the start of FrameStep::PlatformEvents, BeginFrame()
// forgets the previous frame's edges and pointer delta; then events are fed. `Attach(world)`
// installs the service and a PlatformEvents hook that calls BeginFrame; hooks run in the
// order they were added, so event feeders (the platform pump, an InputScript) are added
// after it and only feed events.
//
// Pointer positions are window pixels from the top-left corner, +y down, as the platform
// reports them. A touch is the primary pointer: the first finger down presses mouse button 0
// at its position, moves the pointer while it moves, and releases button 0 when it lifts.
#include "engine/core/World.h"
#include "engine/input/Key.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Engine::Input
{

inline constexpr int MouseButtonCount = 3; // 0 primary (left, touch), 1 secondary (right), 2 middle

enum class TouchPhase
{
    Began,
    Moved,
    Stationary, // down, and did not move this frame
    Ended,
    Cancelled,
};

struct Touch
{
    std::int64_t FingerId = 0;
    glm::vec2 Position{0.0f};
    TouchPhase Phase = TouchPhase::Began;
};

class InputState
{
public:
    // Installs an InputState owned by the world as its service (or returns the installed
    // one) and hooks BeginFrame to the start of the platform-events step.
    static InputState& Attach(Core::World& world);

    // Reading (the game)
    bool GetKey(Key key) const;     // held now
    bool GetKeyDown(Key key) const; // went down this frame
    bool GetKeyUp(Key key) const;   // went up this frame
    // A key that went down this frame and that no one has taken yet: the caller takes it and
    // it is no one else's this frame (Escape closes the screen on top, not also the menu
    // under it). GetKeyDown still reports it. Whoever takes in Update comes before whoever
    // takes in LateUpdate.
    bool TakeKeyDown(Key key);
    bool AnyKey() const;
    bool AnyKeyDown() const;

    // Buttons 0..2; another index raises an out-of-range error naming "button".
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;

    glm::vec2 PointerPosition() const { return _pointer; }
    glm::vec2 PointerDelta() const { return _pointerDelta; } // pixels moved this frame, +y down
    bool PointerKnown() const { return _pointerKnown; }

    // Fingers down or lifted this frame, in the order they first touched.
    const std::vector<Touch>& Touches() const { return _touches; }
    int TouchCount() const { return static_cast<int>(_touches.size()); }

    // "Horizontal" (A/D, Left/Right), "Vertical" (S/W, Down/Up): -1, 0 or 1, opposite keys
    // cancel out. "Mouse X", "Mouse Y": the pointer's movement this frame times the mouse
    // axis scale, +y up. Any other name raises an argument error:
    // "Input axis <name> is not set up."
    float GetAxis(std::string_view name) const;
    float GetAxisRaw(std::string_view name) const { return GetAxis(name); }
    static bool IsAxis(std::string_view name);
    float MouseAxisScale() const { return _mouseAxisScale; }
    void SetMouseAxisScale(float scale) { _mouseAxisScale = scale; }

    // Feeding (platform layer, scripts, tests)
    void BeginFrame();
    // A key going down (true) or up. A down while held (key repeat) and an up while not
    // held change nothing, so repeats never look like new presses.
    void KeyEvent(Key key, bool down);
    // A button going down or up at the pointer's current position; buttons outside 0..2 are
    // ignored (platforms have more buttons than the game reads).
    void MouseButtonEvent(int button, bool down);
    void MouseButtonEvent(int button, bool down, glm::vec2 position);
    // The pointer's new position; the move counts into this frame's delta.
    void PointerMoved(glm::vec2 position);
    // Movement without a position (relative mouse mode).
    void PointerMotion(glm::vec2 delta);
    void TouchEvent(std::int64_t fingerId, TouchPhase phase, glm::vec2 position);
    // Focus lost or app paused: everything held is released this frame (the platform will
    // never send their ups).
    void ReleaseAll();

private:
    struct Edge
    {
        bool Held = false;
        bool Down = false;
        bool Up = false;
        bool Taken = false;
    };
    static void Press(Edge& e, bool down);
    static void CheckButton(int button);
    bool Held(Key a, Key b) const;

    std::array<Edge, static_cast<std::size_t>(Key::Count)> _keys{};
    std::array<Edge, MouseButtonCount> _buttons{};
    glm::vec2 _pointer{0.0f};
    glm::vec2 _pointerDelta{0.0f};
    bool _pointerKnown = false;
    std::vector<Touch> _touches;
    bool _hasPrimaryTouch = false;
    std::int64_t _primaryFinger = 0;
    float _mouseAxisScale = 0.1f;
};

} // namespace Engine::Input
