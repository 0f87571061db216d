/*
 * Runs the player handler frame by frame and checks how gaze, dwell, touch, mouse and movement
 * turn into clicks, cursor positions and event order. A test places targets by distance and yaw in
 * a PlayerRig, queues input for the coming frame, steps, and reads click counts or the shared
 * journal. The ray finds a target in one frame and the gaze provider sees it in the next, so a
 * dwell needs two frames more than its bare time before its effect can be read in full. EventTape
 * adds the provider's events to the journal, and FlatScreen turns pixels into rays.
 */
#include "PlayerRig.h"
#include "engine/core/Log.h"
#include "engine/render/View.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

#include <gtest/gtest.h>

#include <limits>

using namespace InteractionTests;
using Engine::Core::ScopedLogCapture;

namespace
{

// Records the gaze provider's events per frame next to the targets' journal.
struct EventTape
{
    // The subscriptions capture this, so a tape must stay in place and live for as long as its rig
    // is stepped.
    explicit EventTape(PlayerRig& rig) : Rig(rig)
    {
        // The handler hands out its provider as const, while subscribing changes it, hence the
        // cast.
        auto* provider =
            const_cast<Interaction::InputProviders::GazeInputProvider*>(rig.Handler->GazeProvider());
        // Provider events go into the same journal as the targets' lines, so their order within a
        // frame can be compared as well.
        provider->OnGazeBegin.Subscribe([this] { Rig.Journal->push_back("Begin"); });
        provider->OnGazeCancelled.Subscribe([this] { Rig.Journal->push_back("Cancelled"); });
        provider->OnGazeSubmitted.Subscribe([this] { Rig.Journal->push_back("Submitted"); });
    }
    // What one frame wrote.
    std::vector<std::string> Frame()
    {
        // Clearing first limits the result to one frame, and the return by value keeps it
        // unchanged by later frames.
        Rig.Journal->clear();
        Rig.Step();
        return *Rig.Journal;
    }
    PlayerRig& Rig;
};

using Lines = std::vector<std::string>;

} // namespace

TEST(PlayerHandler, DwellOnAClickableClicksOnTheCompletingFrameAndThenStaysQuiet)
{
    PlayerRig rig({.SubmitTime = 0.5f});
    auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
    EventTape tape(rig);

    // Frame 1: the ray finds the button; the provider still sees last frame's nothing.
    EXPECT_EQ(tape.Frame(), Lines{"Button.GazeOn"});
    // Frame 2: focus changes for the provider.
    EXPECT_EQ(tape.Frame(), Lines{"Cancelled"});
    // 0.5 s at 60 fps: frames 3 to 31 count, frame 32 completes (30 frames after focus).
    for (int frame = 3; frame < 32; ++frame)
        ASSERT_EQ(tape.Frame(), Lines{"Begin"}) << "frame " << frame;
    // The order is part of the check: the provider submits first, and the click reaches the target
    // later in the same frame.
    EXPECT_EQ(tape.Frame(), (Lines{"Submitted", "Begin", "Button.Click"}));
    EXPECT_TRUE(rig.Handler->GazeProvider()->Submit());
    // The gaze still rests on the button, yet nothing is written: a completed dwell does not start
    // over until the focus changes.
    for (int frame = 33; frame < 60; ++frame)
        ASSERT_EQ(tape.Frame(), Lines{}) << "frame " << frame;
    EXPECT_EQ(button.Clicks, 1);
}

TEST(PlayerHandler, LookingAwayOneFrameEarlyRestartsTheDwell)
{
    PlayerRig rig({.SubmitTime = 0.5f});
    auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
    rig.Steps(31); // one frame short of completion
    rig.Look(90.0f);
    // The first frame loses the target and the second lets the provider see the loss. From there a
    // full dwell of 32 frames is needed again, so 31 give no click and one more does.
    rig.Steps(2);
    rig.Look(0.0f);
    rig.Steps(31);
    EXPECT_EQ(button.Clicks, 0) << "the count started again from zero";
    rig.Step();
    EXPECT_EQ(button.Clicks, 1);
}

