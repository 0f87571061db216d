#include "app/PlayerFrame.h"

#include "app/Autoplay.h"
#include "app/StoryRuntime.h"
#include "engine/core/Log.h"
#include "engine/platform/PlatformHost.h"

#include <cstdio>

namespace App
{

using namespace Engine;

const std::vector<PlayerFrame::Step>& PlayerFrame::Steps()
{
    // The frame, top to bottom. Steps at the same point run in this order.
    static const std::vector<Step> steps = {
        {"advance clocks", Point::World, nullptr},
        // This frame's input edges start empty, then the head pose it is seen with, then what
        // SDL has queued (keys, pointer, touches, window).
        {"input", Point::PlatformEvents, &PlayerFrame::BeginInput},
        {"head tracking", Point::PlatformEvents, &PlayerFrame::HeadTracking},
        {"poll events", Point::PlatformEvents, &PlayerFrame::PollEvents},
        // Scripted input and the autoplay land in the same frame's input as real events; the
        // trace's input line after them shows the frame each press landed in.
        {"autoplay", Point::PlatformEvents, &PlayerFrame::RunAutoplay},
        {"input script", Point::PlatformEvents, &PlayerFrame::FeedInputScript},
        {"log input", Point::PlatformEvents, &PlayerFrame::LogInputEvents},
        // Last before anything updates: whether game time moves this frame.
        {"hold clock while loading", Point::PlatformEvents, &PlayerFrame::HoldClockWhileLoading},
        {"posted completions", Point::World, nullptr},
        {"start", Point::World, nullptr},
        {"update", Point::World, nullptr},
        {"delayed calls and routines", Point::World, nullptr},
        {"tweens", Point::World, nullptr},
        {"timelines", Point::World, nullptr},
        {"late update", Point::World, nullptr},
        {"render and present", Point::Render, &PlayerFrame::RenderAndPresent},
        // Both read the frame just drawn.
        {"screenshots", Point::Render, &PlayerFrame::ScheduledScreenshots},
        {"event screenshots", Point::Render, &PlayerFrame::EventScreenshots},
        // Sound needs no step: the audio device mixes on its own thread, and the sources are
        // fed by their components' Update.
        {"end of frame", Point::World, nullptr},
    };
    return steps;
}

std::string PlayerFrame::Describe()
{
    std::string text = "Frame steps:";
    const char* separator = " ";
    for (const Step& step : Steps())
    {
        text += separator;
        text += step.Name;
        separator = ", ";
    }
    return text;
}

PlayerFrame::PlayerFrame(Core::World& world, Platform::PlatformHost& host) : _world(world), _host(host)
{
    auto runAt = [this](Point point)
    {
        for (const Step& step : Steps())
            if (step.At == point)
                (this->*step.Run)();
    };
    _eventsHook =
        _world.AddFrameHook(Core::FrameStep::PlatformEvents, [runAt] { runAt(Point::PlatformEvents); });
    _renderHook = _world.AddFrameHook(Core::FrameStep::Render, [runAt] { runAt(Point::Render); });
    // Loads end in posted completions: while one is awaited, a finished load starts the next
    // frame rather than waiting out the frame period (a start or a scene change is that much
    // shorter; nothing moves on screen meanwhile).
    _host.SetWakeOnPostedWork([this] { return _story && _story->ContentPending(); });
}

PlayerFrame::~PlayerFrame()
{
    _world.RemoveFrameHook(_eventsHook);
    _world.RemoveFrameHook(_renderHook);
    _host.SetWakeOnPostedWork({});
}

void PlayerFrame::SetInputScript(Input::InputScript script)
{
    _inputScript = std::make_unique<Input::InputScript>(std::move(script));
    // Scripted life-cycle events reach the components as the platform's would.
    _inputScript->SetAppLifecycleHandler(
        [this](bool background)
        {
            if (_world.ApplicationPaused() == background)
                return;
            if (background)
                _host.Input().ReleaseAll();
            Core::Log::Info(background ? "Application paused" : "Application resumed");
            _world.SetApplicationPaused(background);
        });
    _inputScript->Rewind();
    _inputScriptTime = 0.0;
    _inputScriptLastUnscaled = _world.Clock().UnscaledTime();
}

void PlayerFrame::SetEventScreenshots(std::filesystem::path directory, std::function<bool()> due,
                                      double delay)
{
    _eventShotDir = std::move(directory);
    _eventShotDue = std::move(due);
    _eventShotDelay = delay;
}

void PlayerFrame::Run()
{
    _host.Frame();
}

void PlayerFrame::BeginInput()
{
    _host.BeginInput();
}

void PlayerFrame::HeadTracking()
{
    _host.UpdateHeadTracking();
}

void PlayerFrame::PollEvents()
{
    _host.PollEvents();
}

void PlayerFrame::RunAutoplay()
{
    if (_autoplay)
        _autoplay->Update();
}

void PlayerFrame::FeedInputScript()
{
    if (!_inputScript)
        return;
    // The script's clock is the unscaled one, so it can resume a paused game, but in a
    // fixed-step run it stands still with the game clock while content loads: those frames
    // run as fast as the loaders allow, so how many of them a load takes depends on the
    // machine, and a tap written for the start screen must not land before it is up.
    const double now = _world.Clock().UnscaledTime();
    const bool held = _story && _world.Mode() == Core::ClockMode::FixedStep && _story->InputScriptHeld();
    if (!held)
        _inputScriptTime += now - _inputScriptLastUnscaled;
    _inputScriptLastUnscaled = now;
    _inputScript->Feed(_inputScriptTime, _host.Input());
}

// Presses and touches as the game reads them this frame, for the trace: a test can then find
// the frame an input arrived in and compare it with the frame of what it caused.
void PlayerFrame::LogInputEvents()
{
    const Input::InputState& input = _host.Input();
    if (input.GetMouseButtonDown(0))
    {
        const glm::vec2 p = input.PointerPosition();
        char text[96];
        std::snprintf(text, sizeof text, "Input primary press at %.0f,%.0f", static_cast<double>(p.x),
                      static_cast<double>(p.y));
        Core::Log::Debug(text);
    }
}

void PlayerFrame::HoldClockWhileLoading()
{
    if (_story && _world.Mode() == Core::ClockMode::FixedStep)
        _story->HoldClockWhileLoading();
}

void PlayerFrame::RenderAndPresent()
{
    _host.RenderAndPresent();
}

void PlayerFrame::ScheduledScreenshots()
{
    _host.TakeScheduledScreenshots();
}

void PlayerFrame::EventScreenshots()
{
    if (!_eventShotDue)
        return;
    const double now = _world.Clock().Time();
    if (_eventShotDue())
        _eventShotsDue.push_back(now + _eventShotDelay);
    while (!_eventShotsDue.empty() && _eventShotsDue.front() <= now + Core::TimeEpsilon)
    {
        _eventShotsDue.pop_front();
        char name[32];
        std::snprintf(name, sizeof name, "event-%05d.png", ++_eventShots);
        const auto path = _eventShotDir / name;
        if (_host.Renderer().SaveScreenshot(path))
            Core::Log::Info("Screenshot " + path.string());
    }
}

} // namespace App
