// LoadScene's memory clearing before the main scene, frame by frame: garbage collected, tweens
// dropped, the content loaders' holdings given back and the unused assets unloaded, then, once
// the unloading has completed and `Delay` seconds have passed, the scene of address
// "MainScene" replaces the open ones.
#include "engine/assets/AssetSystem.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneManager.h"
#include "engine/tween/TweenManager.h"
#include "services/IAddressableLoader.h"
#include "shell/LoadScene.h"
#include "shell/ShellComponents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace Shell
{
namespace
{

using namespace Engine;
namespace fs = std::filesystem;

// Length of one frame in game time; the tolerances of the timing assertions below are expressed in
// it.
constexpr float Step = 1.0f / 30.0f;

// Counts what the scene loader gives back; a story's loader does the same for its clip.
class RecordingLoader : public Core::Component, public Nardel::Addressables::IAddressableLoader
{
public:
    void LoadReference(const std::string&, bool) override {}
    Core::Event<>& Released() override { return _released; }
    Core::Event<const std::shared_ptr<Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loaded;
    }
    // The same event object as Released, so a subscriber to one would also hear the other. This
    // class raises none of its events; only the ReleaseAll count matters to the tests.
    Core::Event<>& VideoLoaded() override { return _released; }
    Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override { return _failed; }
    void ReleaseAsset(const std::string&, bool) override {}
    void UnloadTimelineNode(float) override {}
    void LoadChapterReference(::StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override { ++ReleaseAllCalls; }
    int ReleaseAllCalls = 0;

private:
    Core::Event<> _released;
    Core::Event<const std::shared_ptr<Media::VideoClip>&, Timeline::IPlayableDirector*> _loaded;
    Core::Event<const std::string&, const std::string&> _failed;
};

// Provides a content folder holding one small main scene, plus an asset system and a scene manager
// registered as world services. Tests only add a scene with a LoadScene component and step the
// world.
struct LoadSceneFixture : ::testing::Test
{
    LoadSceneFixture()
    {
        RegisterShellComponents(Core::ComponentRegistry::Instance());
        fs::create_directories(root);
        const std::string mainScene = R"({"name": "Main_VideoPlayer", "objects": [{"name": "Story"}]})";
        // The stream is closed at the end of the statement, so the file is complete before the
        // asset system exists. Size and hash below are computed from the same string and therefore
        // match the file.
        std::ofstream(root / "main.scene.json") << mainScene;
        Assets::CatalogEntry entry;
        entry.Reference = "scenes/Main_VideoPlayer";
        // The address is what LoadScene asks for; the scene's own name, "Main_VideoPlayer", is
        // different and appears only once the scene has been built.
        entry.Address = MainSceneAddress;
        entry.Type = Assets::AssetType::Scene;
        entry.File = "main.scene.json";
        entry.Size = mainScene.size();
        entry.Sha256 = Assets::Sha256Hex(mainScene);
        Assets::AssetSystemOptions options;
        options.ContentRoot = root.string();
        options.CacheRoot = (root / "cache").string();
        options.BaseUrl = "file://" + root.string();
        options.LocalOnly = true;
        assets.emplace(world, Assets::Catalog({entry}), options);
        world.SetService<Assets::AssetSystem>(&*assets);
        scenes.emplace(world, &*assets);
        world.SetService<Scene::SceneManager>(&*scenes);
    }
    ~LoadSceneFixture() override
    {
        // Scenes are unloaded while both services are still registered, so components that use
        // them during teardown still find them. Then the world's pointers are cleared, and the
        // scene manager is destroyed before the asset system it was given.
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        world.SetService<Scene::SceneManager>(nullptr);
        world.SetService<Assets::AssetSystem>(nullptr);
        scenes.reset();
        assets.reset();
        fs::remove_all(root);
    }
    // Frames until the line is logged (for at most `limit` more seconds of game time); the
    // game time it came at.
    std::optional<double> StepUntil(const Core::ScopedLogCapture& log, const std::string& line, double limit)
    {
        // The limit counts game time from now, so the number of frames is bounded however fast or
        // slow the machine is. A line that is already logged returns the current time without a
        // step.
        const double until = world.Clock().Time() + limit;
        while (!log.Contains(line) && world.Clock().Time() < until)
            world.Step();
        return log.Contains(line) ? std::optional<double>(world.Clock().Time()) : std::nullopt;
    }
    // Unloading frees memory and the scene file is read and parsed on workers: frames run until it is built,
    // for as long as a loaded machine may need (real time, not game time, is what the workers take).
    bool StepUntilLoaded(const Core::ScopedLogCapture& log, const std::string& line)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!log.Contains(line) && std::chrono::steady_clock::now() < giveUp)
        {
            world.Step();
            std::this_thread::yield();
        }
        return log.Contains(line);
    }

    // The process id keeps test processes running side by side out of each other's folders. Tests
    // within one process reuse the name, which the destructor has removed by then.
    fs::path root = fs::temp_directory_path() / ("load-scene-" + std::to_string(::getpid()));
    Core::World world{Core::ClockMode::FixedStep, Step};
    // Optional, because both can be built only after the constructor body has written the scene
    // file and described it in the catalog.
    std::optional<Assets::AssetSystem> assets;
    std::optional<Scene::SceneManager> scenes;
};