TEST(PlayerHandler, ATouchClicksWhatTheRayHitsAtOnce)
{
    struct Case
    {
        const char* Name;
        bool Clickable;
        // 150 lies past the ray's reach, so a target that would be clickable is not found there.
        float Distance; // 0: nothing in front
        int ExpectedClicks;
    };
    for (const Case& c : {Case{"clickable", true, 5.0f, 1}, Case{"gazeable only", false, 5.0f, 0},
                          Case{"nothing", true, 0.0f, 0}, Case{"beyond the ray", true, 150.0f, 0}})
    {
        // A dwell of 10 s is 600 frames, and a case runs 7, so any click counted here comes from
        // the touch.
        PlayerRig rig({.SubmitTime = 10.0f});
        // Stays null in the cases without a ClickTarget, which then count as 0 clicks.
        ClickTarget* clickable = nullptr;
        if (c.Distance > 0.0f && c.Clickable)
            clickable = &rig.AddTarget<ClickTarget>("Target", c.Distance);
        else if (c.Distance > 0.0f)
            rig.AddTarget<LookTarget>("Target", c.Distance);
        // Lets the ray find the target first, so the touch in the next frame has something to hit.
        rig.Step();
        rig.TouchNextFrame();
        rig.Journal->clear();
        rig.Step();
        const int clicks = clickable ? clickable->Clicks : 0;
        EXPECT_EQ(clicks, c.ExpectedClicks) << c.Name;
        rig.Steps(5);
        EXPECT_EQ(clickable ? clickable->Clicks : 0, c.ExpectedClicks) << c.Name << ": one touch, one click";
    }
}

TEST(PlayerHandler, GazeMovingStraightFromOneTargetToAnotherLeavesBeforeArriving)
{
    PlayerRig rig;
    rig.AddTarget<LookTarget>("A", 5.0f, 0.0f);
    rig.AddTarget<LookTarget>("B", 5.0f, 40.0f);
    rig.Step();
    rig.Journal->clear();
    // The turn of 40 degrees takes place between two frames, so no frame with an empty view
    // separates the targets. Both lines must come from one step, with the leaving one first.
    rig.Look(40.0f);
    rig.Step();
    EXPECT_EQ(*rig.Journal, (Lines{"A.GazeOff", "B.GazeOn"}));
}

TEST(PlayerHandler, WithTheGameClockStoppedMovingStopsButRotatingDwellAndTouchGoOn)
{
    PlayerRig rig({.SubmitTime = 0.5f});
    auto& dwelled = rig.AddTarget<ClickTarget>("Dwelled", 5.0f);
    rig.World.Clock().SetTimeScale(0.0f);

    // Hold "Vertical" forward: nothing moves on a stopped clock.
    rig.Next([](Engine::Input::InputState& in) { in.KeyEvent(Engine::Input::Key::W, true); });
    rig.Steps(40);
    EXPECT_EQ(rig.Player->Transform().Position(), glm::vec3(0.0f));
    EXPECT_EQ(dwelled.Clicks, 1) << "the dwell runs on real time";

    // Rotating with the secondary button follows the mouse axes, clock or not.
    rig.Next(
        [](Engine::Input::InputState& in)
        {
            in.KeyEvent(Engine::Input::Key::W, false);
            in.MouseButtonEvent(1, true, {100, 100});
            in.PointerMoved({150, 100});
        });
    rig.Step();
    EXPECT_GT(rig.Eye->Transform().EulerAngles().y, 1.0f);

    // The drag's exact angle is not fixed by the test, so the target is placed along whatever yaw
    // the eye has now. At 3 units it also stands nearer than the first target at 5.
    auto& touched = rig.AddTarget<ClickTarget>("Touched", 3.0f, rig.Eye->Transform().EulerAngles().y);
    // Releases the rotate button so that the view holds still while the ray finds the new target.
    rig.Next([](Engine::Input::InputState& in) { in.MouseButtonEvent(1, false); });
    rig.Step();
    rig.TouchNextFrame();
    rig.Step();
    EXPECT_EQ(touched.Clicks, 1);

    // And with the clock running again, the same key moves the player.
    rig.World.Clock().SetTimeScale(1.0f);
    // Facing yaw 0 again makes forward the z axis, which the check below reads. The key was
    // released earlier, so it has to be pressed anew.
    rig.Look(0.0f);
    rig.Next([](Engine::Input::InputState& in) { in.KeyEvent(Engine::Input::Key::W, true); });
    rig.Steps(10);
    EXPECT_GT(rig.Player->Transform().Position().z, 0.5f);
}

