// The shell's scene components on a headless display: the start screen turns the offscreen
// frame to portrait and, after the mode choice's overlay fade, to landscape; the notice keeps
// the display awake, the story's menu keeps it so and turns it back to portrait on the way out;
// the safe-area panel is fitted into the display's safe area; the infographic fades in.
// Time moves by fixed frame steps.
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/PlatformHost.h"
#include "engine/scene/SceneBuilder.h"
#include "engine/scene/SceneDocument.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiComponents.h"
#include "services/IStoryMediaState.h"
#include "shell/InfographicView.h"
#include "shell/InitScreenManager.h"
#include "shell/MenuView.h"
#include "shell/SafeAreaHandler.h"
#include "shell/ShellComponents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace Shell
{
namespace
{

using namespace Engine;

constexpr float Step = 1.0f / 30.0f;

// A start screen with what the display steps need: the two play paths, the mode buttons, a
// panel fitted into the safe area and the phone's infographic.
constexpr const char* StartScene = R"({"name": "Init", "objects": [
  {"name": "Screen", "components": [
    {"type": "RectTransform"},
    {"type": "InitScreenManager", "id": "manager", "fields": {
      "_newGameButton": {"id": "newGame"}, "_CBButton": {"id": "cb"}, "_noCBbutton": {"id": "noCb"},
      "_infographicsViewNoCB": {"id": "infographic"}, "_timerTextNoCB": {"id": "timer"}}}],
   "children": [
    {"name": "Panel", "components": [
      {"type": "RectTransform", "id": "panel", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1]}},
      {"type": "SafeAreaHandler", "fields": {"_safeAreaRectTransform": {"id": "panel"}}}]},
    {"name": "NewGame", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "newGame"}]},
    {"name": "Cardboard", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "cb"}]},
    {"name": "Phone", "components": [{"type": "RectTransform"}, {"type": "Button", "id": "noCb"}]},
    {"name": "Infographic", "components": [
      {"type": "RectTransform"},
      {"type": "InfographicView", "id": "infographic", "fields": {
        "_infographicGraphics": [{"id": "picture"}, {"id": "timer"}]}}],
     "children": [
      {"name": "Picture", "components": [{"type": "RectTransform"},
        {"type": "Image", "id": "picture", "fields": {"raycastTarget": true}}]},
      {"name": "Timer", "components": [{"type": "RectTransform"}, {"type": "Text", "id": "timer"}]}]}]}]})";

constexpr const char* MenuScene = R"({"name": "Main_VideoPlayer", "objects": [
  {"name": "Menu", "components": [{"type": "MenuView", "id": "menu"}]}]})";

struct HeadlessShell : ::testing::Test
{
    HeadlessShell()
    {
        Ui::RegisterUiComponents(Core::ComponentRegistry::Instance());
        RegisterShellComponents(Core::ComponentRegistry::Instance());
        Platform::WindowOptions options;
        options.Headless = true;
        options.Renderer = Render::RenderBackend::Null;
        host.emplace(world, options); // 1280x720, as the desktop player opens
        host->Display().SetScreenSaver(&screenSaver);
        world.SetService<Settings::ISettingsStore>(&settings);
        Tween::Tweens(world);
    }
    ~HeadlessShell() override
    {
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        host->Display().SetScreenSaver(nullptr);
        world.SetService<Settings::ISettingsStore>(nullptr);
    }

    Core::Scene& Build(const char* text)
    {
        Scene::SceneParseResult parsed = Scene::ParseSceneDocument(text, "test.scene.json");
        EXPECT_TRUE(parsed.Ok()) << Assets::FormatErrors(parsed.Errors);
        Core::Scene& scene = world.CreateScene(parsed.Value->Name);
        Scene::BuildResult built = Scene::BuildDocument(*parsed.Value, scene);
        EXPECT_TRUE(built.Ok()) << Assets::FormatErrors(built.Errors);
        return scene;
    }
    std::pair<int, int> Frame() { return host->Window().DrawableSize(); }
    void StepSeconds(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds / Step + 0.5); ++i)
            world.Step();
    }

    Core::World world{Core::ClockMode::FixedStep, Step};
    Platform::RecordingScreenSaver screenSaver;
    Settings::MemorySettingsStore settings;
    std::optional<Platform::PlatformHost> host;
};

struct ModeCase
{
    const char* Name;
    void (InitScreenManager::*Choose)();
};

