// Gaze and touch selection end to end, through the real player: the content folder's Gaze
// scene (a player rig with PlayerHandler, a gaze cursor with the dwell timer under it, two
// gazeable buttons whose clicks write log lines), a scripted head and a scripted touch,
// read back from the trace and the screenshots; and the demo main scene's HUD under the gaze.
#include "PlayerRun.h"
#include "app/StoryRuntime.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/physics/Physics.h"
#include "engine/render/HeadPose.h"
#include "engine/render/Screenshot.h"
#include "engine/render/View.h"
#include "engine/scene/SceneBuilder.h"
#include "engine/scene/SceneDocument.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Text.h"
#include "views/overlays/HUDView.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

std::vector<TraceLine> Matching(const std::vector<TraceLine>& trace, const std::string& message)
{
    std::vector<TraceLine> found;
    for (const TraceLine& line : trace)
        if (line.Message == message)
            found.push_back(line);
    return found;
}

using Pixel = std::array<std::uint8_t, 4>;
bool IsWhite(const Pixel& p)
{
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}
bool IsCyan(const Pixel& p)
{
    return p[0] < 100 && p[1] > 150 && p[2] > 180;
} // the timer's fill
bool IsGreen(const Pixel& p)
{
    return p[1] > 200 && p[0] < 80 && p[2] < 120;
} // a button's tick