TEST(PlayerHandler, LookingStraightDownBarelyMoves)
{
    PlayerRig rig;
    // At a pitch of 90 degrees the view has almost no horizontal part to move along. The check
    // takes the length of the whole position, so sinking downwards would fail as well.
    rig.Look(0.0f, 90.0f);
    rig.Next([](Engine::Input::InputState& in) { in.KeyEvent(Engine::Input::Key::W, true); });
    rig.Steps(30);
    EXPECT_LT(glm::length(rig.Player->Transform().Position()), 1e-3f);
}

TEST(PlayerHandler, ADestroyedGazeableIsNoLongerGazedOrClicked)
{
    PlayerRig rig({.SubmitTime = 0.2f});
    auto& target = rig.AddTarget<ClickTarget>("Button", 5.0f);
    // Two frames find the target and one counts, so the component is destroyed with its dwell of
    // 12 frames under way.
    rig.Steps(3);
    // Destroys the component and not its object: the object and its collider stay, and the ray
    // goes on hitting them.
    Engine::Core::Scene::Destroy(target);
    rig.Steps(30);
    // A new gazeable on the same collider is not looked up again.
    auto& replacement = rig.Scene.Find("Button")->AddComponent<ClickTarget>(rig.Journal);
    rig.Journal->clear();
    rig.Steps(30);
    EXPECT_EQ(replacement.Clicks, 0);
    EXPECT_EQ(*rig.Journal, Lines{});
}

TEST(PlayerHandler, ARefusedDwellTimeFallsBackToTheDefaultAndTouchStillClicks)
{
    // NaN needs its own case because each ordered comparison with it is false, so a plain test for
    // values of 0 or less would let it pass.
    for (float bad : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()})
    {
        ScopedLogCapture log;
        PlayerRig rig({.SubmitTime = bad});
        auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
        rig.Step();
        EXPECT_TRUE(rig.Handler->IsReady()) << "dwell time " << bad;
        // The three parts must stand in one and the same error line: which handler, which field,
        // and the value used in its place.
        bool reported = false;
        for (const std::string& line : log.Lines(Engine::Core::LogLevel::Error))
            reported = reported || (line.find("PlayerHandler on Player") != std::string::npos &&
                                    line.find("_gazeInputProviderSettings.SubmitTime") != std::string::npos &&
                                    line.find("; using 2 s") != std::string::npos);
        EXPECT_TRUE(reported) << "dwell time " << bad;

        rig.TouchNextFrame();
        rig.Steps(2);
        EXPECT_EQ(button.Clicks, 1) << "a touch clicks at once, dwell time " << bad;

        // The gaze stays on the button: the dwell counts the default 2 s from the next look.
        rig.Look(90.0f);
        // Looking away ends the focus that the touch clicked under, so the next look starts a
        // dwell that can be counted from zero.
        rig.Steps(3);
        rig.Look(0.0f);
        rig.Steps(2 + 60); // focus found and changed, then 1 s
        EXPECT_EQ(button.Clicks, 1) << "dwell time " << bad;
        // 62 + 70 = 132 frames since looking back, of which 130 count. The default of 2 s takes
        // 120, so exactly one more click has come.
        rig.Steps(70);
        EXPECT_EQ(button.Clicks, 2) << "dwell time " << bad;
    }
}

