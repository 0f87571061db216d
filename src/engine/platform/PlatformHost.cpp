#include "engine/platform/PlatformHost.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/render/HeadPose.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiOverlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace Engine::Platform
{

ScreenshotSchedule::ScreenshotSchedule(std::filesystem::path directory, double interval)
    : _directory(std::move(directory)), _interval(interval)
{
    // An interval of 0 or less would keep the loop in AfterFrame from ending, and NaN would pass
    // the <= test alone.
    if (!std::isfinite(interval) || interval <= 0.0)
        throw Core::ArgumentOutOfRangeException("interval",
                                                "The screenshot interval must be above 0 seconds.");
    std::error_code ec;
    std::filesystem::create_directories(_directory, ec);
    if (ec)
        throw Core::ArgumentException(
            "Cannot create the screenshot folder " + _directory.string() + ": " + ec.message(), "directory");
}

bool ScreenshotSchedule::AfterFrame(Render::Renderer& renderer, double unscaledTime)
{
    // A time short of the due one by no more than TimeEpsilon counts as due, so rounding does not
    // delay a shot by a frame. With an interval of 2 and _next at 2, a frame at time 5 saves one
    // picture and moves _next to 6; the due time at 4 gets no picture of its own.
    if (unscaledTime + Core::TimeEpsilon < _next)
        return false;
    // Due times stay on the grid of the interval, whatever the frame times were.
    while (_next <= unscaledTime + Core::TimeEpsilon)
        _next += _interval;
    char name[32];
    std::snprintf(name, sizeof name, "shot-%05d.png", _saved + 1);
    const auto path = _directory / name;
    // _next has already moved on, so a failed save is not tried again until the next due time.
    // _saved stays as it was, and that next shot takes the same number.
    if (!renderer.SaveScreenshot(path))
        return false;
    ++_saved;
    Core::Log::Info("Screenshot " + path.string());
    return true;
}

namespace
{
Input::InputState& OwnInput(Core::World& world, HostFrame frame)
{
    // Attach also hooks the input's own step into the frame. In the other mode the service is only
    // found or created, and the caller must run BeginInput.
    if (frame == HostFrame::OwnHooks)
        return Input::InputState::Attach(world);
    if (Input::InputState* existing = world.FindService<Input::InputState>())
        return *existing;
    return world.OwnService<Input::InputState>();
}

Render::HeadTracking& OwnTracking(Core::World& world, HostFrame frame)
{
    if (frame == HostFrame::OwnHooks)
        return Render::InstallViewServices(world);
    // Stereo() fetches this service from the world, so it has to exist in this mode too.
    if (!world.FindService<Render::StereoSwitch>())
        world.OwnService<Render::StereoSwitch>();
    if (Render::HeadTracking* existing = world.FindService<Render::HeadTracking>())
        return *existing;
    return world.OwnService<Render::HeadTracking>();
}
} // namespace

// Draws nothing until the display opened in the background is there, then through the GLES
// submitter made on the thread the frames run on.
class OpeningSubmitter : public Render::IRenderSubmitter
{
public:
    void Attach(std::unique_ptr<Render::IRenderSubmitter> submitter) { _submitter = std::move(submitter); }
    int Submit(const Render::FrameDrawList& list) override
    {
        return _submitter ? _submitter->Submit(list) : 0;
    }
    void Present(unsigned framebuffer, int width, int height) override
    {
        if (_submitter)
            _submitter->Present(framebuffer, width, height);
    }
    Render::Image ReadPixels() override { return _submitter ? _submitter->ReadPixels() : Render::Image{}; }
    // True even before a submitter is attached, so the renderer counts as one that draws from the
    // start.
    bool DrawsPictures() const override { return true; }
    Render::TextureCache* Textures() override { return _submitter ? _submitter->Textures() : nullptr; }

private:
    std::unique_ptr<Render::IRenderSubmitter> _submitter;
};

namespace
{
bool OpensInBackground(const WindowOptions& options)
{
    // A visible window or another renderer is opened in the constructor, whatever the option says.
    return options.OpenInBackground && options.Headless && options.Renderer == Render::RenderBackend::Gles;
}
} // namespace

PlatformHost::PlatformHost(Core::World& world, const WindowOptions& options, HostFrame frame)
    : _world(world),
      _window(OpensInBackground(options) ? nullptr : std::make_unique<Platform::Window>(options)),
      _input(OwnInput(world, frame)), _tracking(OwnTracking(world, frame)), _display(world)
{
    world.SetService<DisplaySettings>(&_display);
    // The pump turns the view only while the provider is of this type; replacing it switches off
    // drags and arrow keys.
    _tracking.SetProvider(std::make_unique<Render::MouseLookHeadPose>());

    if (_window)
        _renderer = std::make_unique<Render::Renderer>(world, options.Renderer);
    else
    {
        // The thread also compiles the renderer's programs, and hands the context over
        // released; the frames' thread makes it current.
        _opening = std::async(std::launch::async,
                              [options]
                              {
                                  // The options are captured by copy because this thread can
                                  // outlast the constructor's reference. The submitter needs the
                                  // window's context current on this thread, so the release comes
                                  // last.
                                  OpenedDisplay opened;
                                  opened.Window = std::make_unique<Platform::Window>(options);
                                  opened.Submitter = Render::MakeGlesSubmitter();
                                  opened.Window->ReleaseContext();
                                  return opened;
                              });
        auto submitter = std::make_unique<OpeningSubmitter>();
        // The renderer takes ownership; this plain pointer is kept so FinishOpening can attach the
        // real submitter, and is valid only while _renderer lives.
        _openingSubmitter = submitter.get();
        _renderer = std::make_unique<Render::Renderer>(world, std::move(submitter));
    }
    Render::InstallUiDrawing(world, *_renderer);
    _pump = std::make_unique<EventPump>(world, _input, _window.get(), &_display);
    _pump->SetHeadTracking(&_tracking);
    _pump->SetPauseOnFocusLoss(!options.Headless);

    // A headless frame is the size asked for, as the offscreen window will be.
    auto [w, h] = _window ? _window->DrawableSize()
                          : std::pair{std::max(1, options.Width), std::max(1, options.Height)};
    _display.ScreenResized(w, h);
    if (options.Headless)
        _display.SetScreenSaver(&_headlessScreenSaver);
    else
        _display.SetScreenSaver(&_screenSaver);
    _display.OrientationChanged.Subscribe(
        [this](Orientation o)
        {
            // Turning needs a window, so a change of orientation waits for a display that is still
            // opening.
            if (!FinishOpening(true))
                return;
            auto [ow, oh] = _window->DrawableSize();
            _window->ApplyOrientation(o);
            auto [nw, nh] = _window->DrawableSize();
            // The size is reported even when it did not change; only the log line depends on a
            // difference.
            _display.ScreenResized(nw, nh);
            if (nw != ow || nh != oh)
                Core::Log::Info("Display turned to " + std::string(OrientationName(o)) + ": " +
                                std::to_string(nw) + "x" + std::to_string(nh));
        });

    if (frame == HostFrame::OwnHooks)
    {
        // The input and the view services hooked their own steps in above (input, then head
        // tracking); the events follow them.
        _pump->Install();
        _renderHook = world.AddFrameHook(Core::FrameStep::Render,
                                         [this]
                                         {
                                             RenderAndPresent();
                                             TakeScheduledScreenshots();
                                         });
    }
}

void PlatformHost::BeginInput()
{
    _input.BeginFrame();
}

void PlatformHost::UpdateHeadTracking()
{
    // Unscaled time keeps the head tracking running while the time scale is 0.
    _tracking.Update(_world.Clock().UnscaledTime(), _world.Clock().UnscaledDeltaTime());
}

Platform::Window& PlatformHost::Window()
{
    if (!FinishOpening(true))
        throw Core::InvalidOperationException("The display could not be opened");
    return *_window;
}

void PlatformHost::SetTitle(const std::string& title)
{
    // Of several titles set before the window is there, only the last is kept.
    if (_window)
        _window->SetTitle(title);
    else
        _pendingTitle = title;
}

bool PlatformHost::FinishOpening(bool wait)
{
    if (_window)
        return true;
    // The future is spent after get(), so once opening has failed, later calls end here and the
    // error is logged only once.
    if (!_opening.valid())
        return false; // it could not be opened
    // A wait of zero seconds only asks whether the result is ready, so a real-time frame is not
    // held up.
    if (!wait && _opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    OpenedDisplay opened;
    try
    {
        // Blocks until the thread is done and rethrows here whatever it threw.
        opened = _opening.get();
    }
    catch (const std::exception& e)
    {
        // As a display that cannot open in the constructor ends the run.
        Core::Log::Error(std::string("The display cannot be opened: ") + e.what());
        _displayFailed = true;
        _world.RequestQuit();
        return false;
    }
    _window = std::move(opened.Window);
    // The context must be current on this thread before the attached submitter makes its first GL
    // call.
    _window->MakeContextCurrent();
    _openingSubmitter->Attach(std::move(opened.Submitter));
    _pump->SetWindow(_window.get());
    if (_pendingTitle)
        _window->SetTitle(*_pendingTitle);
    _pendingTitle.reset();
    return true;
}

void PlatformHost::PollEvents()
{
    // SDL is still starting on the opening thread (and a headless display has no events).
    if (_window)
        _pump->PollAll();
}

void PlatformHost::RenderAndPresent()
{
    if (!FinishOpening(_world.Mode() == Core::ClockMode::FixedStep))
        return;
    auto [w, h] = _window->DrawableSize();
    // A window can have no drawable area, for example while minimized; such a frame is not drawn.
    if (w <= 0 || h <= 0)
        return;
    _renderer->Render(w, h);
    // A headless frame ends after Render, and screenshots read back what it drew.
    if (!_window->Headless() && _renderer->DrawsPictures())
    {
        _renderer->Present(0, w, h);
        _window->Swap();
    }
}

// Frames before the display is open do not reach AfterFrame, so they use up no due time and the
// first shot waits for the window.
void PlatformHost::TakeScheduledScreenshots()
{
    // They read the frame RenderAndPresent just drew.
    if (_screenshots && _window)
        _screenshots->AfterFrame(*_renderer, _world.Clock().UnscaledTime());
}

PlatformHost::~PlatformHost()
{
    // The screen savers are declared after _display and so are destroyed before it; the pointer is
    // cleared while they still exist.
    _display.SetScreenSaver(nullptr);
    // Zero means the caller runs the steps and no render hook was added.
    if (_renderHook)
        _world.RemoveFrameHook(_renderHook);
    // A display still opening is waited for, and closed with the rest.
    if (!_window && _opening.valid())
        FinishOpening(true);
    // GL objects go before the context that owns them.
    _renderer.reset();
    _window.reset();
}

void PlatformHost::ScheduleScreenshots(std::filesystem::path directory, double interval)
{
    // Replaces an earlier schedule: numbering starts again at 00001, and a shot is due at the next
    // drawn frame.
    _screenshots.emplace(std::move(directory), interval);
}

void PlatformHost::Frame()
{
    _world.Step();
    // Fixed-step runs are not paced and go as fast as the machine allows.
    if (_world.Mode() == Core::ClockMode::RealTime)
    {
        // Read anew each frame, so a changed target rate takes effect with this wait.
        _pacer.SetTargetFrameRate(_display.TargetFrameRate());
        if (_wakeOnPosted && _wakeOnPosted())
            _pacer.WaitForNextFrame([this](FramePacer::Clock::time_point until)
                                    { _world.WaitForPosted(until); });
        else
            _pacer.WaitForNextFrame();
    }
}

} // namespace Engine::Platform
