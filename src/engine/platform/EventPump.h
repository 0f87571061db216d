#pragma once
// Turns SDL events into engine state each frame (the platform-events step): keys, mouse and
// touch into the InputState; a drag (or the right mouse button held) into mouse-look; the
// app's lifecycle into World::SetApplicationPaused, so components hear OnApplicationPause:
//   the window closing            -> paused (true), then the world is asked to quit;
//   the app going to background   -> paused, and back in the foreground -> resumed;
//   (desktop) focus lost / gained -> paused / resumed.
// F11 toggles fullscreen.
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/input/Key.h"

#include <optional>

union SDL_Event;

namespace Engine::Render
{
class MouseLookHeadPose;
class HeadTracking;
} // namespace Engine::Render

namespace Engine::Platform
{

class Window;
class DisplaySettings;

std::optional<Input::Key> KeyFromSdl(int sdlKeycode);

class EventPump
{
public:
    EventPump(Core::World& world, Input::InputState& input, Window* window = nullptr,
              DisplaySettings* display = nullptr);

    // Adds the PlatformEvents hook that polls SDL (add it after InputState::Attach).
    void Install();
    // Polls the events, then turns the view while arrow keys are held.
    void PollAll();
    // Degrees per second the arrow keys turn the view.
    static constexpr float ArrowTurnSpeed = 90.0f;
    void Handle(const SDL_Event& event);

    // Pointer drags turn the view while the head tracking's provider is mouse-look. Looked up
    // at each event: a head script or the autoplay may replace (and free) the provider.
    void SetHeadTracking(Render::HeadTracking* tracking) { _tracking = tracking; }
    // A window opened after the pump was made (see PlatformHost).
    void SetWindow(Window* window) { _window = window; }
    // Desktop focus pauses like going to the background; off for headless runs.
    void SetPauseOnFocusLoss(bool pause) { _pauseOnFocusLoss = pause; }

private:
    void SetPaused(bool paused);
    void TurnWithArrowKeys();

    Core::World& _world;
    Input::InputState& _input;
    Window* _window;
    DisplaySettings* _display;
    Render::MouseLookHeadPose* CurrentLook() const;

    Render::HeadTracking* _tracking = nullptr;
    bool _pauseOnFocusLoss = true;
    bool _dragging = false;
    bool _lookButton = false;
};

} // namespace Engine::Platform