TEST(PlayerHandler, PlacesTheCursorOnWhatTheGazeHits)
{
    PlayerRig rig;
    rig.AddTarget<LookTarget>("Wall", 4.0f);
    rig.Step();
    // The box's front face is 3.9 in front; the cursor stands half its scale before it.
    const glm::vec3 local = rig.Cursor->Transform().LocalPosition();
    const float scale = rig.Cursor->Transform().LocalScale().x;
    EXPECT_NEAR(local.z, 3.9f - 0.5f * scale, 1e-4f);
    // Both lines together fix the place: z = 3.9 - 0.5 * (0.02 * z), so z = 3.9 / 1.01, about
    // 3.861, with a scale of about 0.077.
    EXPECT_NEAR(scale, 0.2f * local.z / 10.0f, 1e-5f);
    rig.Look(90.0f);
    rig.Step();
    // With nothing hit the cursor goes to its largest distance, 10.
    EXPECT_NEAR(rig.Cursor->Transform().LocalPosition().z, 10.0f, 1e-5f);
}

TEST(PlayerHandler, TheHeadPoseTurnsTheGazeRayAndTheCursorFollows)
{
    PlayerRig rig;
    auto& tracking = Engine::Render::InstallViewServices(rig.World);
    auto pose = std::make_unique<Engine::Render::FixedHeadPose>();
    // Ownership moves to the tracking service in the next line; this pointer is kept to turn the
    // head later and is valid while the service holds the pose.
    auto* poseRef = pose.get();
    tracking.SetProvider(std::move(pose));
    auto& camera = rig.Scene.CreateObject("Camera", rig.Player).AddComponent<Engine::Render::Camera>();
    (void)camera;
    auto& right = rig.AddTarget<LookTarget>("Right", 6.0f, 60.0f);
    (void)right;
    rig.Step();
    // At 60 degrees to the side the target is out of the gaze, so the line that appears after the
    // pose changes can come only from the head turning.
    EXPECT_EQ(*rig.Journal, Lines{});
    poseRef->SetPose({60.0f, 0.0f, 0.0f});
    rig.Step();
    EXPECT_EQ(*rig.Journal, Lines{"Right.GazeOn"});
    const glm::vec3 cursor = rig.Cursor->Transform().Position();
    // The target's front face is at 6 - 0.1 = 5.9. The player stands at the origin, so the length
    // of the cursor's world position is its distance from the eye.
    EXPECT_NEAR(glm::length(cursor), 5.9f - 0.5f * rig.Cursor->Transform().LocalScale().x, 1e-3f);
}

namespace
{
// A screen that maps every pixel to a ray from the origin through (x, y) on the plane z = 1,
// measured from the centre of a 200 x 200 window.
class FlatScreen : public Engine::Ui::IScreenRays
{
public:
    glm::vec2 ScreenSize() const override { return {200, 200}; }
    bool ScreenPointToRay(glm::vec2 pixel, Engine::Physics::Ray& ray) const override
    {
        // Pixel rows count downwards, hence the flipped y. Pixel (200, 100) gives (1, 0, 1), 45
        // degrees to the right; (10, 10) gives (-0.9, 0.9, 1), up and to the left.
        ray = {glm::vec3(0.0f), glm::vec3((pixel.x - 100.0f) / 100.0f, (100.0f - pixel.y) / 100.0f, 1.0f)};
        return true;
    }
};
} // namespace

