/*
 * Checks two overlays: an info panel that shows text with an optional emoji and hides after a
 * delay, and a pair of floor plans that are switched off while hidden. Each rig creates its
 * objects in one awake batch and hands them to the handler. Tests then start shows and hides, step
 * the world past the fade times, and compare alphas, active states and sound times. Much of the
 * interest lies in calls that overlap, such as a show during a hide.
 */
#include "OverlayRig.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "views/overlays/FloorPlanViewHandler.h"
#include "views/overlays/InfoPanelHandler.h"

using OverlayTests::ExpectTimes;
using OverlayTests::OverlayWorld;
using OverlayTests::Rises;
using Views::FloorPlanViewHandler;
using Views::InfoPanelHandler;

namespace
{

// Panel (InfoPanelHandler, AudioSource)
//   Glow, Background, UpperAccent (Image), Text, ScalingText (Text), Emoji (Image)
struct PanelRig : OverlayWorld
{
    PanelRig()
    {
        // The panel wakes when the constructor ends, after SetParts has given it its graphics.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Panel");
        auto image = [&](const char* name)
        { return &Scene.CreateObject(name, &root).AddComponent<Engine::Ui::Image>(); };
        auto text = [&](const char* name)
        { return &Scene.CreateObject(name, &root).AddComponent<Engine::Ui::Text>(); };
        Glow = image("Glow");
        Background = image("Background");
        Accent = image("UpperAccent");
        Main = text("Text");
        Scaling = text("ScalingText");
        Emoji = image("Emoji");
        Sound = &SoundOn(root);
        Panel = &root.AddComponent<InfoPanelHandler>();
        // The parts are given by position, and several share a type: swapping Scaling with Main,
        // or two of the images, would still compile but fade the wrong graphic.
        Panel->SetParts({Scaling, Main, Emoji, Background, Accent, Glow, Sound});
        Resolver.Add("sprites/happy");
    }
    // What a scene's info cue does with one entry.
    void ShowEntry(const std::string& text, float timer, const std::string& emoji = {})
    {
        // Text and emoji are set before the show, which depends on whether the entry has an emoji.
        Panel->SetText(text);
        Panel->SetEmoji({emoji});
        Panel->ShowPanel(true);
        // Returns at once and hides the panel later, `timer` seconds from this call. A later entry
        // does not cancel it.
        Panel->HidePanel(timer);
    }

    Engine::Ui::Image *Glow, *Background, *Accent, *Emoji;
    Engine::Ui::Text *Main, *Scaling;
    Engine::Media::AudioSource* Sound;
    InfoPanelHandler* Panel;
};

// Background, accent and glow share one alpha. The scaling text is left out because it does not
// take part in the fades.
void ExpectPanel(const PanelRig& r, float panel, float text, float emoji, const char* what)
{
    EXPECT_NEAR(r.Background->Alpha(), panel, 1e-3f) << what;
    EXPECT_NEAR(r.Accent->Alpha(), panel, 1e-3f) << what;
    EXPECT_NEAR(r.Glow->Alpha(), panel, 1e-3f) << what;
    EXPECT_NEAR(r.Main->Alpha(), text, 1e-3f) << what;
    EXPECT_NEAR(r.Emoji->Alpha(), emoji, 1e-3f) << what;
}

} // namespace

TEST(InfoPanelHandler, ShowsTextPanelAndEmojiOnlyWhenTheEntryHasOne)
{
    struct Case
    {
        const char* Emoji;
        float ShownEmojiAlpha;
        const char* What;
    } cases[] = {
        {"sprites/happy", 0.8f, "with an emoji"},
        {"", 0.0f, "without an emoji the emoji image stays transparent"},
    };
    for (const Case& c : cases)
    {
        PanelRig r;
        r.World.Step();
        ExpectPanel(r, 0.0f, 0.0f, 0.0f, "transparent once created");
        r.ShowEntry("Hypotéka 180 000 €", 3.0f, c.Emoji);
        EXPECT_EQ(r.Main->String(), "Hypotéka 180 000 €");
        EXPECT_EQ(r.Scaling->String(), "Hypotéka 180 000 €") << "the never-faded copy gets the text too";
        // The show plays its sound with or without an emoji.
        ASSERT_EQ(r.Audio.Plays.size(), 1u) << c.What;
        r.Until(r.Now() + 0.55);
        // By 0.55 s the fade-in is over and the hide at 3 s is still far off, so these are the
        // resting alphas: 0.5 for the panel, 0.75 for the text, 0.8 for an emoji.
        ExpectPanel(r, 0.5f, 0.75f, c.ShownEmojiAlpha, c.What);
        EXPECT_NEAR(r.Scaling->Alpha(), 1.0f, 1e-4f) << "never faded";
    }
}