// Portrait from the first frame; the mode's overlay fades for 0.5 s, then the display turns to
// landscape. The notice keeps the display awake and bright; before it the system's sleep holds.
TEST_F(HeadlessShell, TheStartScreenIsPortraitAndTurnsToLandscapeWhenTheOverlayHasFaded)
{
    const ModeCase cases[] = {{"phone", &InitScreenManager::NoCBClicked},
                              {"headset", &InitScreenManager::CBClicked}};
    for (const ModeCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        host->Display().SetOrientation(Platform::Orientation::Landscape);
        host->Display().SetSleepTimeout(Platform::SleepNever); // as the story leaves it
        ASSERT_EQ(Frame(), (std::pair<int, int>{1280, 720}));
        Core::ScopedLogCapture log;
        Core::Scene& scene = Build(StartScene);
        EXPECT_EQ(host->Display().BackgroundLoadingPriority(), Platform::LoadingPriority::High);
        EXPECT_EQ(host->Display().TargetFrameRate(), 60);
        world.Step();
        EXPECT_EQ(Frame(), (std::pair<int, int>{720, 1280})) << "the start screen is portrait";
        EXPECT_TRUE(log.Contains("Display turned to Portrait: 720x1280"));
        EXPECT_TRUE(screenSaver.Allowed()) << "the start screen gives the system its sleep back";

        auto* manager = scene.Find("Screen")->GetComponent<InitScreenManager>();
        manager->NewGame();
        EXPECT_FALSE(screenSaver.Allowed()) << "from the notice on the display stays awake";
        EXPECT_EQ(host->Display().SleepTimeout(), Platform::SleepNever);
        EXPECT_EQ(host->Display().Brightness(), 1.0f);

        (manager->*c.Choose)();
        StepSeconds(0.4);
        EXPECT_EQ(Frame(), (std::pair<int, int>{720, 1280})) << "still fading the overlay";
        StepSeconds(0.2);
        EXPECT_EQ(Frame(), (std::pair<int, int>{1280, 720}));
        EXPECT_EQ(host->Display().Orientation(), Platform::Orientation::Landscape);
        EXPECT_TRUE(log.Contains("Display turned to Landscape: 1280x720"));
    }
}

// The infographic wakes hidden (faded out, inactive, ignoring taps) and fades in over 0.5 s
// with the caption once the phone's overlay has faded.
TEST_F(HeadlessShell, TheModeInfographicFadesInAfterTheOverlay)
{
    Core::Scene& scene = Build(StartScene);
    auto* picture = scene.Find("Screen/Infographic/Picture")->GetComponent<Ui::Image>();
    EXPECT_FALSE(scene.Find("Screen/Infographic")->ActiveSelf());
    EXPECT_EQ(picture->Alpha(), 0.0f);
    EXPECT_FALSE(picture->RaycastTarget()) << "an infographic never blocks input";
    world.Step();
    auto* manager = scene.Find("Screen")->GetComponent<InitScreenManager>();
    manager->NewGame();
    manager->NoCBClicked();
    StepSeconds(0.5 + 0.25);
    EXPECT_TRUE(scene.Find("Screen/Infographic")->ActiveSelf());
    EXPECT_GT(picture->Alpha(), 0.05f);
    EXPECT_LT(picture->Alpha(), 0.95f) << "half way through its fade";
    StepSeconds(0.35);
    EXPECT_FLOAT_EQ(picture->Alpha(), 1.0f);
    EXPECT_EQ(scene.Find("Screen/Infographic/Timer")->GetComponent<Ui::Text>()->String(), LoadingCaption);
}

