#pragma once
// The player's frame, named step by step in one table (PlayerFrame.cpp) that reads top to
// bottom. World::RunFrame(dt) runs the world's own steps; the player's work joins it at two of
// them, FrameStep::PlatformEvents (after the clocks advance, before anything updates) and
// FrameStep::Render (after LateUpdate), each as one hook that runs the table's steps of that
// point in the table's order.
#include "engine/core/World.h"
#include "engine/input/InputScript.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Platform
{
class PlatformHost;
}

namespace App
{

class Autoplay;
class StoryRuntime;

class PlayerFrame
{
public:
    // Where a step runs: one of the world's own steps (named for the description only), or the
    // player's work at the world's PlatformEvents or Render step.
    enum class Point
    {
        World,
        PlatformEvents,
        Render,
    };
    struct Step
    {
        const char* Name;
        Point At;
        void (PlayerFrame::*Run)();
    };
    // Every step of a frame, in order.
    static const std::vector<Step>& Steps();
    // "Frame steps: advance clocks, input, ..." for the log.
    static std::string Describe();

    PlayerFrame(Engine::Core::World& world, Engine::Platform::PlatformHost& host);
    ~PlayerFrame();
    PlayerFrame(const PlayerFrame&) = delete;
    PlayerFrame& operator=(const PlayerFrame&) = delete;

    // The optional parts, set before the first frame.
    void SetInputScript(Engine::Input::InputScript script);
    void SetAutoplay(Autoplay* autoplay) { _autoplay = autoplay; }
    void SetStory(StoryRuntime* story) { _story = story; }
    // Saves DIR/event-NNNNN.png in the frame `due` first answers true (--screenshot-on), or
    // `delay` seconds of game time later (--screenshot-delay): one picture per such frame,
    // in order.
    void SetEventScreenshots(std::filesystem::path directory, std::function<bool()> due, double delay = 0.0);

    // One frame: World::Step (RunFrame(dt)), then the wait for the target frame rate.
    void Run();

private:
    void BeginInput();
    void HeadTracking();
    void PollEvents();
    void FeedInputScript();
    void RunAutoplay();
    void LogInputEvents();
    void HoldClockWhileLoading();
    void RenderAndPresent();
    void ScheduledScreenshots();
    void EventScreenshots();

    Engine::Core::World& _world;
    Engine::Platform::PlatformHost& _host;
    std::unique_ptr<Engine::Input::InputScript> _inputScript;
    double _inputScriptTime = 0.0; // seconds the script has played
    double _inputScriptLastUnscaled = 0.0;
    Autoplay* _autoplay = nullptr;
    StoryRuntime* _story = nullptr;
    std::filesystem::path _eventShotDir;
    std::function<bool()> _eventShotDue;
    int _eventShots = 0;
    double _eventShotDelay = 0.0;
    std::deque<double> _eventShotsDue; // game times of the pictures still to take
    Engine::Core::HookId _eventsHook = 0;
    Engine::Core::HookId _renderHook = 0;
};

} // namespace App