TEST_F(LoadSceneFixture, ClearsTheMemoryInOrderThenLoadsTheMainSceneAfterTheDelay)
{
    Core::Scene& loading = world.CreateScene("Loading");
    Core::GameObject& object = loading.CreateObject("Loader");
    auto& loader = object.AddComponent<RecordingLoader>();
    bool tweenCallback = false;
    float value = 0;
    // The tween would take ten seconds, so it is certainly still active when the first frame drops
    // it. Its completion callback must then never run.
    Tween::Tweens(world)
        .To<float>([&] { return value; }, [&](float v) { value = v; }, 1.0f, 10.0f)
        .OnComplete([&] { tweenCallback = true; });
    Core::ScopedLogCapture log;
    object.AddComponent<LoadScene>();

    world.Step(); // Start
    std::vector<std::string> first;
    // Only LoadScene's own lines are kept, so messages from other systems in between do not shift
    // the indices checked below.
    for (const std::string& line : log.Lines())
        if (line.starts_with("LoadScene:"))
            first.push_back(line);
    // An ASSERT, because the lines after it index the first three entries.
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].rfind("LoadScene: garbage collected", 0), 0u) << first[0];
    EXPECT_EQ(first[1], "LoadScene: tweens cleared");
    EXPECT_EQ(first[2], "LoadScene: content released (1 loaders)");
    EXPECT_EQ(loader.ReleaseAllCalls, 1);
    EXPECT_EQ(Tween::Tweens(world).ActiveCount(), 0);
    EXPECT_FALSE(log.Contains("load scene MainScene"));

    ASSERT_TRUE(StepUntilLoaded(log, "LoadScene: unused assets unloaded"));
    // The wait above checks for the line after every single step, so the clock still stands at the
    // frame in which the unloading was reported.
    const std::optional<double> unloaded = world.Clock().Time();
    const auto load = StepUntil(log, "load scene MainScene (priority 100)", 3.0);
    ASSERT_TRUE(load.has_value());
    // The tolerance is 1.5 / 30 = 0.05 seconds, so the load may come 0.45 to 0.55 seconds after
    // the unloading. It allows for the delay ending between two frames.
    EXPECT_NEAR(*load - *unloaded, 0.5, 1.5 * Step) << "Delay after the unloading completed";
    ASSERT_TRUE(StepUntilLoaded(log, "scene MainScene loaded"));
    EXPECT_EQ(world.Scenes().size(), 1u) << "the main scene replaced the open ones";
    EXPECT_EQ(world.Scenes().front()->Name(), "Main_VideoPlayer");
    EXPECT_FALSE(tweenCallback) << "dropped tweens call nobody back";
}

TEST_F(LoadSceneFixture, WithoutAContentSystemItStillLoadsAfterTheDelay)
{
    // Withdrawn before LoadScene is created, so the component never sees an asset system. The
    // assertions end at the request to load; the scene itself is not waited for.
    world.SetService<Assets::AssetSystem>(nullptr);
    Core::Scene& loading = world.CreateScene("Loading");
    Core::ScopedLogCapture log;
    loading.CreateObject("Loader").AddComponent<LoadScene>();
    const auto load = StepUntil(log, "load scene MainScene (priority 100)", 3.0);
    ASSERT_TRUE(load.has_value());
    // Measured from the start of the world's clock, since there is no unloading to count from. The
    // first frame starts the component, so about 0.533 seconds are expected: the delay plus one
    // step.
    EXPECT_NEAR(*load, 0.5 + Step, 1.5 * Step);
    EXPECT_TRUE(log.Contains("LoadScene: no content system; nothing to unload"));
}

} // namespace
} // namespace Shell
