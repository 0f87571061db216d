/*
 * Drains SDL's event queue in PollAll and hands each event to the input state, the mouse-look, the
 * display settings or the world. Key codes pass through KeyFromSdl, and a code without a match is
 * dropped. Pause changes all go through SetPaused, which acts only on a real change. Button events
 * set the drag and look-button flags that later motion events read, so events must be handled in
 * the order they arrive. The window, display and head tracking may each be null; the code that
 * uses them checks first.
 */
#include "engine/platform/EventPump.h"

#include "engine/core/Log.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/platform/Window.h"
#include "engine/render/HeadPose.h"
#include "engine/render/View.h"

#include <SDL2/SDL.h>

#include <cmath>

namespace Engine::Platform
{

std::optional<Input::Key> KeyFromSdl(int sdlKeycode)
{
    using Input::Key;
    // The three ranges rely on the Key values lying in the same unbroken order as SDL's codes:
    // SDLK_c is SDLK_a + 2, so it becomes Key::A + 2.
    if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z)
        return static_cast<Key>(static_cast<int>(Key::A) + (sdlKeycode - SDLK_a));
    if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9)
        return static_cast<Key>(static_cast<int>(Key::Digit0) + (sdlKeycode - SDLK_0));
    if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (sdlKeycode - SDLK_F1));
    switch (sdlKeycode)
    {
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_RETURN:
    // Both Enter keys share one Key, so letting go of either reports Enter as released even if the
    // other is still down.
    case SDLK_KP_ENTER:
        return Key::Enter;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_INSERT:
        return Key::Insert;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_LSHIFT:
        return Key::LeftShift;
    case SDLK_RSHIFT:
        return Key::RightShift;
    case SDLK_LCTRL:
        return Key::LeftControl;
    case SDLK_RCTRL:
        return Key::RightControl;
    case SDLK_LALT:
        return Key::LeftAlt;
    case SDLK_RALT:
        return Key::RightAlt;
    case SDLK_MINUS:
        return Key::Minus;
    case SDLK_EQUALS:
        return Key::Equals;
    case SDLK_COMMA:
        return Key::Comma;
    case SDLK_PERIOD:
        return Key::Period;
    case SDLK_SLASH:
        return Key::Slash;
    // Android's back button arrives as this key code.
    case SDLK_AC_BACK:
        return Key::Back;
    default:
        return std::nullopt;
    }
}

EventPump::EventPump(Core::World& world, Input::InputState& input, Window* window, DisplaySettings* display)
    : _world(world), _input(input), _window(window), _display(display)
{
}

void EventPump::Install()
{
    _world.AddFrameHook(Core::FrameStep::PlatformEvents, [this] { PollAll(); });
}

void EventPump::PollAll()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Handle(event);
    // Comes after the queue is drained, so that this frame's key events have already reached the
    // input state.
    TurnWithArrowKeys();
}

void EventPump::TurnWithArrowKeys()
{
    using Input::Key;
    // Opposite keys cancel out: Left and Right held together give a yaw of 0. Right and Down are
    // the positive directions.
    const float yaw = (_input.GetKey(Key::Right) ? 1.0f : 0.0f) - (_input.GetKey(Key::Left) ? 1.0f : 0.0f);
    const float pitch = (_input.GetKey(Key::Down) ? 1.0f : 0.0f) - (_input.GetKey(Key::Up) ? 1.0f : 0.0f);
    if (yaw == 0.0f && pitch == 0.0f)
        return;
    // Real time: the view turns while the game is paused, as the mouse does.
    const float step = ArrowTurnSpeed * _world.Clock().UnscaledDeltaTime();
    // At 90 degrees per second, a frame of 0.02 s turns the view by 1.8 degrees on each axis whose
    // key is held.
    if (Render::MouseLookHeadPose* look = CurrentLook())
        look->AddDegrees(yaw * step, pitch * step);
}

void EventPump::SetPaused(bool paused)
{
    // One change can arrive as several events, such as focus loss and minimizing; only the first
    // releases the input, logs and tells the world.
    if (_world.ApplicationPaused() == paused)
        return;
    // A key let go while the app is away may never send its key-up, so held input is released
    // here, before the world hears of the pause.
    if (paused)
        _input.ReleaseAll();
    Core::Log::Info(paused ? "Application paused" : "Application resumed");
    _world.SetApplicationPaused(paused);
}