// The panel's anchors leave out the unsafe strips of the portrait the start screen turned to,
// whatever shape the window opened in; a display without a notch keeps the whole.
TEST_F(HeadlessShell, TheStartPanelIsFittedIntoTheSafeAreaOfThePortraitDisplay)
{
    struct Case
    {
        const char* Name;
        std::optional<Platform::SafeArea> Set; // on the 1280x720 window
        glm::vec2 Min, Max;
        const char* Line;
    };
    const Case cases[] = {
        {"no notch",
         std::nullopt,
         {0, 0},
         {1, 1},
         "New safe area applied to Panel: x=0, y=0, w=720, h=1280 on full extents w=720, h=1280"},
        // Landscape with an 80 px notch on the left: portrait has it at the top.
        {"notch",
         Platform::SafeArea{80, 0, 1200, 720},
         {0, 0},
         {1, 1200.0f / 1280.0f},
         "New safe area applied to Panel: x=0, y=0, w=720, h=1200 on full extents w=720, h=1280"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        for (Core::Scene* scene : world.Scenes())
            world.UnloadScene(*scene);
        host->Display().SetOrientation(Platform::Orientation::Landscape);
        host->Display().ClearSafeArea();
        if (c.Set)
            host->Display().SetSafeArea(*c.Set);
        Core::ScopedLogCapture log;
        Core::Scene& scene = Build(StartScene);
        world.Step();
        auto* panel = scene.Find("Screen/Panel")->GetComponent<Ui::RectTransform>();
        EXPECT_FLOAT_EQ(panel->AnchorMin().x, c.Min.x);
        EXPECT_FLOAT_EQ(panel->AnchorMin().y, c.Min.y);
        EXPECT_FLOAT_EQ(panel->AnchorMax().x, c.Max.x);
        EXPECT_FLOAT_EQ(panel->AnchorMax().y, c.Max.y);
        EXPECT_TRUE(log.Contains(c.Line)) << (log.Lines().empty() ? "" : log.Lines().back());
        // Applied once: a later turn does not move it.
        host->Display().SetOrientation(Platform::Orientation::Landscape);
        world.Step();
        EXPECT_FLOAT_EQ(panel->AnchorMax().y, c.Max.y);
    }
}

TEST_F(HeadlessShell, ASafeAreaHandlerWithoutItsRectOrDisplaySaysSo)
{
    Core::ScopedLogCapture log;
    Build(R"({"name": "S", "objects": [{"name": "Lone", "components": [{"type": "SafeAreaHandler"}]}]})");
    world.Step();
    EXPECT_TRUE(
        log.Contains("SafeAreaHandler on Lone: no _safeAreaRectTransform to fit", Core::LogLevel::Error));
}

// The story's preload, finished only when the test says so.
class SlowStoryMedia final : public IStoryMediaState
{
public:
    bool StoryMediaLoaded() const override { return Loaded; }
    bool Loaded = false;
};

// In a real-time run the start screen's delay can end before the story's media are in memory
// (a slow phone, a slow card): the main scene then waits for them, however long they take, and
// its load starts the frame they are there; media already in memory change nothing.
TEST_F(HeadlessShell, TheMainSceneWaitsPastTheModesDelayUntilTheStorysMediaAreLoaded)
{
    const auto folder =
        std::filesystem::temp_directory_path() /
        ("shell-display-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Main_VideoPlayer.scene.json") << R"({"name": "Main_VideoPlayer", "objects": []})";
    struct Case
    {
        const char* Name;
        double MediaLoadedAt; // seconds after the phone-mode tap
        double LoadAt;
    };
    const Case cases[] = {
        {"in memory before the delay ends", 2.0, 5.5},
        {"loaded long after the delay", 9.0, 9.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        for (Core::Scene* open : world.Scenes())
            world.UnloadScene(*open);
        SlowStoryMedia media;
        world.SetService<IStoryMediaState>(&media);
        Scene::SceneManager scenes(world);
        scenes.AddSceneFolder(folder);
        world.SetService<Scene::SceneManager>(&scenes);
        Core::ScopedLogCapture log;
        Core::Scene& start = Build(StartScene);
        world.Step();
        auto* manager = start.Find("Screen")->GetComponent<InitScreenManager>();
        manager->NewGame();
        manager->NoCBClicked();
        int frames = 0;
        while (!log.Contains("load scene Main_VideoPlayer") && frames * Step < 20.0)
        {
            media.Loaded = frames * Step + 1e-6 >= c.MediaLoadedAt;
            world.Step();
            ++frames;
        }
        EXPECT_NEAR(frames * Step, c.LoadAt, 1.5 * Step);
        EXPECT_EQ(log.Count("start screen: Main_VideoPlayer waits for the story's media to be loaded"),
                  c.LoadAt > 5.5 ? 1u : 0u);
        // The load itself goes as it always has (parsed on a worker: bounded by the wall clock).
        EXPECT_TRUE(scenes.IsLoading());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!scenes.ActiveScene() && std::chrono::steady_clock::now() < deadline)
        {
            world.Step();
            std::this_thread::yield();
        }
        ASSERT_NE(scenes.ActiveScene(), nullptr);
        EXPECT_EQ(scenes.ActiveScene()->Name(), "Main_VideoPlayer");
        for (Core::Scene* open : world.Scenes())
            world.UnloadScene(*open);
        world.SetService<Scene::SceneManager>(nullptr);
        world.SetService<IStoryMediaState>(nullptr);
    }
    std::filesystem::remove_all(folder);
}

// The story keeps the display awake; returning to the main menu turns it to portrait 3 s in.
TEST_F(HeadlessShell, TheMenuKeepsTheStoryAwakeAndTurnsToPortraitOnTheWayOut)
{
    host->Display().UseSystemSleepTimeout();
    Core::Scene& scene = Build(MenuScene);
    EXPECT_FALSE(screenSaver.Allowed()) << "the story plays: no screen saver";
    world.Step();
    scene.Find("Menu")->GetComponent<MenuView>()->ReturnToMainMenu();
    StepSeconds(2.9);
    EXPECT_EQ(Frame(), (std::pair<int, int>{1280, 720}));
    StepSeconds(0.2);
    EXPECT_EQ(Frame(), (std::pair<int, int>{720, 1280}));
    EXPECT_EQ(host->Display().Orientation(), Platform::Orientation::Portrait);
}

} // namespace
} // namespace Shell