TEST(PlayerHandler, MouseRaycastSwitchesToThePointersRayOnTheNextFrame)
{
    PlayerRig rig;
    FlatScreen screen;
    rig.World.SetService<Engine::Ui::IScreenRays>(&screen);
    auto& ahead = rig.AddTarget<ClickTarget>("Ahead", 5.0f);
    auto& aside = rig.AddTarget<ClickTarget>("Aside", 5.0f, 45.0f);
    // This ray would hit Aside, but until the mouse ray is switched on the pointer's position
    // plays no part and the gaze cursor stays.
    rig.Next([](Engine::Input::InputState& in) { in.PointerMoved({200, 100}); }); // 45 degrees right
    rig.Step();
    EXPECT_TRUE(rig.Cursor->ActiveSelf());

    rig.Handler->SetMouseRaycast(true);
    rig.Step();
    EXPECT_FALSE(rig.Cursor->ActiveSelf()) << "the gaze cursor hides with the pointer ray";
    rig.TouchNextFrame(); // the touch moves the pointer to (10, 10): nothing there
    rig.Step();
    rig.Next([](Engine::Input::InputState& in) { in.MouseButtonEvent(0, true, {200, 100}); });
    rig.Step();
    EXPECT_EQ(aside.Clicks, 1);
    EXPECT_EQ(ahead.Clicks, 0);

    rig.Handler->SetMouseRaycast(false);
    // The button has to be released before the press below can count as a new one.
    rig.Next([](Engine::Input::InputState& in) { in.MouseButtonEvent(0, false); });
    rig.Step();
    EXPECT_TRUE(rig.Cursor->ActiveSelf());
    // The pointer still lies over Aside at (200, 100), so a click on Ahead proves that the gaze
    // ray is back in use.
    rig.Next([](Engine::Input::InputState& in) { in.MouseButtonEvent(0, true); });
    rig.Step();
    EXPECT_EQ(ahead.Clicks, 1);
}

TEST(PlayerHandler, StartsWithTheMouseRayWhenAuthoredSo)
{
    PlayerRig rig({.MouseRaycast = true});
    EXPECT_TRUE(rig.Cursor->ActiveSelf()) << "enabling shows the cursor before the first frame";
    rig.Step();
    EXPECT_FALSE(rig.Cursor->ActiveSelf());
    EXPECT_EQ(rig.Handler->ActiveRaycaster(), rig.Handler->ScreenRaycaster());
}

TEST(PlayerHandler, DisablingStopsAllWorkAndHidesTheCursor)
{
    PlayerRig rig({.SubmitTime = 0.2f});
    auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
    rig.Handler->SetEnabled(false);
    EXPECT_FALSE(rig.Cursor->ActiveSelf());
    // The touch falls into the disabled time. The count of exactly 1 at the end shows that it is
    // not made up for once the handler is enabled again.
    rig.TouchNextFrame();
    rig.Steps(30);
    EXPECT_EQ(button.Clicks, 0);
    EXPECT_EQ(*rig.Journal, Lines{});
    rig.Handler->SetEnabled(true);
    EXPECT_TRUE(rig.Cursor->ActiveSelf());
    // 30 frames cover the 2 for finding the button and the 12 of the 0.2 s dwell.
    rig.Steps(30);
    EXPECT_EQ(button.Clicks, 1);
}