void EventPump::Handle(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_QUIT:
        SetPaused(true);
        _world.RequestQuit();
        break;
    // SDL sends both on the way to the background. The second finds the world already paused and
    // changes nothing.
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
        SetPaused(true);
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        SetPaused(false);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            SetPaused(true);
            _world.RequestQuit();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            // The flag governs only focus and minimizing; the background events above pause
            // regardless of it.
            if (_pauseOnFocusLoss)
                SetPaused(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            // Once quitting has been requested, regaining focus must not wake the world again, so
            // it stays paused.
            if (_pauseOnFocusLoss && !_world.QuitRequested())
                SetPaused(false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (_display)
                _display->ScreenResized(event.window.data1, event.window.data2);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Holding F11 sends repeated key-downs, which without the repeat test would flip the mode
        // back and forth. The key still goes on to the input state below.
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11 && !event.key.repeat && _window)
            _window->ToggleFullscreen();
        if (auto key = KeyFromSdl(event.key.keysym.sym))
            _input.KeyEvent(*key, event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            break; // the finger events carry touches
        _input.PointerMoved({static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
        if (Render::MouseLookHeadPose* look = CurrentLook())
        {
            // The look button wins when both buttons are held. For a pointer moved 10 pixels right
            // it passes +10, while a plain drag passes -10.
            if (_lookButton)
                look->AddPointerDelta(static_cast<float>(event.motion.xrel),
                                      static_cast<float>(event.motion.yrel));
            else if (_dragging)
                // Dragging grabs the picture: it follows the pointer, the view turns the other way.
                look->AddPointerDelta(-static_cast<float>(event.motion.xrel),
                                      -static_cast<float>(event.motion.yrel));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        // SDL also reports a finger as a mouse button. Counting it here would start a drag on top
        // of the finger events and turn the view twice.
        if (event.button.which == SDL_TOUCH_MOUSEID)
            break;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // SDL numbers the buttons left 1, middle 2, right 3; the input state gets left 0, right 1,
        // middle 2. Any further button shares number 3.
        const int button = event.button.button == SDL_BUTTON_LEFT     ? 0
                           : event.button.button == SDL_BUTTON_RIGHT  ? 1
                           : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : 3;
        if (button == 0)
            _dragging = down;
        if (button == 1)
            _lookButton = down;
        _input.MouseButtonEvent(button, down,
                                {static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    {
        // SDL gives finger positions as fractions of the window, so 0.5 on a drawable 1280 wide
        // becomes 640. Without a window the size 1x1 leaves the fractions as they are.
        auto [w, h] = _window ? _window->DrawableSize() : std::pair<int, int>{1, 1};
        const glm::vec2 position{event.tfinger.x * static_cast<float>(w),
                                 event.tfinger.y * static_cast<float>(h)};
        const Input::TouchPhase phase = event.type == SDL_FINGERDOWN ? Input::TouchPhase::Began
                                        : event.type == SDL_FINGERUP ? Input::TouchPhase::Ended
                                                                     : Input::TouchPhase::Moved;
        _input.TouchEvent(static_cast<std::int64_t>(event.tfinger.fingerId), phase, position);
        // The signs are reversed as for a mouse drag, so the picture follows the finger. Each
        // moving finger adds its own share to the turn.
        if (Render::MouseLookHeadPose* look = CurrentLook(); look && event.type == SDL_FINGERMOTION)
            look->AddPointerDelta(-event.tfinger.dx * static_cast<float>(w),
                                  -event.tfinger.dy * static_cast<float>(h));
        break;
    }
    default:
        break;
    }
}

Render::MouseLookHeadPose* EventPump::CurrentLook() const
{
    // The cast gives null when the provider is of another type, and callers then leave the view
    // alone.
    return _tracking ? dynamic_cast<Render::MouseLookHeadPose*>(&_tracking->Provider()) : nullptr;
}

} // namespace Engine::Platform