// The centre of the cursor's white dot near `expected`, if it is drawn there.
std::optional<std::pair<int, int>> FindDot(const Engine::Render::Image& image, int cx, int cy)
{
    long long sx = 0, sy = 0, n = 0;
    for (int y = cy - 20; y <= cy + 20; ++y)
        for (int x = cx - 20; x <= cx + 20; ++x)
            if (IsWhite(image.At(x, y)))
                sx += x, sy += y, ++n;
    if (n < 4)
        return std::nullopt;
    return std::pair{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

int Count(const Engine::Render::Image& image, bool (*test)(const Pixel&), int x0, int x1)
{
    int count = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = x0; x < x1; ++x)
            count += test(image.At(x, y)) ? 1 : 0;
    return count;
}

enum class Timer
{
    Hidden,
    Half, // filled clockwise from the top: the right half
    Full,
};

// What the player sees in one view (phone: the whole frame; headset: one eye's half).
void ExpectView(const Engine::Render::Image& image, int x0, int x1, Timer timer, bool tick,
                const std::string& what)
{
    SCOPED_TRACE(what);
    const auto dot = FindDot(image, (x0 + x1) / 2, image.Height / 2);
    ASSERT_TRUE(dot.has_value()) << "the cursor is drawn at the view centre";
    const auto [x, y] = *dot;
    constexpr int d = 8; // between the dot's edge and the timer fill's edge
    const bool right = IsCyan(image.At(x + d, y)), below = IsCyan(image.At(x, y + d)),
               left = IsCyan(image.At(x - d, y));
    const bool topRight = IsCyan(image.At(x + d, y - d));
    const bool nearlyRound = IsCyan(image.At(x - 3, y - d)); // 340 degrees clockwise from the top
    switch (timer)
    {
    case Timer::Hidden:
        EXPECT_EQ(Count(image, IsCyan, x0, x1), 0) << "no dwell timer";
        break;
    case Timer::Half:
        EXPECT_TRUE(right && topRight) << "the timer has filled its first half";
        EXPECT_FALSE(left) << "but not its second";
        break;
    case Timer::Full:
        EXPECT_TRUE(right && below && left && topRight && nearlyRound) << "the timer is full";
        break;
    }
    const int green = Count(image, IsGreen, x0, x1);
    if (tick)
        EXPECT_GT(green, 30) << "the clicked button's tick shows";
    else
        EXPECT_EQ(green, 0) << "no tick yet";
}

TEST(GazeScene, DwellClicksOnceAndATouchClicksAtOnceInBothViewModes)
{
    TempFolder dir("gaze-scene");
    // Ahead (nothing there) until 1 s, then on the right button; at 3 s on the left one,
    // touched half a second later, before its dwell could complete.
    std::ofstream(dir.Path / "head.json") << R"([{"t":0,"yaw":0,"pitch":0},{"t":0.999,"yaw":0,"pitch":0},)"
                                          << R"({"t":1.0,"yaw":20,"pitch":0},{"t":2.999,"yaw":20,"pitch":0},)"
                                          << R"({"t":3.0,"yaw":-20,"pitch":0}])";
    std::ofstream(dir.Path / "input.json") << R"([{"t":3.5,"touch":[480,270]}])";
    const fs::path content = SourceDir() / "tests/app/content";
    for (const std::string mode : {"phone", "headset"})
    {
        SCOPED_TRACE(mode);
        const fs::path shots = dir.Path / mode / "shots";
        const fs::path trace = dir.Path / mode / "trace.jsonl";
        fs::create_directories(dir.Path / mode);
        int code = 0;
        const std::string log = RunTestPlayer(
            "--content " + content.string() + " --scene Gaze --headless --fixed-step 60 --seconds 4.5" +
                " --size 960x540 --mode " + mode + " --head-script " + (dir.Path / "head.json").string() +
                " --input-script " + (dir.Path / "input.json").string() + " --trace " + trace.string() +
                " --screenshots " + shots.string() + " --screenshot-every 0.5" +
                " --screenshot-on 'Right button clicked' --data " + (dir.Path / "data").string(),
            code);
        ASSERT_EQ(code, 0) << log;
        const auto lines = ReadTrace(trace);
        ASSERT_EQ(Matching(lines, "Scene Gaze opened").size(), 1u) << log;

        // The dwell: one click, a second (the dwell time) after the gaze came to rest.
        const auto right = Matching(lines, "Right button clicked");
        ASSERT_EQ(right.size(), 1u) << "the dwell clicks exactly once\n" << log;
        EXPECT_GE(right[0].Time, 2.0 - 1e-6);
        EXPECT_LE(right[0].Time, 2.0 + 3.0 / 60.0);

        // The touch: the click lands in the frame the touch arrived in, long before a dwell would.
        const auto presses = Matching(lines, "Input primary press at 480,270");
        const auto left = Matching(lines, "Left button clicked");
        ASSERT_EQ(presses.size(), 1u);
        ASSERT_EQ(left.size(), 1u) << "the touch clicks exactly once\n" << log;
        EXPECT_EQ(left[0].Frame, presses[0].Frame);
        EXPECT_NEAR(left[0].Time, 3.5, 1.0 / 60.0);

        // What the player saw: before any target, mid-dwell, and in the frame of the click.
        // Shots every half second from the first frame: 0.5 s is the 2nd, 1.5 s the 4th.
        const auto first = Engine::Render::ReadPng(shots / "shot-00002.png");
        const auto midDwell = Engine::Render::ReadPng(shots / "shot-00004.png");
        const auto clicked = Engine::Render::ReadPng(shots / "event-00001.png");
        ASSERT_TRUE(first && midDwell && clicked) << log;
        const int w = clicked->Width;
        const std::vector<std::pair<int, int>> views =
            mode == "phone" ? std::vector<std::pair<int, int>>{{0, w}}
                            : std::vector<std::pair<int, int>>{{0, w / 2}, {w / 2, w}};
        for (const auto& [x0, x1] : views)
        {
            const std::string view = mode == "phone" ? "the view" : (x0 == 0 ? "left eye" : "right eye");
            ExpectView(*first, x0, x1, Timer::Hidden, false, view + ", nothing gazed");
            ExpectView(*midDwell, x0, x1, Timer::Half, false, view + ", half the dwell");
            ExpectView(*clicked, x0, x1, Timer::Full, true, view + ", the click");
        }
    }
}

TEST(GazeScene, BadSceneNamesAndBrokenScenesFailCleanly)
{
    TempFolder dir("gaze-bad");
    fs::create_directories(dir.Path / "content/scenes");
    std::ofstream(dir.Path / "content/scenes/Broken.scene.json")
        << R"({"name":"Broken","objects":[{"name":"A",)"
        << R"("components":[{"type":"NoSuchType"}]}]})";
    struct Case
    {
        const char* Name;
        std::string Arguments;
        int Code;
        const char* Message;
    };
    const std::string content =
        " --content " + (dir.Path / "content").string() + " --data " + (dir.Path / "data").string();
    const Case cases[] = {
        {"a path, not a name", "--headless --frames 3 --scene ../../etc/passwd" + content, 2,
         "--scene wants a scene name"},
        {"hidden name", "--headless --frames 3 --scene .hidden" + content, 2, "--scene wants a scene name"},
        {"without content", "--headless --frames 3 --scene Gaze", 2, "--scene needs --content"},
        {"no such scene", "--headless --frames 3 --scene Missing" + content, 1, "No scene Missing in"},
        {"a scene with errors", "--headless --fixed-step --frames 30 --scene Broken" + content, 1,
         "NoSuchType"},
        {"screenshot-on without a folder", "--headless --frames 3 --screenshot-on Click" + content, 2,
         "requires"},
    };
    for (const Case& c : cases)
    {
        int code = 0;
        const std::string log = RunPlayer(c.Arguments, code);
        EXPECT_EQ(code, c.Code) << c.Name << "\n" << log;
        EXPECT_NE(log.find(c.Message), std::string::npos) << c.Name << "\n" << log;
    }
}

} // namespace