TEST(InfoPanelHandler, EachPendingHideRunsOnItsOwnDelay)
{
    PanelRig r;
    r.Until(1.0);
    // Times below count from here: shows at 0 and 1 s, so the hides are due at 3 and 4 s.
    const double start = r.Now();
    r.ShowEntry("prvý", 3.0f);
    r.Until(start + 1.0);
    r.ShowEntry("druhý", 3.0f, "sprites/happy");
    // The first hide (3 s after the first show) takes the panel down with the second text on it.
    auto hides = Rises(r, start + 3.51, [&] { return r.Main->Alpha() < 0.75f - 1e-3f; });
    // The text rests at 0.75, so dropping just below that marks the moment the hide begins.
    ExpectTimes(hides, {start + 3.0}, "hides 3 s after the first show");
    EXPECT_EQ(r.Main->String(), "druhý");
    EXPECT_NEAR(r.Main->Alpha(), 0.0f, 1e-3f) << "the hide takes 0.5 s";
    EXPECT_NEAR(r.Emoji->Alpha(), 0.0f, 1e-3f);
    // Shown again by hand as the first hide ends: the second entry's hide still comes, 3 s
    // after its own show, and turns the text back down from there.
    r.Panel->ShowPanel(true);
    double peakTime = r.Now();
    // The text rises again from 3.5 s until the second hide turns it round, so the time of its
    // highest alpha tells when that hide began.
    float peak = r.Main->Alpha();
    // Runs 0.6 s past the second hide's start, enough for its 0.5 s fade to finish.
    while (r.Now() < start + 4.6)
    {
        r.World.Step();
        if (r.Main->Alpha() > peak)
            peak = r.Main->Alpha(), peakTime = r.Now();
    }
    EXPECT_NEAR(peakTime, start + 4.0, 0.021) << "the second hide starts at 4 s";
    EXPECT_NEAR(r.Main->Alpha(), 0.0f, 1e-3f) << "and has hidden the panel 0.5 s later";
}

namespace
{

// Plans (FloorPlanViewHandler)
//   Left (RectTransform-less object): Picture (Image, alpha 0.9), Frame (Image "highlight", alpha 1)
//   Right: Picture (Image, alpha 0.6) unless left out
struct PlansRig : OverlayWorld
{
    explicit PlansRig(bool withRightPlan = true)
    {
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Plans");
        Left = &Scene.CreateObject("Left", &root);
        Left->AddComponent<Engine::Ui::Canvas>(); // a component the handler names the plan by
        LeftPicture = &Scene.CreateObject("Picture", Left).AddComponent<Engine::Ui::Image>();
        // Set before the handler wakes, so 0.9 is what it records as this picture's own alpha and
        // later fades back to.
        LeftPicture->SetAlpha(0.9f);
        Highlight = &Scene.CreateObject("Frame", Left).AddComponent<Engine::Ui::Image>();
        Highlight->SetColor(Engine::Core::Color(1.0f, 1.0f, 1.0f, 0.3f));
        Right = &Scene.CreateObject("Right", &root);
        Right->AddComponent<Engine::Ui::Canvas>();
        // Leaving the picture out keeps the right plan itself but gives it an empty list of
        // graphics.
        if (withRightPlan)
        {
            RightPicture = &Scene.CreateObject("Picture", Right).AddComponent<Engine::Ui::Image>();
            RightPicture->SetAlpha(0.6f);
        }
        Plans = &root.AddComponent<FloorPlanViewHandler>();
        // The target differs from the frame's starting colour in all four channels, so a channel
        // left out of the tween would show up.
        Plans->SetPlans(Left, Right, Highlight, Engine::Core::Color(0.2f, 0.8f, 0.3f, 1.0f));
    }

    Engine::Core::GameObject *Left, *Right;
    // RightPicture needs its null default because the constructor sets it only when the right plan
    // has a picture.
    Engine::Ui::Image *LeftPicture, *Highlight, *RightPicture = nullptr;
    FloorPlanViewHandler* Plans;
};

} // namespace

