/*
 * Runs GameOverHandler in a world stepped by hand and checks what it shows, when, and what it
 * leaves behind. ScreenRig builds the object tree, wires the handler's fields by name and keeps
 * pointers to the parts. A test then calls ShowScreen, ShowFinishScreen or HideScreen, advances
 * time with Seconds and reads activity, alpha and text straight from those parts. Waits within a
 * test add up, and many end a frame or two on either side of a deadline, so a timer that fires
 * early or late is caught. CountingLoader replaces the content loader and records ReleaseAll
 * calls.
 */
#include "ScreenRig.h"

#include "engine/core/Material.h"
#include "engine/physics/BoxCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "interaction/GazeableButtons.h"
#include "interaction/InteractionComponents.h"
#include "services/IAddressableLoader.h"
#include "timeline/VideoFadeHandler.h"
#include "views/screens/GameOverHandler.h"

#include <memory>
#include <optional>

using namespace ScreenTests;

namespace
{

// Counts what the screen asks of the content loader.
class CountingLoader : public Engine::Core::Component, public Nardel::Addressables::IAddressableLoader
{
public:
    void LoadReference(const std::string&, bool) override {}
    // Shares one event object with VideoLoaded. That works here because nothing in this loader
    // raises either of them; a test that raised one would also reach the subscribers of the other.
    Engine::Core::Event<>& Released() override { return _none; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loaded;
    }
    Engine::Core::Event<>& VideoLoaded() override { return _none; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _failed;
    }
    void ReleaseAsset(const std::string&, bool) override {}
    void UnloadTimelineNode(float) override {}
    void LoadChapterReference(::StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override { ++ReleasedAll; }

    // Public so that tests can check both that the release happened and that it happened once.
    int ReleasedAll = 0;

private:
    Engine::Core::Event<> _none;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>
        _loaded;
    Engine::Core::Event<const std::string&, const std::string&> _failed;
};

// Screen (GameOverHandler, VideoFadeHandler, CountingLoader)
//   Panel (RectTransform)
//     Background (Image)   Title (Text)   Lives (Text)
//     GameOverEmoji, RetryEmoji, Victory1, Victory2 (Image)
struct ScreenRig : WorldRig
{
    // The timers are in seconds and come in the order screen duration, then delay of the lives
    // line. With withButton false, _decisionButton stays unset, which is the case of a screen
    // without a finish button.
    ScreenRig(float gameOverTimer, float lifeCountTimer, bool withButton = false)
    {
        Interaction::RegisterInteractionComponents(Engine::Core::ComponentRegistry::Instance());
        // Stays open until the constructor returns, so every field below is set before the batch
        // closes.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Screen");
        Fade = &root.AddComponent<Timeline::VideoFadeHandler>();
        // VideoMaterial has a default member initializer, so it already exists here although it is
        // declared further down. VideoFade() reads this same material, which is how tests see the
        // effect of the fade.
        Fade->SetVideoMaterial(VideoMaterial);
        Loader = &root.AddComponent<CountingLoader>();
        auto& panel = Scene.CreateObject("Panel", &root);
        Panel = &panel.AddComponent<Engine::Ui::RectTransform>();
        Background = &Scene.CreateObject("Background", &panel).AddComponent<Engine::Ui::Image>();
        Title = &Scene.CreateObject("Title", &panel).AddComponent<Engine::Ui::Text>();
        Lives = &Scene.CreateObject("Lives", &panel).AddComponent<Engine::Ui::Text>();
        auto image = [&](const char* name)
        { return &Scene.CreateObject(name, &panel).AddComponent<Engine::Ui::Image>(); };
        GameOverEmoji = image("GameOverEmoji");
        RetryEmoji = image("RetryEmoji");
        Victory1 = image("Victory1");
        Victory2 = image("Victory2");
        Screen = &root.AddComponent<Views::GameOverHandler>();
        // Fields are looked up by name at run time, so a renamed field shows up as a test failure
        // here, not as a build error. The ASSERT inside SetField leaves only SetField, and
        // construction goes on with that field unset.
        SetField(*Screen, "_gameOverPanel", Ref(*Panel));
        SetField(*Screen, "_livesLeftText", Ref(*Lives));
        SetField(*Screen, "_gameOverText", Ref(*Title));
        SetField(*Screen, "_videoFadeHandler", Ref(*Fade));
        SetField(*Screen, "_graphics", Engine::Core::ValueList{Ref(*Title), Ref(*Lives)});
        // Kept out of _graphics because its target differs: the background stops at alpha 0.15
        // while the title goes to 1.
        SetField(*Screen, "_backgroundPanel", Ref(*Background));
        SetField(*Screen, "_gameOverImage", Ref(*GameOverEmoji));
        SetField(*Screen, "_livesLeftImage", Ref(*RetryEmoji));
        SetField(*Screen, "_victoryImages", Engine::Core::ValueList{Ref(*Victory1), Ref(*Victory2)});
        SetField(*Screen, "_addressableAsyncLoader", Ref(*Loader));
        if (withButton)
        {
            auto& object = Scene.CreateObject("FinishButton", &panel);
            auto& rect = object.AddComponent<Engine::Ui::RectTransform>();
            Collider = &object.AddComponent<Engine::Physics::BoxCollider>();
            UiButton = &object.AddComponent<Engine::Ui::Button>();
            Gazeable = &object.AddComponent<Interaction::GazeableUiButton>();
            SetField(*Gazeable, "_button", Ref(*UiButton));
            SetField(*Gazeable, "_mainRectTransform", Ref(rect));
            SetField(*Gazeable, "_boxCollider", Ref(*Collider));
            SetField(*Screen, "_decisionButton", Ref(*Gazeable));
        }
        SetField(*Screen, "_gameOverTimer", gameOverTimer);
        SetField(*Screen, "_lifeCountTimer", lifeCountTimer);
    }

