#pragma once
// Everything a running player needs around the World, set up in one place: the window and
// GL context (none with the null renderer), input, the view services (stereo switch, head tracking with
// mouse-look), the renderer drawing the scenes and the UI, display settings, the SDL event pump, frame pacing
// and scheduled screenshots.
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/FramePacer.h"
#include "engine/platform/ScreenSaver.h"
#include "engine/platform/Window.h"
#include "engine/render/Renderer.h"
#include "engine/render/View.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace Engine::Platform
{

// Saves a frame every `interval` seconds of real (unscaled) time, starting with the first,
// as DIR/shot-00001.png, ...
class ScreenshotSchedule
{
public:
    ScreenshotSchedule(std::filesystem::path directory, double interval);
    // After a frame is rendered: saves it when one is due. True when it saved.
    bool AfterFrame(Render::Renderer& renderer, double unscaledTime);
    int Saved() const { return _saved; }

private:
    std::filesystem::path _directory;
    double _interval;
    double _next = 0.0;
    int _saved = 0;
};

// Who runs the host's per-frame work: the host itself (its own hooks, in the order of its
// steps below), or a caller that names the whole frame and calls each step where it belongs.
enum class HostFrame
{
    OwnHooks,
    CallerRunsSteps,
};

class OpeningSubmitter;

// A headless GLES host asked to open its display in the background (WindowOptions::
// OpenInBackground) has a renderer at once, but no window until the display is open: a
// real-time frame before then is not drawn (nothing is on a screen yet, and the story's
// loading goes on); a fixed-step frame waits for the display, so
// a scripted run draws every frame whatever the machine. Window() waits for it too.
class PlatformHost
{
public:
    PlatformHost(Core::World& world, const WindowOptions& options, HostFrame frame = HostFrame::OwnHooks);
    ~PlatformHost();
    PlatformHost(const PlatformHost&) = delete;
    PlatformHost& operator=(const PlatformHost&) = delete;

    Platform::Window& Window();
    // The window's title, kept until the window is open.
    void SetTitle(const std::string& title);
    // False while the display is still opening in the background.
    bool DisplayOpen() const { return _window != nullptr; }
    // The display opening in the background could not be opened: the error is in the log and
    // the world asked to quit.
    bool DisplayFailed() const { return _displayFailed; }
    Render::Renderer& Renderer() { return *_renderer; }
    Platform::DisplaySettings& Display() { return _display; }
    Input::InputState& Input() { return _input; }
    Render::HeadTracking& Tracking() { return _tracking; }
    Render::StereoSwitch& Stereo() { return _world.Service<Render::StereoSwitch>(); }
    EventPump& Events() { return *_pump; }

    void ScheduleScreenshots(std::filesystem::path directory, double interval);
    const ScreenshotSchedule* Screenshots() const { return _screenshots ? &*_screenshots : nullptr; }

    // One frame: World::Step, then (real-time mode) the wait for the target frame rate.
    void Frame();
    // Asked after each real-time frame: while it holds (content is loading, say) the wait
    // for the next frame ends as soon as a worker posts its result, so a load that is done
    // is taken up at once rather than at the next frame period.
    void SetWakeOnPostedWork(std::function<bool()> when) { _wakeOnPosted = std::move(when); }

    // The host's steps of a frame. With its own hooks it runs the first three at
    // FrameStep::PlatformEvents and the last two at FrameStep::Render, in this order.
    // This frame's input edges start empty.
    void BeginInput();
    // The head pose the frame is seen with, from the tracking's provider.
    void UpdateHeadTracking();
    // Keys, pointer, touches, window and app events that SDL has queued.
    void PollEvents();
    // Draws the scenes and the UI; presents to the window unless headless.
    void RenderAndPresent();
    // Saves the frame just drawn when a scheduled screenshot is due.
    void TakeScheduledScreenshots();

private:
    // Takes the display opened in the background once it is there (`wait`: however long that
    // takes); true when the host has its window.
    bool FinishOpening(bool wait);

    Core::World& _world;
    struct OpenedDisplay
    {
        std::unique_ptr<Platform::Window> Window;
        std::unique_ptr<Render::IRenderSubmitter> Submitter;
    };
    std::future<OpenedDisplay> _opening;
    OpeningSubmitter* _openingSubmitter = nullptr;
    std::optional<std::string> _pendingTitle;
    bool _displayFailed = false;
    std::unique_ptr<Platform::Window> _window;
    Input::InputState& _input;
    Render::HeadTracking& _tracking;
    Platform::DisplaySettings _display;
    // A headless run has no screen to keep awake: SDL's switch would reach for the desktop's
    // session bus (and leave its threads behind) for nothing.
    SdlScreenSaver _screenSaver;
    RecordingScreenSaver _headlessScreenSaver;
    std::unique_ptr<Render::Renderer> _renderer;
    std::unique_ptr<EventPump> _pump;
    FramePacer _pacer;
    std::function<bool()> _wakeOnPosted;
    std::optional<ScreenshotSchedule> _screenshots;
    Core::HookId _orientationHook = 0;
    Core::HookId _renderHook = 0;
};

} // namespace Engine::Platform