// ---- the demo's HUD ----------------------------------------------------------------------

namespace
{

// The demo's main scene built in a world with a head that looks where the test says; the
// story itself does not run (no content services), only what the scene's objects do alone.
struct DemoMainScene
{
    DemoMainScene()
    {
        App::RegisterAllComponents();
        Engine::Input::InputState::Attach(World);
        Engine::Physics::Physics::Install(World);
        Engine::Tween::Tweens(World);
        auto head = std::make_unique<Engine::Render::FixedHeadPose>();
        Head = head.get();
        Engine::Render::InstallViewServices(World).SetProvider(std::move(head));
        const auto file = AppTests::DemoFolder() / "scenes/Main_VideoPlayer.scene.json";
        auto parsed = Engine::Scene::ParseSceneDocument(AppTests::ReadFile(file), file.string());
        EXPECT_TRUE(parsed.Ok()) << (parsed.Errors.empty() ? "" : parsed.Errors.front().ToString());
        if (parsed.Ok())
            Engine::Scene::BuildDocument(*parsed.Value, World.CreateScene("Main_VideoPlayer"));
    }
    float SavingsAlpha()
    {
        for (Engine::Core::Scene* scene : World.Scenes())
            if (auto* object = scene->Find("HUDTracking/HUD/Savings/Figure"))
                if (auto* text = object->GetComponent<Engine::Ui::Text>())
                    return text->Alpha();
        ADD_FAILURE() << "the demo scene has no HUD savings text";
        return -1.0f;
    }

    Engine::Core::ScopedLogCapture Quiet;
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Engine::Render::FixedHeadPose* Head = nullptr;
};

} // namespace

// The HUD floats below the view, 2.4 m ahead and 1.1 m down: looking at it brightens it,
// looking away dims it again.
TEST(DemoScene, TheHudBrightensWhileTheGazeRestsOnIt)
{
    DemoMainScene demo;
    demo.World.Step();
    // As each video scene starts: the HUD at rest.
    for (Engine::Core::Scene* scene : demo.World.Scenes())
        for (Views::HUDView* hud : scene->FindComponents<Views::HUDView>())
            hud->ShowHUD(0.0f);
    demo.World.StepSeconds(1.5);
    const float resting = demo.SavingsAlpha();
    EXPECT_NEAR(resting, 0.7f, 0.02f);
    demo.Head->SetPose({0.0f, 24.6f, 0.0f});
    demo.World.StepSeconds(1.5);
    EXPECT_GT(demo.SavingsAlpha(), 0.95f)
        << "looked at, the HUD's texts are fully shown (from " << resting << ")";
    demo.Head->SetPose({0.0f, 0.0f, 0.0f});
    demo.World.StepSeconds(1.5);
    EXPECT_NEAR(demo.SavingsAlpha(), 0.7f, 0.02f) << "looked away, its texts dim to their resting value";
}