    bool PanelOn() const { return Panel->Object().ActiveSelf(); }
    // Reads the line's own switch and ignores its parents, so it can be true while the panel is
    // off. The tests of the late lives line and of the victory screen depend on that.
    bool LinesOn() const { return Lives->Object().ActiveSelf(); }
    // 0 is the video fully visible, 1 is black.
    float VideoFade() const { return VideoMaterial->GetFloat("_Fade"); }

    std::shared_ptr<Engine::Core::Material> VideoMaterial = std::make_shared<Engine::Core::Material>("Video");
    Timeline::VideoFadeHandler* Fade = nullptr;
    CountingLoader* Loader = nullptr;
    Engine::Ui::RectTransform* Panel = nullptr;
    Engine::Ui::Image* Background = nullptr;
    Engine::Ui::Text* Title = nullptr;
    Engine::Ui::Text* Lives = nullptr;
    Engine::Ui::Image* GameOverEmoji = nullptr;
    Engine::Ui::Image* RetryEmoji = nullptr;
    Engine::Ui::Image* Victory1 = nullptr;
    Engine::Ui::Image* Victory2 = nullptr;
    Views::GameOverHandler* Screen = nullptr;
    // This and the next two stay null unless the rig was built with withButton.
    Engine::Physics::BoxCollider* Collider = nullptr;
    Engine::Ui::Button* UiButton = nullptr;
    Interaction::GazeableUiButton* Gazeable = nullptr;
};

TEST(GameOverHandler, StartsPresentButTransparentWithItsEmojisOff)
{
    // No step follows, so these checks see the state that construction alone leaves.
    ScreenRig r(5.0f, 2.0f);
    EXPECT_TRUE(r.PanelOn());
    EXPECT_FLOAT_EQ(r.Background->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.Title->Alpha(), 0.0f);
    for (auto* emoji : {r.GameOverEmoji, r.RetryEmoji, r.Victory1, r.Victory2})
    {
        EXPECT_FALSE(emoji->Object().ActiveSelf());
        // Only alpha is zero; the colour stays white, so a later fade has to change nothing but
        // alpha.
        EXPECT_EQ(emoji->Color(), (Engine::Core::Color{1, 1, 1, 0}));
    }
}

struct ShowCase
{
    // Becomes the last part of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* Name;
    int LivesLeft;
    std::string Title;
    bool GameOverEmoji; // else the retry emoji
    std::string LivesLine;
};

class GameOverShowScreen : public ::testing::TestWithParam<ShowCase>
{
};

// Time since ShowScreen with timers 5 and 2: 0.5 s plus a frame (fade-in done), 2 s minus a frame
// (line still off), 2 s plus a frame (line on), 5 s minus a frame (panel still on), 5.5 s plus two
// frames (hidden). Changing one wait shifts all the later ones.
TEST_P(GameOverShowScreen, TitleAndEmojiAtOnceLivesLineAfterItsTimerThenHides)
{
    const ShowCase& c = GetParam();
    ScreenRig r(5.0f, 2.0f);
    // Created before ShowScreen because the title is logged during that call.
    Engine::Core::ScopedLogCapture log;
    r.Screen->ShowScreen(c.LivesLeft);
    Engine::Ui::Image* shown = c.GameOverEmoji ? r.GameOverEmoji : r.RetryEmoji;
    Engine::Ui::Image* other = c.GameOverEmoji ? r.RetryEmoji : r.GameOverEmoji;
    EXPECT_TRUE(r.PanelOn());
    // The line is switched off by the call itself, before any step.
    EXPECT_FALSE(r.LinesOn());
    EXPECT_EQ(r.Title->String(), c.Title);
    EXPECT_TRUE(shown->Object().ActiveSelf());
    EXPECT_FALSE(other->Object().ActiveSelf());
    EXPECT_TRUE(log.Contains("GameOverHandler: shows \"" + c.Title + "\""));

    r.Seconds(0.5 + Frame);
    EXPECT_FLOAT_EQ(r.Background->Alpha(), 0.15f);
    EXPECT_FLOAT_EQ(r.Title->Alpha(), 1.0f);
    r.Seconds(2.0 - 0.5 - 2 * Frame);
    EXPECT_FALSE(r.LinesOn()) << "the lives line waits for LifeCountTimer";
    EXPECT_EQ(r.Loader->ReleasedAll, 0);
    r.Seconds(2 * Frame);
    EXPECT_TRUE(r.LinesOn());
    EXPECT_EQ(r.Lives->String(), c.LivesLine);
    EXPECT_EQ(r.Loader->ReleasedAll, 1) << "the lives line releases what the loader holds";
    EXPECT_FLOAT_EQ(shown->Alpha(), 1.0f);

    r.Seconds(3.0 - 2 * Frame);
    EXPECT_TRUE(r.PanelOn()) << "shown until GameOverTimer";
    EXPECT_FLOAT_EQ(r.VideoFade(), 0.0f);
    // Crosses the 5 s deadline and then leaves half a second for the fade-out, with two frames to
    // spare.
    r.Seconds(0.5 + 3 * Frame);
    EXPECT_FALSE(r.PanelOn());
    EXPECT_FLOAT_EQ(r.Title->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.VideoFade(), 1.0f) << "the video fades to black as the screen hides";
    // The emoji must be both switched off and back at alpha 0, or the next showing would start
    // with it already visible.
    EXPECT_FALSE(shown->Object().ActiveSelf());
    EXPECT_FLOAT_EQ(shown->Alpha(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(GameOverHandler, GameOverShowScreen,
                         ::testing::Values(ShowCase{"TwoLivesLeft", 2, "TRY HARDER!", false, "lives left: 2"},
                                           ShowCase{"NoLifeLeft", 0, "GAME OVER", true, "lives left: 0"},
                                           // Treated as none left for the title, printed as it came.
                                           ShowCase{"ANegativeCount", -1, "GAME OVER", true,
                                                    "lives left: -1"}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(GameOverHandler, ALifeCountTimerLongerThanTheScreenSwitchesTheLineOnAfterTheScreenHid)
{
    ScreenRig r(2.0f, 3.0f);
    r.Screen->ShowScreen(1);
    // 2 s until the screen begins to hide, half a second of fading and two frames of margin: about
    // 2.53 s, still short of the line's 3 s.
    r.Seconds(2.5 + 2 * Frame);
    EXPECT_FALSE(r.PanelOn()) << "hidden after GameOverTimer";
    EXPECT_FALSE(r.LinesOn());
    // Reaches about 3.03 s, just past the lives timer. Hiding therefore does not cancel the
    // pending line.
    r.Seconds(0.5);
    EXPECT_TRUE(r.LinesOn()) << "the line still comes, on the hidden panel";
    EXPECT_EQ(r.Lives->String(), "lives left: 1");
    EXPECT_FALSE(r.PanelOn());
}

TEST(GameOverHandler, HideScreenOnAScreenNotShownFadesTheVideoToBlackAndLeavesThePanelOff)
{
    ScreenRig r(5.0f, 2.0f);
    // The panel starts switched on though transparent, so this call really has something to switch
    // off.
    r.Screen->HideScreen();
    r.Seconds(0.5 + 2 * Frame);
    EXPECT_FALSE(r.PanelOn());
    EXPECT_FLOAT_EQ(r.VideoFade(), 1.0f);
    // Hiding alone releases nothing; in the timed test above the release comes with the lives
    // line.
    EXPECT_EQ(r.Loader->ReleasedAll, 0);
}

TEST(GameOverHandler, AfterHidingTheNextScreenFadesItsEmojiInFromNothing)
{
    ScreenRig r(3.0f, 0.5f);
    r.Screen->ShowScreen(2);
    r.Seconds(3.5 + 2 * Frame);
    // A precondition: if the first showing had not ended, the low alpha checked below would say
    // nothing about a fresh fade.
    ASSERT_FALSE(r.RetryEmoji->Object().ActiveSelf());
    r.Screen->ShowScreen(2);
    // One frame is enough to tell a restart from a leftover: an alpha kept from the first showing
    // would be 1 here, well above 0.05.
    r.Seconds(Frame);
    EXPECT_LT(r.RetryEmoji->Alpha(), 0.05f) << "ease-in exponential from 0";
    r.Seconds(1.0);
    EXPECT_FLOAT_EQ(r.RetryEmoji->Alpha(), 1.0f);
}

TEST(GameOverHandler, TheVictoryScreenStaysWithItsMessageAndEmojis)
{
    ScreenRig r(2.0f, 1.0f);
    // The panel is on after construction, so it is hidden first; otherwise the later checks could
    // not show that the victory screen switches it on.
    r.Screen->HideScreen();
    r.Seconds(1.0);
    ASSERT_FALSE(r.PanelOn());
    r.Screen->ShowFinishScreen();
    EXPECT_EQ(r.Title->String(), "VICTORY");
    EXPECT_EQ(r.Lives->String(), "Hra je úspešne ukončená");
    // Unlike on a game-over screen, the line is on at once, with no wait for the lives timer of 1
    // s.
    EXPECT_TRUE(r.LinesOn());
    EXPECT_FALSE(r.PanelOn()) << "switched on when the background has faded in";
    r.Seconds(0.5 + 2 * Frame);
    EXPECT_TRUE(r.PanelOn());
    r.Seconds(0.5);
    for (auto* emoji : {r.Victory1, r.Victory2})
    {
        EXPECT_TRUE(emoji->Object().ActiveSelf());
        EXPECT_FLOAT_EQ(emoji->Alpha(), 1.0f);
    }
    EXPECT_FALSE(r.GameOverEmoji->Object().ActiveSelf());
    // Five times the 2 s screen timer, so a hide left scheduled by that timer would have happened
    // by now.
    r.Seconds(10.0);
    EXPECT_TRUE(r.PanelOn()) << "nothing hides the victory screen but its button";
    EXPECT_EQ(r.Loader->ReleasedAll, 0);
}

// What the driver holds on to: the button's click, and its gaze control switched on by the
// victory screen and off by the driver.
TEST(GameOverHandler, TheVictoryButtonIsOfferedToTheDriverWithItsClickAndGazeControl)
{
    ScreenRig none(2.0f, 1.0f);
    EXPECT_EQ(none.Screen->DecisionButton(), nullptr) << "no button authored";

    ScreenRig r(2.0f, 1.0f, /*withButton=*/true);
    GameManagers::IFinishButton* button = r.Screen->DecisionButton();
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    button->Clicked().Subscribe([&] { ++clicks; });
    EXPECT_FALSE(r.Collider->Enabled()) << "hidden until the victory screen";
    r.Screen->ShowFinishScreen();
    EXPECT_TRUE(r.Collider->Enabled());
    // Raises the click through the gaze control, while the subscription above was made through the
    // interface the driver gets. The count shows that both lead to the same event.
    r.Gazeable->OnClick();
    EXPECT_EQ(clicks, 1);
    // A click switches the collider off, as the story map test below shows. It is switched on
    // again here so that the check after DisableButton can only pass through DisableButton.
    r.Gazeable->EnableButton();
    button->DisableButton();
    EXPECT_FALSE(r.Collider->Enabled());
}

// The victory screen's second button, to the story map: usable exactly while the victory
// screen is shown, also after it was clicked once (the map's back button returns to it).
TEST(GameOverHandler, TheStoryMapButtonIsUsableWhileTheVictoryScreenIsShown)
{
    ScreenRig r(2.0f, 1.0f);
    // Held in an optional so that it can be closed in mid-test. The rig's own batch ended with its
    // constructor, so this button needs a new one to have its fields set before the batch closes.
    std::optional<Engine::Core::Scene::AwakeBatch> batch(std::in_place, r.Scene);
    auto& object = r.Scene.CreateObject("StoryMapButton", &r.Panel->Object());
    auto& rect = object.AddComponent<Engine::Ui::RectTransform>();
    auto& collider = object.AddComponent<Engine::Physics::BoxCollider>();
    auto& button = object.AddComponent<Engine::Ui::Button>();
    auto& gaze = object.AddComponent<Interaction::GazeableUiButton>();
    SetField(gaze, "_button", Ref(button));
    SetField(gaze, "_mainRectTransform", Ref(rect));
    SetField(gaze, "_boxCollider", Ref(collider));
    SetField(*r.Screen, "_storyMapButton", Ref(gaze));
    // Must come before the step, which is to run with the button fully wired.
    batch.reset();
    r.World.Step();
    EXPECT_FALSE(collider.Enabled()) << "hidden until the victory screen";
    // From here on no frame is stepped, so each check requires the collider to change within the
    // call itself, not when a fade ends.
    r.Screen->ShowScreen(2);
    EXPECT_FALSE(collider.Enabled()) << "not on a game-over screen";
    r.Screen->ShowFinishScreen();
    EXPECT_TRUE(collider.Enabled());
    gaze.OnClick();
    EXPECT_FALSE(collider.Enabled());
    // Shown again without hiding in between, as on a return from the map: the call must re-enable
    // a button that its own click had disabled.
    r.Screen->ShowFinishScreen();
    EXPECT_TRUE(collider.Enabled());
    r.Screen->HideScreen();
    EXPECT_FALSE(collider.Enabled());
}

} // namespace
