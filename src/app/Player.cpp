#include "app/Player.h"

#include "app/StoryRuntime.h"
#include "app/TestScene.h"
#include "app/TraceLog.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/InputScript.h"
#include "engine/platform/PlatformHost.h"
#include "engine/render/Components.h"
#include "engine/render/HeadPose.h"

#include <exception>
#include <memory>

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
} // namespace

int RunPlayer(const PlayerOptions& options)
{
    Core::Log::AddSink(std::make_shared<Core::ConsoleLogSink>());
    if (!options.LogFile.empty())
    {
        auto file = std::make_shared<Core::FileLogSink>(options.LogFile.string());
        if (!file->IsOpen())
        {
            Core::Log::Error("Cannot write the log file " + options.LogFile.string());
            return 2;
        }
        Core::Log::AddSink(file);
    }
    if (!options.TraceFile.empty())
    {
        auto trace = std::make_shared<TraceLogSink>(options.TraceFile.string());
        if (!trace->IsOpen())
        {
            Core::Log::Error("Cannot write the trace file " + options.TraceFile.string());
            return 2;
        }
        Core::Log::AddSink(trace);
    }
    try
    {
        const Core::ClockMode mode = options.FixedStepFps ? Core::ClockMode::FixedStep : Core::ClockMode::RealTime;
        const float step = options.FixedStepFps ? static_cast<float>(1.0 / *options.FixedStepFps) : 1.0f / 60.0f;
        Core::World world(mode, step);

        Platform::WindowOptions windowOptions;
        windowOptions.Headless = options.Headless;
        windowOptions.Fullscreen = options.Fullscreen;
        windowOptions.Width = options.Width;
        windowOptions.Height = options.Height;
        Platform::PlatformHost host(world, windowOptions);
        host.Stereo().SetEnabled(options.Mode == ViewModeOption::Headset);
        Core::Log::Info(std::string("View mode ") + (options.Mode == ViewModeOption::Headset ? "headset" : "phone"));

        if (!options.HeadScript.empty())
        {
            host.Tracking().SetProvider(
                std::make_unique<Render::ScriptedHeadPose>(Render::ScriptedHeadPose::FromFile(options.HeadScript)));
            Core::Log::Info("Head script " + options.HeadScript.string());
        }
        if (!options.InputScript.empty())
        {
            Input::InputScript::Install(world, host.Input(), Input::InputScript::LoadFile(options.InputScript));
            Core::Log::Info("Input script " + options.InputScript.string());
        }
        if (!options.ScreenshotDir.empty())
            host.ScheduleScreenshots(options.ScreenshotDir, options.ScreenshotEvery);

        std::unique_ptr<StoryRuntime> story;
        if (!options.Content.empty())
            story = std::make_unique<StoryRuntime>(world, options);
        else
            RegisterAllComponents();
        if (story && story->HasStory())
            story->OpenMainScene();
        else
        {
            if (!options.Content.empty())
                Core::Log::Info("Content " + options.Content.string() + " has no main scene yet: opening the test scene");
            BuildTestScene(world, host.Renderer());
        }

        long long frames = 0;
        while (!Done(options, world, frames))
        {
            host.Frame();
            ++frames;
        }
        Core::Log::Info("Played " + std::to_string(frames) + " frames, " + std::to_string(world.Clock().Time()) +
                        " s of game time");
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        story.reset();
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
