#include "engine/platform/PlatformHost.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/render/HeadPose.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiOverlay.h"

#include <cmath>
#include <cstdio>

namespace Engine::Platform
{

ScreenshotSchedule::ScreenshotSchedule(std::filesystem::path directory, double interval)
    : _directory(std::move(directory)), _interval(interval)
{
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
    if (unscaledTime + Core::TimeEpsilon < _next)
        return false;
    // Due times stay on the grid of the interval, whatever the frame times were.
    while (_next <= unscaledTime + Core::TimeEpsilon)
        _next += _interval;
    char name[32];
    std::snprintf(name, sizeof name, "shot-%05d.png", _saved + 1);
    const auto path = _directory / name;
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
    if (!world.FindService<Render::StereoSwitch>())
        world.OwnService<Render::StereoSwitch>();
    if (Render::HeadTracking* existing = world.FindService<Render::HeadTracking>())
        return *existing;
    return world.OwnService<Render::HeadTracking>();
}
} // namespace

PlatformHost::PlatformHost(Core::World& world, const WindowOptions& options, HostFrame frame)
    : _world(world), _window(std::make_unique<Platform::Window>(options)), _input(OwnInput(world, frame)),
      _tracking(OwnTracking(world, frame)), _display(world)
{
    world.SetService<DisplaySettings>(&_display);
    _tracking.SetProvider(std::make_unique<Render::MouseLookHeadPose>());

    _renderer = std::make_unique<Render::Renderer>(world, options.Renderer);
    Render::InstallUiDrawing(world, *_renderer);
    _pump = std::make_unique<EventPump>(world, _input, _window.get(), &_display);
    _pump->SetHeadTracking(&_tracking);
    _pump->SetPauseOnFocusLoss(!options.Headless);

    auto [w, h] = _window->DrawableSize();
    _display.ScreenResized(w, h);
    if (_window->Headless())
        _display.SetScreenSaver(&_headlessScreenSaver);
    else
        _display.SetScreenSaver(&_screenSaver);
    _display.OrientationChanged.Subscribe(
        [this](Orientation o)
        {
            auto [ow, oh] = _window->DrawableSize();
            _window->ApplyOrientation(o);
            auto [nw, nh] = _window->DrawableSize();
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
    _tracking.Update(_world.Clock().UnscaledTime(), _world.Clock().UnscaledDeltaTime());
}

void PlatformHost::PollEvents()
{
    _pump->PollAll();
}

void PlatformHost::RenderAndPresent()
{
    auto [w, h] = _window->DrawableSize();
    if (w <= 0 || h <= 0)
        return;
    _renderer->Render(w, h);
    if (!_window->Headless() && _renderer->DrawsPictures())
    {
        _renderer->Present(0, w, h);
        _window->Swap();
    }
}

void PlatformHost::TakeScheduledScreenshots()
{
    // They read the frame RenderAndPresent just drew.
    if (_screenshots)
        _screenshots->AfterFrame(*_renderer, _world.Clock().UnscaledTime());
}

PlatformHost::~PlatformHost()
{
    _display.SetScreenSaver(nullptr);
    if (_renderHook)
        _world.RemoveFrameHook(_renderHook);
    // GL objects go before the context that owns them.
    _renderer.reset();
    _window.reset();
}

void PlatformHost::ScheduleScreenshots(std::filesystem::path directory, double interval)
{
    _screenshots.emplace(std::move(directory), interval);
}

void PlatformHost::Frame()
{
    _world.Step();
    if (_world.Mode() == Core::ClockMode::RealTime)
    {
        _pacer.SetTargetFrameRate(_display.TargetFrameRate());
        _pacer.WaitForNextFrame();
    }
}

} // namespace Engine::Platform