TEST(FloorPlanViewHandler, StartsHiddenShowsToEachGraphicsOwnAlphaAndDeactivatesWhenHidden)
{
    PlansRig r;
    r.World.Step();
    EXPECT_FALSE(r.Left->ActiveSelf());
    EXPECT_FALSE(r.Right->ActiveSelf());
    EXPECT_FLOAT_EQ(r.LeftPicture->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.RightPicture->Alpha(), 0.0f);
    // The left plan has its picture and the highlight frame; the canvas on the plan object is not
    // counted as a graphic.
    ASSERT_EQ(r.Plans->LeftFloorPlanGraphics().size(), 2u) << "every graphic under the left plan";
    ASSERT_EQ(r.Plans->RightFloorPlanGraphics().size(), 1u);

    r.Plans->ShowFloorPlans(2.0f);
    EXPECT_TRUE(r.Left->ActiveSelf());
    EXPECT_TRUE(r.Right->ActiveSelf());
    r.Until(r.Now() + 2.05);
    EXPECT_NEAR(r.LeftPicture->Alpha(), 0.9f, 1e-4f);
    EXPECT_NEAR(r.RightPicture->Alpha(), 0.6f, 1e-4f);
    // The highlight is an ordinary graphic of the left plan here, and a show takes it to its own
    // 0.3.
    EXPECT_NEAR(r.Highlight->Alpha(), 0.3f, 1e-4f);

    r.Plans->HideFloorPlans(0.5f);
    r.Until(r.Now() + 0.45);
    EXPECT_TRUE(r.Right->ActiveSelf()) << "active while fading out";
    r.Until(r.Now() + 0.1);
    // Both plans are switched off together when the right plan's fade ends, so the left one
    // depends on the right one having graphics.
    EXPECT_FALSE(r.Left->ActiveSelf()) << "the right plan's fade has completed";
    EXPECT_FALSE(r.Right->ActiveSelf());
    EXPECT_FLOAT_EQ(r.LeftPicture->Alpha(), 0.0f);
}

TEST(FloorPlanViewHandler, WithoutRightPlanGraphicsTheyFadeOutButStayActive)
{
    PlansRig r(false);
    r.Plans->ShowFloorPlans(0.5f);
    r.Until(1.0);
    r.Plans->HideFloorPlans(0.5f);
    // The fade ended at 1.5 s, so there has been ample time for a switch-off. With no right
    // graphics there is no fade whose end could trigger it, and both plans stay active though
    // transparent.
    r.Until(3.0);
    EXPECT_FLOAT_EQ(r.LeftPicture->Alpha(), 0.0f);
    EXPECT_TRUE(r.Left->ActiveSelf());
    EXPECT_TRUE(r.Right->ActiveSelf());
}

TEST(FloorPlanViewHandler, AShowDuringAHideIsNotUndoneWhenTheHideWouldHaveEnded)
{
    PlansRig r;
    r.Plans->ShowFloorPlans(0.5f);
    r.Until(1.0);
    r.Plans->HideFloorPlans(2.0f);
    r.Until(1.5);
    // The hide begun at 1 s would end at 3 s and switch the plans off. This show finishes at 2 s
    // and must also cancel that ending; the check at 4 s comes after both.
    r.Plans->ShowFloorPlans(0.5f);
    r.Until(4.0);
    EXPECT_TRUE(r.Right->ActiveSelf());
    EXPECT_NEAR(r.RightPicture->Alpha(), 0.6f, 1e-4f);
}

TEST(FloorPlanViewHandler, TheHighlightTweensToItsColourAndStaysThroughAShow)
{
    PlansRig r;
    r.Plans->ShowFloorPlans(2.0f);
    // The 2 s show is over before the highlight starts, so the two do not compete for the frame's
    // alpha.
    r.Until(2.1);
    r.Plans->HighlightFloorPlan(0.5f);
    r.Until(2.35);
    // Halfway through the 0.5 s tween green is still between its starting 1.0 and the target 0.8;
    // a jump to the target would fail here.
    EXPECT_GT(r.Highlight->Color().G, 0.8f + 1e-3f) << "on its way";
    r.Until(2.65);
    const Engine::Core::Color lit = r.Highlight->Color();
    EXPECT_NEAR(lit.R, 0.2f, 1e-4f);
    EXPECT_NEAR(lit.G, 0.8f, 1e-4f);
    EXPECT_NEAR(lit.A, 1.0f, 1e-4f) << "all four channels";
    // The show moves only the frame's alpha, from the highlight's 1.0 back to 0.3 by 3.15 s, and
    // leaves the tweened colour alone.
    r.Plans->ShowFloorPlans(0.5f);
    r.Until(3.5);
    EXPECT_NEAR(r.Highlight->Color().G, 0.8f, 1e-4f) << "showing again keeps the colour";
    EXPECT_NEAR(r.Highlight->Alpha(), 0.3f, 1e-4f) << "the show fades the frame back to its recorded alpha";
}