TEST(PlayerHandler, RegistersItsActionsInOrderWithTheirFlags)
{
    PlayerRig rig;
    const auto& actions = rig.Handler->Dispatcher()->Actions();
    ASSERT_EQ(actions.size(), 4u);
    // The casts check each position in the list, so adding or reordering an action fails here.
    EXPECT_NE(dynamic_cast<Actions::MoveAction*>(actions[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<Actions::RotateAction*>(actions[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<Actions::GazeAction*>(actions[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<Actions::ClickAction*>(actions[3].get()), nullptr);
    const std::vector<std::int32_t> flags = {actions[0]->Flags(), actions[1]->Flags(), actions[2]->Flags(),
                                             actions[3]->Flags()};
    EXPECT_EQ(flags, (std::vector<std::int32_t>{2, 2, 3, 3}));
    // 3 is the bitwise OR of 2, 2, 3 and 3.
    EXPECT_EQ(rig.Handler->Dispatcher()->Flags(), 3);
}

TEST(PlayerHandler, AsksThePlatformForItsFrameRateWhenSetUp)
{
    PlayerRig rig;
    EXPECT_EQ(rig.Display->TargetFrameRate(), 120);
}

TEST(PlayerHandler, InPhoneModeATapClicksThroughTheTappedPointElseWhatTheViewCentreHits)
{
    struct Case
    {
        const char* Name;
        glm::vec2 Tap;
        bool Headset;
        bool TapThroughPoint;
        int AheadClicks, AsideClicks;
    };
    // The first tap maps to the ray at 45 degrees, where Aside stands. The second meets nothing,
    // so the click falls to Ahead in the centre of the view.
    for (const Case& c : {Case{"on the answer aside", {200, 100}, false, true, 0, 1},
                          Case{"on nothing: the view centre", {10, 10}, false, true, 1, 0},
                          Case{"headset: the gaze, wherever the tap", {200, 100}, true, true, 1, 0},
                          Case{"not authored: the view centre", {200, 100}, false, false, 1, 0}})
    {
        PlayerRig rig({.SubmitTime = 10.0f, .TapThroughPoint = c.TapThroughPoint});
        FlatScreen screen;
        Engine::Render::StereoSwitch stereo;
        stereo.SetEnabled(c.Headset);
        // The screen and the switch are set after the rig is built, so the handler has to look
        // them up later than its own setup.
        rig.World.SetService<Engine::Ui::IScreenRays>(&screen);
        rig.World.SetService<Engine::Render::StereoSwitch>(&stereo);
        auto& ahead = rig.AddTarget<ClickTarget>("Ahead", 5.0f);
        auto& aside = rig.AddTarget<ClickTarget>("Aside", 5.0f, 45.0f);
        rig.Step();
        rig.Next([&c](Engine::Input::InputState& in)
                 { in.TouchEvent(1, Engine::Input::TouchPhase::Began, c.Tap); });
        rig.Step();
        rig.Next([&c](Engine::Input::InputState& in)
                 { in.TouchEvent(1, Engine::Input::TouchPhase::Ended, c.Tap); });
        rig.Steps(3);
        EXPECT_EQ(ahead.Clicks, c.AheadClicks) << c.Name;
        EXPECT_EQ(aside.Clicks, c.AsideClicks) << c.Name;
        // Screen and switch are declared after the rig and so are destroyed before it. Taking them
        // out first keeps the world from holding pointers to dead objects during its own teardown.
        rig.World.SetService<Engine::Render::StereoSwitch>(nullptr);
        rig.World.SetService<Engine::Ui::IScreenRays>(nullptr);
    }
}

// A tap on the screen's own UI (the menu's corner button) is that widget's, in either mode:
// it must not also click what the view centre rests on (an answer of an open question).
// A picture on the screen that takes no press lets the tap through to the world.
TEST(PlayerHandler, ATapOnAScreenButtonClicksTheButtonAndNothingInTheWorld)
{
    struct Case
    {
        const char* Name;
        glm::vec2 Tap;
        bool Headset;
        bool Selectable; // the corner widget is a button, not a plain picture
        int AheadClicks, ButtonClicks;
    };
    for (const Case& c : {Case{"phone: on the corner button", {185, 15}, false, true, 0, 1},
                          Case{"headset: on the corner button", {185, 15}, true, true, 0, 1},
                          Case{"phone: beside the corner button", {10, 190}, false, true, 1, 0},
                          Case{"phone: on a picture that takes no press", {185, 15}, false, false, 1, 0}})
    {
        PlayerRig rig({.SubmitTime = 10.0f, .TapThroughPoint = true});
        FlatScreen screen;
        Engine::Render::StereoSwitch stereo;
        stereo.SetEnabled(c.Headset);
        rig.World.SetService<Engine::Ui::IScreenRays>(&screen);
        rig.World.SetService<Engine::Render::StereoSwitch>(&stereo);
        auto& ahead = rig.AddTarget<ClickTarget>("Ahead", 5.0f);
        int buttonClicks = 0;
        {
            Engine::Core::Scene::AwakeBatch batch(rig.Scene);
            auto& canvasObject = rig.Scene.CreateObject("Screen");
            canvasObject.AddComponent<Engine::Ui::RectTransform>();
            canvasObject.AddComponent<Engine::Ui::Canvas>().SetRenderMode(
                Engine::Ui::RenderMode::ScreenOverlay);
            canvasObject.AddComponent<Engine::Ui::EventSystem>();
            auto& corner = rig.Scene.CreateObject("MenuButton", &canvasObject);
            auto& rect = corner.AddComponent<Engine::Ui::RectTransform>();
            // Anchors and pivot at (1, 1) pin the widget to the top right corner. On the 200 x 200
            // screen it covers x 170 to 200 and the top 30 rows, with (185, 15) as its middle.
            rect.SetAnchors(glm::vec2(1.0f), glm::vec2(1.0f));
            rect.SetPivot(glm::vec2(1.0f));
            rect.SetSizeDelta({30, 30});
            // The picture is a raycast target in each case, so the last one shows that being hit
            // is not enough: without a Button on it the tap goes on to the world.
            corner.AddComponent<Engine::Ui::Image>().SetRaycastTarget(true);
            if (c.Selectable)
                corner.AddComponent<Engine::Ui::Button>().OnClick.Subscribe([&buttonClicks]
                                                                            { ++buttonClicks; });
        }
        rig.Step();
        rig.Next([&c](Engine::Input::InputState& in)
                 { in.TouchEvent(1, Engine::Input::TouchPhase::Began, c.Tap); });
        rig.Step();
        rig.Next([&c](Engine::Input::InputState& in)
                 { in.TouchEvent(1, Engine::Input::TouchPhase::Ended, c.Tap); });
        rig.Steps(3);
        EXPECT_EQ(ahead.Clicks, c.AheadClicks) << c.Name;
        EXPECT_EQ(buttonClicks, c.ButtonClicks) << c.Name;
        rig.World.SetService<Engine::Render::StereoSwitch>(nullptr);
        rig.World.SetService<Engine::Ui::IScreenRays>(nullptr);
    }
}

TEST(PlayerHandler, FreshGazeDwellsOnlyOnATargetLookedAtAfterItAppeared)
{
    struct Case
    {
        bool FreshGaze;
        // Clicks made while the gaze stays where the target appeared. Looking away and back must
        // add one to it in both cases.
        int ClicksWhileResting;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}})
    {
        PlayerRig rig({.SubmitTime = 0.5f, .FreshGaze = c.FreshGaze});
        auto& target = rig.AddTarget<ClickTarget>("Answer", 5.0f);
        auto* collider = target.Object().GetComponent<Engine::Physics::BoxCollider>();
        // With the collider off the ray meets nothing, so the gaze already rests on the spot when
        // the target appears 10 frames later.
        collider->SetEnabled(false);
        rig.Steps(10);
        collider->SetEnabled(true); // appears where the gaze rests
        rig.Look(2.0f);             // a resting head still wavers a little
        // 20 + 40 = 60 frames on the target, well over the 32 a dwell of 0.5 s needs. The waver
        // from 2 to -2 degrees must neither restart it nor pass for a fresh look.
        rig.Steps(20);
        rig.Look(-2.0f);
        rig.Steps(40);
        EXPECT_EQ(target.Clicks, c.ClicksWhileResting) << "fresh gaze " << c.FreshGaze;

        rig.Look(90.0f);
        rig.Steps(2);
        rig.Look(0.0f);
        // One frame more than the 32 that finding the target and the dwell take together.
        rig.Steps(33);
        EXPECT_EQ(target.Clicks, c.ClicksWhileResting + 1)
            << "looking away and back dwells; fresh gaze " << c.FreshGaze;
    }
}
