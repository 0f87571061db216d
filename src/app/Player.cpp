#include "app/Player.h"

#include "app/Autoplay.h"
#include "app/ContentWatcher.h"
#include "app/DebugOverlay.h"
#include "app/MessageScene.h"
#include "app/PlayerFrame.h"
#include "app/StatsOverlay.h"
#include "app/StoryRuntime.h"
#include "app/TraceLog.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputState.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/MediaLibraries.h"
#include "engine/platform/PlatformHost.h"
#include "engine/render/Components.h"
#include "engine/render/HeadPose.h"
#include "engine/scene/SceneManager.h"
#include "services/PlaythroughInterfaces.h"
#include "story/graph/GraphJson.h"
#include "views/decisions/DecisionsHandler.h"
#include "views/overlays/CaptionView.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace App
{

using namespace Engine;

namespace
{
bool Done(const PlayerOptions& options, const Core::World& world, long long frames)
{
    if (world.QuitRequested())
        return true;
    if (options.Frames && frames >= *options.Frames)
        return true;
    if (options.Seconds)
    {
        const double elapsed = options.FixedStepFps ? world.Clock().Time() : world.Clock().UnscaledTime();
        if (elapsed + Core::TimeEpsilon >= *options.Seconds)
            return true;
    }
    return false;
}

// --watch: the changed story is checked (the graph's located errors in the log) and played
// again; a graph that cannot be loaded leaves the story as it was until the next change.
void ReloadStory(Core::World& world, PlayerFrame& frame, std::unique_ptr<StoryRuntime>& story,
                 const PlayerOptions& options, const std::string& changed)
{
    Core::Log::Info("Content changed: " + changed);
    auto graph = ::StateGraph::LoadGraphFromFile((options.Content / "story.json").string());
    if (!graph.Ok())
    {
        for (auto& e : graph.Errors)
            Core::Log::Error(e.File + ": " + e.Path + ": " + e.Message);
        Core::Log::Error("The changed story is not played: mend story.json");
        return;
    }
    frame.SetStory(nullptr);
    for (Core::Scene* scene : world.Scenes())
        world.UnloadScene(*scene);
    story.reset();
    PlayerOptions again = options;
    again.ResetProgress = false; // the replay goes on from the stored checkpoint
    story = std::make_unique<StoryRuntime>(world, again);
    frame.SetStory(story.get());
    story->OpenMainScene();
    Core::Log::Info("Replaying the story");
}

// Notices log lines that contain one of the texts, so the frame they were written in can be
// saved (--screenshot-on). Lines may come from worker threads.
class LogWatchSink : public Core::ILogSink
{
public:
    explicit LogWatchSink(std::vector<std::string> texts) : _texts(std::move(texts)) {}
    void Write(const Core::LogRecord& record) override
    {
        if (record.Message.starts_with("Screenshot "))
            return;
        for (const std::string& text : _texts)
            if (record.Message.find(text) != std::string::npos)
                _seen = true;
    }
    bool TakeSeen() { return _seen.exchange(false); }

private:
    std::vector<std::string> _texts;
    std::atomic<bool> _seen{false};
};

// What the story driver says when the story cannot start; acted on between frames.
// A head script on the input script's clock: unscaled (the head moves while the game is
// paused), but standing still while a fixed-step run loads content. Those frames run as fast
// as the loaders allow, so without the hold a turn written for a question would come earlier
// or later in the story depending on the machine.
class HeldClockHeadPose : public Render::IHeadPoseProvider
{
public:
    HeldClockHeadPose(std::unique_ptr<Render::IHeadPoseProvider> script, std::function<bool()> held)
        : _script(std::move(script)), _held(std::move(held))
    {
    }
    void Update(double unscaledTime, float unscaledDelta) override
    {
        const bool held = _held();
        if (!held && _started)
            _time += unscaledTime - _last;
        _started = true;
        _last = unscaledTime;
        _script->Update(_time, held ? 0.0f : unscaledDelta);
    }
    Render::HeadPose Pose() const override { return _script->Pose(); }

private:
    std::unique_ptr<Render::IHeadPoseProvider> _script;
    std::function<bool()> _held;
    double _time = 0.0;
    double _last = 0.0;
    bool _started = false;
};

class StoryStartFailure : public StateMachine::IStoryStartFailureListener
{
public:
    void StoryCannotStart(const std::string& reason) override { Reason = reason; }
    std::optional<std::string> Reason;
};

// Opens DIR/scenes/NAME.scene.json of the content folder; a scene that cannot be opened
// stops the run with code 1.
bool OpenNamedScene(Core::World& world, const PlayerOptions& options, const std::string& name,
                    StoryRuntime* story, bool& failed)
{
    const auto file = options.Content / "scenes" / (name + ".scene.json");
    auto* scenes = world.FindService<Scene::SceneManager>();
    if (!scenes || !std::filesystem::is_regular_file(file))
    {
        Core::Log::Error("No scene " + name + " in " + (options.Content / "scenes").string());
        return false;
    }
    auto opened = [&world, &failed, name](Assets::Operation& operation)
    {
        if (operation.Succeeded())
            Core::Log::Info("Scene " + name + " opened");
        else
        {
            Core::Log::Error("Scene " + name + " cannot be opened: " + operation.Error());
            failed = true;
            world.RequestQuit();
        }
    };
    // The story's own scene goes through the story, so it gets the preloaded media the flow
    // gives it; other scenes (test and gaze scenes) play no story and open at once.
    if (story && name == MainSceneName)
        story->OpenScene(name, opened);
    else
        scenes->LoadScene(name)->OnCompleted(opened);
    return true;
}
} // namespace

int RunPlayer(const PlayerOptions& options, const PlayerExtras& extras)
{
    // A failure that repeats every frame must not flood the console, the log file or the trace.
    const auto collapsed = [](std::shared_ptr<Core::ILogSink> sink)
    { return std::make_shared<Core::RepeatCollapsingLogSink>(std::move(sink)); };
    Core::Log::AddSink(collapsed(std::make_shared<Core::ConsoleLogSink>()));
    if (!options.LogFile.empty())
    {
        auto file = std::make_shared<Core::FileLogSink>(options.LogFile.string());
        if (!file->IsOpen())
        {
            Core::Log::Error("Cannot write the log file " + options.LogFile.string());
            return 2;
        }
        Core::Log::AddSink(collapsed(file));
    }
    if (!options.TraceFile.empty())
    {
        auto trace = std::make_shared<TraceLogSink>(options.TraceFile.string());
        if (!trace->IsOpen())
        {
            Core::Log::Error("Cannot write the trace file " + options.TraceFile.string());
            return 2;
        }
        Core::Log::AddSink(collapsed(trace));
    }
    try
    {
        const Core::ClockMode mode =
            options.FixedStepFps ? Core::ClockMode::FixedStep : Core::ClockMode::RealTime;
        const float step =
            options.FixedStepFps ? static_cast<float>(1.0 / *options.FixedStepFps) : 1.0f / 60.0f;
        Core::World world(mode, step);
        StoryStartFailure startFailure;
        world.SetService<StateMachine::IStoryStartFailureListener>(&startFailure);
        Views::DecisionPacing pacing{.Untimed = options.Untimed};
        world.SetService<Views::DecisionPacing>(&pacing);
        if (options.Untimed)
            Core::Log::Info("Untimed decisions: each question waits for an answer");
        Views::CaptionChoice captions{.On = options.Captions};
        world.SetService<Views::CaptionChoice>(&captions);

        // The story's files are read and its media start loading before the display opens; a
        // headless display opens on a thread of its own meanwhile (see PlatformHost). The audio
        // device opens beside the story's reading, and is in before the display starts: both
        // load libraries, and would wait for each other on the dynamic loader. A story played
        // again keeps the device. FFmpeg's libraries load after the device, on a thread of their
        // own beside the display's: the story's sounds need no decoder (PCM WAV), and its first
        // clip is opened during the start delay.
        std::unique_ptr<StoryRuntime> story;
        if (!options.Content.empty())
        {
            Media::AudioDeviceOpening audio;
            world.OwnService<Input::InputState>(); // the host's input, for the story's keys
            story = std::make_unique<StoryRuntime>(world, options);
            audio.Install(world);
        }
        else
            RegisterAllComponents();
        Media::StartLoadingMediaLibraries();
        Platform::WindowOptions windowOptions;
        windowOptions.Headless = options.Headless;
        windowOptions.Renderer = options.Renderer == RendererOption::Null ? Render::RenderBackend::Null
                                                                          : Render::RenderBackend::Gles;
        windowOptions.Fullscreen = options.Fullscreen;
        windowOptions.Width = options.Width;
        windowOptions.Height = options.Height;
        // The story loads while the offscreen display starts.
        windowOptions.OpenInBackground = options.Headless;
        Platform::PlatformHost host(world, windowOptions, Platform::HostFrame::CallerRunsSteps);
        PlayerFrame frame(world, host);
        // --safe-area is the display's, for the size the window opens at; it turns with the display.
        if (options.SafeArea)
            host.Display().SetSafeArea({options.SafeArea->X, options.SafeArea->Y, options.SafeArea->Width,
                                        options.SafeArea->Height});
        Core::Log::Debug(PlayerFrame::Describe());
        host.Stereo().SetEnabled(options.Mode == ViewModeOption::Headset);
        // The renderer lets go of the stats overlay before it is destroyed.
        std::unique_ptr<StatsOverlay> stats;
        const auto statsOff = [&host](StatsOverlay* overlay)
        { host.Renderer().RemoveOverlaySource(overlay); };
        std::unique_ptr<StatsOverlay, decltype(statsOff)> statsSource(nullptr, statsOff);
        if (options.Stats)
        {
            stats = std::make_unique<StatsOverlay>(&host.Renderer());
            host.Renderer().AddOverlaySource(stats.get());
            statsSource.reset(stats.get());
        }
        std::unique_ptr<DebugOverlay> debug;
        const auto debugOff = [&host](DebugOverlay* overlay)
        { host.Renderer().RemoveOverlaySource(overlay); };
        std::unique_ptr<DebugOverlay, decltype(debugOff)> debugSource(nullptr, debugOff);
        if (options.DebugOverlay)
        {
            debug = std::make_unique<DebugOverlay>(&host.Renderer());
            host.Renderer().AddOverlaySource(debug.get());
            debugSource.reset(debug.get());
        }
        Core::Log::Info(std::string("View mode ") +
                        (options.Mode == ViewModeOption::Headset ? "headset" : "phone"));

        std::unique_ptr<Render::IHeadPoseProvider> headScript;
        if (!options.HeadScript.empty())
        {
            headScript = std::make_unique<HeldClockHeadPose>(
                std::make_unique<Render::ScriptedHeadPose>(
                    Render::ScriptedHeadPose::FromFile(options.HeadScript)),
                [&story, &world]
                { return story && world.Mode() == Core::ClockMode::FixedStep && story->ContentPending(); });
            Core::Log::Info("Head script " + options.HeadScript.string());
        }
        std::unique_ptr<Autoplay> autoplay;
        if (options.Autoplay)
        {
            auto head = std::make_unique<AutoplayHeadPose>(std::move(headScript));
            AutoplayHeadPose& headRef = *head;
            host.Tracking().SetProvider(std::move(head));
            AutoplaySettings settings;
            settings.Choices = options.Choices;
            settings.Select = options.Select;
            settings.TouchPosition = {options.Width / 2.0f, options.Height / 2.0f};
            settings.StartScreen.Downloads = options.Downloads;
            settings.StartScreen.Start = options.Start;
            settings.StartScreen.Mode = options.Mode;
            settings.StartScreen.LeaveAt = options.LeaveAt;
            autoplay = std::make_unique<Autoplay>(world, host.Input(), headRef, std::move(settings));
            frame.SetAutoplay(autoplay.get());
            Core::Log::Info(std::string("Autoplay: answers by ") +
                            std::string(AutoplaySelectName(options.Select)));
        }
        else if (headScript)
            host.Tracking().SetProvider(std::move(headScript));
        if (!options.InputScript.empty())
        {
            frame.SetInputScript(Input::InputScript::LoadFile(options.InputScript));
            Core::Log::Info("Input script " + options.InputScript.string());
        }
        if (!options.ScreenshotDir.empty())
            host.ScheduleScreenshots(options.ScreenshotDir, options.ScreenshotEvery);
        if (!options.ScreenshotOn.empty())
        {
            auto watch = std::make_shared<LogWatchSink>(options.ScreenshotOn);
            Core::Log::AddSink(watch);
            frame.SetEventScreenshots(
                options.ScreenshotDir, [watch] { return watch->TakeSeen(); }, options.ScreenshotDelay);
        }

        if (story)
        {
            frame.SetStory(story.get());
            if (const std::string title = story->Title(); !title.empty())
            {
                host.SetTitle(title);
                Core::Log::Info("Window title: " + title);
            }
        }
        if (extras.RegisterComponents)
            extras.RegisterComponents();
        bool sceneFailed = false;
        // The app opens on its start screen, as a phone app does; a content folder without
        // one (a story just begun by its author) opens straight into the main scene.
        std::string sceneName = options.SceneName;
        if (sceneName.empty() && story && story->HasStory())
        {
            if (story->HasStartScene())
                sceneName = StartSceneName;
            else
                Core::Log::Info("Content " + options.Content.string() + " has no scenes/" + StartSceneName +
                                ".scene.json: opening the main scene");
        }
        // Naming the main scene opens it as the start screen does: after the story's media is
        // in memory. Opened at once, it would find none of its timelines and clips.
        const bool namedMainScene = story && story->HasStory() && sceneName == MainSceneName;
        if (!sceneName.empty() && !namedMainScene)
        {
            if (!OpenNamedScene(world, options, sceneName, story.get(), sceneFailed))
            {
                Core::Log::ClearSinks();
                return 1;
            }
        }
        else if (story && story->HasStory())
            story->OpenMainScene();
        else if (extras.BuildFallbackScene)
        {
            if (!options.Content.empty())
                Core::Log::Info("Content " + options.Content.string() +
                                " has no main scene yet: opening the test scene");
            extras.BuildFallbackScene(world, host.Renderer());
        }
        else
        {
            Core::Log::Error(options.Content.empty()
                                 ? std::string("Nothing to play: give a content folder with --content DIR")
                                 : "Nothing to play: " + options.Content.string() + " has no scenes/" +
                                       MainSceneName + ".scene.json (or name one with --scene)");
            story.reset();
            Core::Log::ClearSinks();
            return 1;
        }

        long long frames = 0;
        bool storyFailed = false;
        bool autoplayFailed = false;
        std::unique_ptr<ContentWatcher> watcher;
        if (options.Watch && story)
        {
            watcher = std::make_unique<ContentWatcher>(options.Content);
            Core::Log::Info("Watching " + options.Content.string() + " for changes");
        }
        auto lastLook = std::chrono::steady_clock::now();
        while (!Done(options, world, frames))
        {
            frame.Run();
            ++frames;
            // A file of the story changed: check the graph and play the story again from the
            // stored checkpoint, with the new files (twice a second of real time at most).
            if (watcher && std::chrono::steady_clock::now() - lastLook > std::chrono::milliseconds(500))
            {
                lastLook = std::chrono::steady_clock::now();
                if (auto changed = watcher->Poll())
                    ReloadStory(world, frame, story, options, *changed);
            }
            // What the start screen was asked to do cannot be done: the run has failed.
            if (autoplay && autoplay->Failed())
            {
                autoplayFailed = true;
                break;
            }
            // Instead of a black scene: a headless run ends with the error, a window says it.
            if (startFailure.Reason && !storyFailed)
            {
                storyFailed = true;
                if (options.Headless)
                    break;
                for (Core::Scene* scene : world.Scenes())
                    world.UnloadScene(*scene);
                BuildMessageScene(world, host.Renderer(), "The story cannot start", *startFailure.Reason);
            }
        }
        Core::Log::Info("Played " + std::to_string(frames) + " frames, " +
                        std::to_string(world.Clock().Time()) + " s of game time");
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        story.reset();
        world.SetService<StateMachine::IStoryStartFailureListener>(nullptr);
        world.SetService<Views::DecisionPacing>(nullptr);
        if (sceneFailed || storyFailed || autoplayFailed || host.DisplayFailed())
        {
            Core::Log::ClearSinks();
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        Core::Log::Error(std::string("storyplayer: ") + e.what());
        Core::Log::ClearSinks();
        return 1;
    }
    Core::Log::ClearSinks();
    return 0;
}

} // namespace App
