/*
 * Drives gazeable buttons, the dwell timer and a plain gazeable frame by frame, and checks their
 * colours, alphas, colliders, clicks and registered fields. ButtonRig builds an answer button
 * inside an awake batch, writes its fields by name, and lets it awake when the batch closes at the
 * end of the constructor. A test then turns the player's eye or queues a touch and steps the rig;
 * the gaze and the touch take effect during a step, so their results are read afterwards. Step
 * counts stand for time at 60 frames per second: 30 steps are half a second.
 */
#include "PlayerRig.h"
#include "engine/media/AudioSource.h"
#include "engine/media/MediaComponents.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "services/MediaAssetResolver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace InteractionTests;
using Engine::Core::Color;
using Interaction::GazeableUiButton;

namespace
{

// These three colours differ from one another by far more than SameRgb's tolerance in at least one
// channel, so a check cannot take one for another.
const Color MainColor{0.2f, 0.2f, 0.2f, 1.0f};
const Color GazedColor{0.9f, 0.9f, 0.2f, 1.0f};
const Color SelectedColor{0.1f, 0.8f, 0.1f, 1.0f};

// Alpha is left out on purpose: fades drive it separately from the colour change, so a button
// halfway through a fade can still be compared by colour.
bool SameRgb(const Color& a, const Color& b, float tolerance = 1e-4f)
{
    return std::abs(a.R - b.R) < tolerance && std::abs(a.G - b.G) < tolerance &&
           std::abs(a.B - b.B) < tolerance;
}

struct ButtonOptions
{
    // These three defaults equal the component's own registered defaults, which the registration
    // test at the end checks. The rig writes them to the button in either case.
    bool HideOnStart = true;
    bool DisabledOnClick = true;
    bool ClickableDuringPause = false;
    float SubmitTime = 10.0f;   // long: these tests click by touch unless they say otherwise
    std::string AudioClip = ""; // the authored "_audioClip" reference; empty: none
    Timeline::IMediaAssetResolver* Resolver = nullptr; // installed before the button awakes
};

// A gazeable answer button 5 units in front of the player's eye:
//   Answer (RectTransform 200 x 50, scale 0.005, BoxCollider, Button, GazeableUiButton, AudioSource)
//     Main (RectTransform, Image alpha 0.4)       _mainRectTransform, _animationRectTransform
//       Face (Image alpha 1)                     changeable with Main
//       Caption (Text)                           _mainText
//       Label (Text alpha 0.8)                   _visibleText
//       Decor (Image alpha 0.7, inactive)        not faded
//     Tick (RectTransform)                       _checkboxRectTransform
struct ButtonRig
{
    // SubmitTime goes to the player rig, which is built first; the other options end up in the
    // button's fields or in the world's services.
    explicit ButtonRig(ButtonOptions options = {}) : Rig({.SubmitTime = options.SubmitTime})
    {
        Engine::Ui::RegisterUiComponents(Engine::Core::ComponentRegistry::Instance());
        Engine::Media::RegisterMediaComponents(Engine::Core::ComponentRegistry::Instance());
        if (options.Resolver)
            Rig.World.SetService<Timeline::IMediaAssetResolver>(options.Resolver);
        auto& scene = Rig.Scene;
        // The batch holds back awaking until it goes out of scope at the end of this constructor.
        // Without it the button would awake inside AddComponent, before its references, colours
        // and flags are set.
        Engine::Core::Scene::AwakeBatch batch(scene);
        Root = &scene.CreateObject("Answer");
        Root->Transform().SetPosition({0, 0, 5});
        Root->Transform().SetLocalScale(glm::vec3(0.005f));
        Rect = &Root->AddComponent<Engine::Ui::RectTransform>();
        Rect->SetSizeDelta({200, 50});
        Collider = &Root->AddComponent<Engine::Physics::BoxCollider>();
        UiButton = &Root->AddComponent<Engine::Ui::Button>();
        Audio = &Root->AddComponent<Engine::Media::AudioSource>();
        // Both audio flags start out true so that the first test can see the button turn them off.
        Audio->SetLoop(true);
        Audio->SetPlayOnAwake(true);

        auto& main = scene.CreateObject("Main", Root);
        MainRect = &main.AddComponent<Engine::Ui::RectTransform>();
        MainImage = &main.AddComponent<Engine::Ui::Image>();
        // The graphics get different alphas (0.4, 1, 0.8) so that a fade which returned them to
        // one common value, instead of each to its own, would fail.
        MainImage->SetColor(MainColor.WithAlpha(0.4f));
        Face = &scene.CreateObject("Face", &main).AddComponent<Engine::Ui::Image>();
        Caption = &scene.CreateObject("Caption", &main).AddComponent<Engine::Ui::Text>();
        Label = &scene.CreateObject("Label", &main).AddComponent<Engine::Ui::Text>();
        Label->SetAlpha(0.8f);
        auto& decor = scene.CreateObject("Decor", &main);
        Decor = &decor.AddComponent<Engine::Ui::Image>();
        Decor->SetAlpha(0.7f);
        // It is switched off before the batch ends, so the button finds it inactive when it awakes
        // and gathers 4 graphics to fade, not 5.
        decor.SetActive(false);
        Tick = &scene.CreateObject("Tick", Root).AddComponent<Engine::Ui::RectTransform>();

        Button = &Root->AddComponent<GazeableUiButton>();
        SetField(*Button, "_button", Ref(*UiButton));
        SetField(*Button, "_mainRectTransform", Ref(*MainRect));
        // The same rectangle serves as main and animation target, so the click punch, SetRotation
        // and SetVisibility can be observed on MainRect.
        SetField(*Button, "_animationRectTransform", Ref(*MainRect));
        SetField(*Button, "_mainText", Ref(*Caption));
        SetField(*Button, "_visibleText", Ref(*Label));
        SetField(*Button, "_checkboxRectTransform", Ref(*Tick));
        SetField(*Button, "_boxCollider", Ref(*Collider));
        SetField(*Button, "_audioSource", Ref(*Audio));
        // Main and Face take the state colours together, so a test may read the colour from either
        // of them.
        SetField(*Button, "_changeableImages", Engine::Core::ValueList{Ref(*MainImage), Ref(*Face)});
        SetField(*Button, "_mainColor", Engine::Core::FieldTraits<Color>::To(MainColor));
        SetField(*Button, "_gazedColor", Engine::Core::FieldTraits<Color>::To(GazedColor));
        SetField(*Button, "_selectedColor", Engine::Core::FieldTraits<Color>::To(SelectedColor));
        SetField(*Button, "_hideOnStart", options.HideOnStart);
        SetField(*Button, "_disabledOnClick", options.DisabledOnClick);
        SetField(*Button, "_clickableDuringPause", options.ClickableDuringPause);
        if (!options.AudioClip.empty())
            SetField(*Button, "_audioClip", Engine::Core::Value(Engine::Core::AssetRef{options.AudioClip}));
        // The handler captures this, so a rig has to stay where it was built: in a copy, clicks
        // would still be counted on the first object.
        UiButton->OnClick.Subscribe([this] { ++Clicks; });
    }

    // Queues a touch and runs the frame that handles it, so Clicks is up to date on return. The
    // ray must already have found the button in an earlier step.
    void Touch()
    {
        Rig.TouchNextFrame();
        Rig.Step();
    }

    // Declared first, so it exists before the constructor body uses it. The pointers below are
    // borrowed from objects made in its scene and are not deleted here.
    PlayerRig Rig;
    Engine::Core::GameObject* Root = nullptr;
    Engine::Ui::RectTransform* Rect = nullptr;
    Engine::Physics::BoxCollider* Collider = nullptr;
    Engine::Ui::Button* UiButton = nullptr;
    Engine::Media::AudioSource* Audio = nullptr;
    Engine::Ui::RectTransform* MainRect = nullptr;
    Engine::Ui::Image* MainImage = nullptr;
    Engine::Ui::Image* Face = nullptr;
    Engine::Ui::Text* Caption = nullptr;
    Engine::Ui::Text* Label = nullptr;
    Engine::Ui::Image* Decor = nullptr;
    Engine::Ui::RectTransform* Tick = nullptr;
    GazeableUiButton* Button = nullptr;
    int Clicks = 0;
};

} // namespace

TEST(GazeableUiButton, StartsHiddenAndShowReturnsEachGraphicToItsRecordedAlpha)
{
    ButtonRig b;
    // Read before any step: hiding happens while the button awakes, so it is never visible or hit
    // by the ray for a first frame.
    EXPECT_FALSE(b.Collider->Enabled());
    // The inactive decoration is not one of the faded graphics.
    EXPECT_EQ(b.Button->FadeableElements().size(), 4u);
    for (auto* g : std::vector<Engine::Ui::Graphic*>{b.MainImage, b.Face, b.Caption, b.Label})
        EXPECT_FLOAT_EQ(g->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(b.Decor->Alpha(), 0.7f);

    b.Rig.Step();
    EXPECT_FALSE(b.Tick->Object().ActiveSelf());
    EXPECT_FALSE(b.Audio->Loop());
    EXPECT_FALSE(b.Audio->PlayOnAwake());

    // 15 steps are 0.25 s of the 0.5 s fade, so Main stands at 0.4 * 0.5 = 0.2. One frame is worth
    // 0.4 / 30 = 0.013, which the tolerance of 0.02 covers.
    b.Button->Show(0.5f);
    b.Rig.Steps(15);
    EXPECT_NEAR(b.MainImage->Alpha(), 0.2f, 0.02f) << "linear: halfway at half the time";
    // 35 steps in total pass the 30 that the fade lasts, so each graphic has come to rest at its
    // own recorded alpha.
    b.Rig.Steps(20);
    EXPECT_NEAR(b.MainImage->Alpha(), 0.4f, 1e-5f);
    EXPECT_NEAR(b.Face->Alpha(), 1.0f, 1e-5f);
    EXPECT_NEAR(b.Label->Alpha(), 0.8f, 1e-5f);
    // The fade of 0.2 s lasts 12 frames, and 15 leave a small margin. Decor keeps its 0.7 through
    // both fades.
    b.Button->Hide(0.2f);
    b.Rig.Steps(15);
    EXPECT_FLOAT_EQ(b.MainImage->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(b.Decor->Alpha(), 0.7f);
}

TEST(GazeableUiButton, CannotBeClickedTwiceAndResetsItselfWhenAskedTo)
{
    struct Case
    {
        bool DisabledOnClick;
        // The total over the whole case, with the first click included: 1 means the button stayed
        // disabled, 2 means it came back and took another touch.
        int ClicksAfterReset;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 2}})
    {
        ButtonRig b({.DisabledOnClick = c.DisabledOnClick});
        b.Button->Init("Áno");
        // 70 frames outlast the 1 s fade in. The gaze rests on the button meanwhile, but the 10 s
        // dwell is far from complete, so the touch makes the first click.
        b.Rig.Steps(70);
        b.Touch();
        EXPECT_EQ(b.Clicks, 1);
        EXPECT_TRUE(b.Button->IsClicked());
        EXPECT_FALSE(b.Collider->Enabled());
        EXPECT_TRUE(b.Tick->Object().ActiveSelf());
        b.Touch();
        b.Touch();
        EXPECT_EQ(b.Clicks, 1) << "the first click took the button out of the ray";

        // Looking away keeps the gaze from highlighting the button once it resets; otherwise the
        // colour below would be GazedColor and not MainColor.
        b.Rig.Look(90.0f);
        // The two extra touches took 2 frames, so the collider is checked 62 frames after the
        // click, just past the 60 of the reset timer.
        b.Rig.Steps(60); // the reset timer is 1 s of game time
        EXPECT_EQ(b.Collider->Enabled(), !c.DisabledOnClick);
        // The colour change back takes 0.3 s, or 18 frames, and starts when the timer fires, so it
        // needs these further frames to finish.
        b.Rig.Steps(20);
        EXPECT_TRUE(SameRgb(b.MainImage->Color(), c.DisabledOnClick ? SelectedColor : MainColor))
            << "disabledOnClick " << c.DisabledOnClick;
        b.Rig.Look(0.0f);
        // The ray has to find the collider again in a frame of its own before a touch can click
        // it.
        b.Rig.Step();
        b.Touch();
        EXPECT_EQ(b.Clicks, c.ClicksAfterReset) << "disabledOnClick " << c.DisabledOnClick;
    }
}

TEST(GazeableUiButton, GazeHighlightsButLeavesAClickedButtonInItsSelectedColour)
{
    ButtonRig b;
    b.Button->Init("Nie");
    b.Rig.Step();
    // 21 frames in total cover finding the button and the 18 frames of the colour change. The fade
    // in still runs then, which does not matter because SameRgb ignores alpha.
    b.Rig.Steps(20);
    EXPECT_TRUE(SameRgb(b.Face->Color(), GazedColor)) << "the gaze rests on it";
    b.Touch();
    b.Rig.Steps(20);
    EXPECT_TRUE(SameRgb(b.Face->Color(), SelectedColor));
    b.Rig.Look(90.0f);
    // 30 frames are more than a colour change needs, so a wrong change back to the main colour
    // would have shown. The button is disabled on click here, so no reset interferes.
    b.Rig.Steps(30);
    EXPECT_TRUE(SameRgb(b.Face->Color(), SelectedColor)) << "gaze leaving a clicked button changes nothing";
}

TEST(GazeableUiButton, InitOnAClickedButtonShowsTheMainColourAtOnceAndFadesIn)
{
    ButtonRig b;
    b.Button->Init("Áno");
    b.Rig.Steps(70);
    b.Touch();
    // Brings the button into the state under test, clicked and faded out, so that Init has a tick,
    // a clicked flag and a selected colour to clear.
    b.Button->DisableButton();
    b.Rig.Steps(70);
    // An assertion that ends the test, since the halfway value further down means something only
    // if the fade starts from 0.
    ASSERT_FLOAT_EQ(b.Face->Alpha(), 0.0f);

    // The checks up to the next step run in the same frame as the call, so they hold for what Init
    // does itself and not for what a later frame finishes.
    b.Button->Init("Možno");
    EXPECT_FALSE(b.Tick->Object().ActiveSelf());
    EXPECT_FALSE(b.Button->IsClicked());
    EXPECT_TRUE(SameRgb(b.Face->Color(), MainColor)) << "without animation";
    EXPECT_EQ(b.Caption->String(), "Možno");
    EXPECT_EQ(b.Label->String(), "Možno");
    // 30 of 60 frames give an alpha of 0.5; the 31 after them bring the total to 61, one past the
    // end.
    b.Rig.Steps(30);
    EXPECT_NEAR(b.Face->Alpha(), 0.5f, 0.02f) << "fading in over 1 s";
    b.Rig.Steps(31);
    EXPECT_NEAR(b.Face->Alpha(), 1.0f, 1e-5f);
}

TEST(GazeableUiButton, DisableInteractavityDimsAnActiveButtonButNotAClickedOne)
{
    for (bool clicked : {false, true})
    {
        ButtonRig b;
        b.Button->Init("Áno");
        // With the gaze elsewhere neither highlight nor dwell takes part, which is why the click
        // below calls OnClick directly instead of touching.
        b.Rig.Look(90.0f);
        b.Rig.Steps(70);
        if (clicked)
            b.Button->OnClick();
        b.Button->DisableInteractavity();
        b.Rig.Steps(30);
        EXPECT_FALSE(b.Collider->Enabled());
        // The dimmed value is one fixed alpha, not a share of the recorded one: Main goes from 0.4
        // to 0.2 and not to 0.4 * 0.2 = 0.08. A clicked button keeps its recorded alphas.
        EXPECT_NEAR(b.Face->Alpha(), clicked ? 1.0f : 0.2f, 1e-4f) << "clicked " << clicked;
        EXPECT_NEAR(b.MainImage->Alpha(), clicked ? 0.4f : 0.2f, 1e-4f) << "clicked " << clicked;
        EXPECT_NEAR(b.Label->Alpha(), clicked ? 0.8f : 0.2f, 1e-4f) << "clicked " << clicked;
    }
}

TEST(GazeableUiButton, WhileTheClockIsStoppedClicksLandButAnimationsWaitUnlessClickableDuringPause)
{
    for (bool duringPause : {false, true})
    {
        ButtonRig b({.ClickableDuringPause = duringPause});
        b.Button->Init("Áno");
        // The fade in finishes on a running clock with the gaze away; then one step lets the ray
        // find the button before time stops.
        b.Rig.Look(90.0f);
        b.Rig.Steps(70);
        b.Rig.Look(0.0f);
        b.Rig.Step();
        b.Rig.World.Clock().SetTimeScale(0.0f);
        // The resting position is taken before the touch, as the punch moves this rectangle and
        // has to return it here.
        const glm::vec3 rest = b.MainRect->Transform().LocalPosition();
        b.Touch();
        EXPECT_EQ(b.Clicks, 1);
        EXPECT_TRUE(b.Tick->Object().ActiveSelf());
        b.Rig.Steps(3);
        // Four frames after the touch began, the rectangle is displaced if the button ignores the
        // pause and has not moved if its animations wait for the game clock.
        EXPECT_EQ(b.MainRect->Transform().LocalPosition() != rest, duringPause)
            << "the punch runs on real time";
        b.Rig.Steps(30);
        EXPECT_EQ(SameRgb(b.Face->Color(), SelectedColor), duringPause) << "duringPause " << duringPause;
        EXPECT_EQ(b.MainRect->Transform().LocalPosition(), rest) << "a finished or waiting punch is at rest";
        b.Rig.World.Clock().SetTimeScale(1.0f);
        // With time running again a waiting colour change and punch get 0.5 s to play out, so both
        // cases end in the same state.
        b.Rig.Steps(30);
        EXPECT_TRUE(SameRgb(b.Face->Color(), SelectedColor));
        EXPECT_NEAR(glm::length(b.MainRect->Transform().LocalPosition() - rest), 0.0f, 1e-4f);
    }
}

TEST(GazeableUiButton, SizesItsColliderFromItsRectAtTheEndOfTheFrame)
{
    ButtonRig b;
    b.Rig.Step();
    // The size changes after the first step and before Init, so the collider can reach 300 x 80
    // only by reading the rectangle late.
    b.Rect->SetSizeDelta({300, 80});
    b.Button->Init("Áno");
    EXPECT_EQ(b.Collider->Size(), glm::vec3(1.0f)) << "not before the frame has laid out";
    b.Rig.Step();
    // The size is in the rectangle's own units with a depth of 1; the root's scale of 0.005 makes
    // it 1.5 x 0.4 in the world.
    EXPECT_EQ(b.Collider->Size(), glm::vec3(300.0f, 80.0f, 1.0f));
}

TEST(GazeableUiButton, SetRotationAndSetVisibility)
{
    ButtonRig b;
    // X and z start at values other than zero to show that SetRotation replaces y and keeps the
    // other two angles.
    b.MainRect->Transform().SetLocalEulerAngles({10.0f, 0.0f, 5.0f});
    b.Button->SetRotation(33.0f);
    const glm::vec3 e = b.MainRect->Transform().LocalEulerAngles();
    EXPECT_NEAR(e.x, 10.0f, 1e-3f);
    EXPECT_NEAR(e.y, 33.0f, 1e-3f);
    EXPECT_NEAR(e.z, 5.0f, 1e-3f);

    b.Button->SetVisibility(false);
    EXPECT_FALSE(b.MainRect->Object().ActiveSelf());
    // The caption sits below Main, yet its own enabled flag is switched too, so both have to come
    // back when visibility returns.
    EXPECT_FALSE(b.Caption->Enabled());
    b.Button->SetVisibility(true);
    EXPECT_TRUE(b.MainRect->Object().ActiveSelf());
    EXPECT_TRUE(b.Caption->Enabled());
}

TEST(GazeableUiButton, ADestroyedButtonDoesNotExistAndIsNotClickedByTheGaze)
{
    ButtonRig b({.SubmitTime = 0.2f});
    b.Button->Init("Áno");
    b.Rig.Look(90.0f);
    b.Rig.Steps(70);
    EXPECT_TRUE(b.Button->Exists());
    b.Rig.Look(0.0f);
    // Three frames start the dwell of 0.2 s, which needs 12 counted frames, without completing it.
    // The button is thus destroyed in the middle of a dwell.
    b.Rig.Steps(3);
    Engine::Core::Scene::Destroy(*b.Button);
    // Exists turns false at once, with no step between, while the 30 frames below give the old
    // dwell ample time to click if it were still running.
    EXPECT_FALSE(b.Button->Exists());
    b.Rig.Steps(30);
    EXPECT_EQ(b.Clicks, 0);
}

// ---- The dwell timer ------------------------------------------------------------------------

TEST(GazeTimerVisualizer, FillsSmoothlyOverTheDwellAndFadesInOverAFifth)
{
    // A dwell of 2 s is 120 frames, so the fill grows by 1/120, about 0.0083, per frame, and a
    // fifth of the dwell is 24 frames.
    PlayerRig rig({.SubmitTime = 2.0f});
    auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
    EXPECT_FLOAT_EQ(rig.Fill->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(rig.Fill->FillAmount(), 0.0f);
    auto& tweens = Engine::Tween::Tweens(rig.World);

    rig.Steps(2); // the ray finds it, the provider sees it
    float previous = rig.Fill->FillAmount();
    float largestStep = 0.0f;
    int frame = 0;
    // The limit of 200 frames ends the loop if the click never comes; the check on Clicks after it
    // then fails instead of the test hanging.
    while (button.Clicks == 0 && frame < 200)
    {
        rig.Step();
        ++frame;
        const float fill = rig.Fill->FillAmount();
        EXPECT_GE(fill, previous) << "frame " << frame;
        largestStep = std::max(largestStep, fill - previous);
        previous = fill;
        if (frame == 24) // 0.4 s after the dwell began
        {
            EXPECT_NEAR(rig.Fill->Alpha(), 1.0f, 0.02f);
        }
        if (frame == 12)
        {
            EXPECT_LT(rig.Fill->Alpha(), 0.95f) << "still fading in";
        }
        // 60 of 120 frames are half the dwell. Fill and background are expected to run together.
        if (frame == 60)
        {
            EXPECT_NEAR(rig.Fill->FillAmount(), 0.5f, 0.02f);
            EXPECT_NEAR(rig.Background->FillAmount(), 0.5f, 0.02f);
            EXPECT_TRUE(tweens.IsTweening(Interaction::GazeTimerVisualizer::TimerId));
        }
    }
    EXPECT_EQ(button.Clicks, 1);
    EXPECT_EQ(frame, 120) << "the dwell completes 2 s after it began";
    EXPECT_LE(largestStep, 1.0f / 120.0f + 1e-4f) << "no jumps at 60 fps";
    rig.Steps(3);
    EXPECT_NEAR(rig.Fill->FillAmount(), 1.0f, 1e-5f) << "stays full until the next reset";
}

TEST(GazeTimerVisualizer, LookingAwayEmptiesItWithinAFifthOfTheDwell)
{
    PlayerRig rig({.SubmitTime = 2.0f});
    rig.AddTarget<ClickTarget>("Button", 5.0f);
    rig.Steps(60);
    // About 58 of 120 frames have counted by now, a fill near 0.48. Had it stayed empty, the
    // checks for an empty timer below would prove nothing.
    ASSERT_GT(rig.Fill->FillAmount(), 0.3f);
    rig.Look(90.0f);
    // One frame for the ray to lose the button and one for the provider to notice and cancel; then
    // the hiding tween runs.
    rig.Steps(2);
    auto& tweens = Engine::Tween::Tweens(rig.World);
    EXPECT_TRUE(tweens.IsTweening(Interaction::GazeTimerVisualizer::TimerHideId));
    EXPECT_FALSE(rig.Timer->Animating());
    // 24 frames are 0.4 s, a fifth of the 2 s dwell.
    rig.Steps(24);
    for (auto* image : {rig.Fill, rig.Background})
    {
        EXPECT_NEAR(image->FillAmount(), 0.0f, 1e-5f);
        EXPECT_NEAR(image->Alpha(), 0.0f, 1e-5f);
    }
}

TEST(GazeTimerVisualizer, AnimatesWhileTheGameClockIsStoppedAndPunchesOnSubmit)
{
    PlayerRig rig({.SubmitTime = 0.5f});
    auto& button = rig.AddTarget<ClickTarget>("Button", 5.0f);
    rig.World.Clock().SetTimeScale(0.0f);
    // Two frames go to finding the target, so 18 of 30 have counted: a fill of about 0.6. The 12
    // further frames reach frame 32, on which the dwell completes.
    rig.Steps(20);
    EXPECT_GT(rig.Fill->FillAmount(), 0.4f);
    rig.Steps(12);
    ASSERT_EQ(button.Clicks, 1);
    rig.Steps(3);
    EXPECT_NE(rig.Background->Transform().LocalScale(), glm::vec3(1.0f)) << "the submit punch";
    rig.Steps(20);
    EXPECT_NEAR(rig.Background->Transform().LocalScale().x, 1.0f, 1e-5f);
}

TEST(GazeTimerVisualizer, StaysQuietForAGazeableThatIsNotClickable)
{
    PlayerRig rig({.SubmitTime = 0.5f});
    rig.AddTarget<LookTarget>("Hud", 5.0f);
    // Twice the time a clickable target would need, so an empty timer shows that the target's kind
    // decides and not a dwell cut short.
    rig.Steps(60);
    EXPECT_FLOAT_EQ(rig.Fill->FillAmount(), 0.0f);
    EXPECT_FALSE(rig.Timer->Animating());
}

TEST(GazeTimerVisualizer, OutlivingItsProviderIsSafe)
{
    auto rig = std::make_unique<PlayerRig>();
    auto* timer = rig->Timer;
    // The provider goes first and a frame passes before the timer is destroyed, so the timer's own
    // teardown runs when what it listened to is already gone.
    Engine::Core::Scene::Destroy(*rig->Handler);
    rig->Step();
    Engine::Core::Scene::Destroy(*timer);
    EXPECT_NO_THROW(rig->Step());
}

TEST(InteractionComponents, RegistersTheTypesWithTheirFieldNames)
{
    auto& registry = Engine::Core::ComponentRegistry::Instance();
    Interaction::RegisterInteractionComponents(registry);
    // Fields lists names that must be present; a type may have more without failing. ButtonRig
    // sets fields by these same strings, so renaming one breaks the rig too.
    struct Expect
    {
        const char* Type;
        std::vector<const char*> Fields;
    };
    const std::vector<Expect> expected = {
        {"PlayerHandler",
         {"_raycastSettings.MaxDistance", "_raycastSettings.LayerMask", "_camera",
          "_vrRaycastSettings.RaycastOrigin", "_vrRaycastSettings.Cursor",
          "_vrRaycastSettings.CursorMaxDistance", "_moveSettings.PlayerTransform",
          "_moveSettings.CameraTransform", "_moveSettings.Speed", "_rotateSettings.CameraTransform",
          "_gazeInputProviderSettings.SubmitTime", "_gazeTimerVisualizer", "_mouseRaycast"}},
        {"GazeableUiButton",
         {"_button", "_mainRectTransform", "_mainText", "_visibleText", "_mainColor", "_gazedColor",
          "_selectedColor", "_audioSource", "_audioClip", "_checkboxRectTransform", "_boxCollider",
          "_changeableImages", "_colorChangeTime", "_animationRectTransform", "_hideOnStart",
          "_disabledOnClick", "_disabledFade", "_resettingTimer", "_clickableDuringPause"}},
        {"GazeTimerVisualizer", {"TimerBackground", "TimerImage"}},
        {"Gazeable", {"_renderer", "_highlightColor", "_originalColor"}},
        {"GazeableAnswersToggleGroup", {"_tripleSetupRotation", "_dualSetupRotation"}},
    };
    for (const Expect& e : expected)
    {
        const Engine::Core::TypeInfo* type = registry.Find(e.Type);
        // Stops the test on a missing type, as the next loop would dereference the null pointer.
        ASSERT_NE(type, nullptr) << e.Type;
        for (const char* field : e.Fields)
            EXPECT_NE(type->FindField(field), nullptr) << e.Type << "." << field;
    }
    const auto* button = registry.Find("GazeableUiButton");
    // The timings in the button tests rest on these defaults: 0.3 s is 18 frames of colour change,
    // 0.2 the dimmed alpha, 1 s the 60 frames until a reset.
    EXPECT_EQ(button->FindField("_colorChangeTime")->Default.AsFloat(), 0.3f);
    EXPECT_EQ(button->FindField("_disabledFade")->Default.AsFloat(), 0.2f);
    EXPECT_EQ(button->FindField("_resettingTimer")->Default.AsFloat(), 1.0f);
    EXPECT_TRUE(button->FindField("_hideOnStart")->Default.AsBool());
    EXPECT_TRUE(button->FindField("_disabledOnClick")->Default.AsBool());
    EXPECT_FALSE(button->FindField("_clickableDuringPause")->Default.AsBool());
    EXPECT_EQ(
        registry.Find("PlayerHandler")->FindField("_vrRaycastSettings.CursorMaxDistance")->Default.AsFloat(),
        10.0f);
    EXPECT_EQ(registry.Find("PlayerHandler")->FindField("_moveSettings.Speed")->Default.AsFloat(), 1.0f);
    EXPECT_EQ(
        registry.Find("GazeableAnswersToggleGroup")->FindField("_tripleSetupRotation")->Default.AsFloat(),
        33.0f);
    EXPECT_NE(button->FindOperation("ResetButton"), nullptr);
    EXPECT_NE(button->FindOperation("Init"), nullptr);
}

TEST(Gazeable, BrightensWhileGazedAndLogsAClick)
{
    Engine::Core::ScopedLogCapture log;
    PlayerRig rig({.SubmitTime = 0.5f});
    const Color original{0.1f, 0.1f, 0.1f, 1.0f};
    const Color highlight{1.0f, 0.5f, 0.0f, 1.0f};
    Interaction::Gazeable* gazeable = nullptr;
    Engine::Render::MeshRenderer* renderer = nullptr;
    {
        // The inner scope closes the batch, so the object awakes with its renderer and colours
        // already set and before the test colours the renderer.
        Engine::Core::Scene::AwakeBatch batch(rig.Scene);
        auto& object = rig.Scene.CreateObject("Orb");
        object.Transform().SetPosition({0, 0, 5});
        object.AddComponent<Engine::Physics::BoxCollider>();
        renderer = &object.AddComponent<Engine::Render::MeshRenderer>();
        gazeable = &object.AddComponent<Interaction::Gazeable>();
        SetField(*gazeable, "_renderer", Ref(*renderer));
        SetField(*gazeable, "_highlightColor", Engine::Core::FieldTraits<Color>::To(highlight));
        SetField(*gazeable, "_originalColor", Engine::Core::FieldTraits<Color>::To(original));
    }
    renderer->SetColor(original);
    // 40 frames are 0.67 s. The click falls on frame 32, and the count of 1 also shows that a
    // resting gaze does not click again.
    rig.Steps(40); // gazed for more than the 0.5 s colour tween and the dwell
    EXPECT_TRUE(SameRgb(renderer->Color(), highlight));
    EXPECT_EQ(log.Count("Click", Engine::Core::LogLevel::Info), 1u);
    EXPECT_FALSE(gazeable->IsClicked()) << "a plain gazeable never keeps a clicked state";
    rig.Look(90.0f);
    rig.Steps(40);
    EXPECT_TRUE(SameRgb(renderer->Color(), original));
}

// The click sound named by "_audioClip" comes from the world's media asset resolver when the
// button awakes; a reference the resolver lacks, or no resolver, leaves the source silent.
TEST(GazeableUiButton, FetchesItsClickSoundFromTheResolverWhenItAwakes)
{
    // Knows a single reference and returns null for others. It is declared outside the loop, so it
    // outlives each rig that holds a pointer to it.
    struct Resolver : Timeline::IMediaAssetResolver
    {
        std::shared_ptr<Engine::Media::AudioClip>
        FindAudioClip(const Engine::Core::AssetRef& reference) override
        {
            return reference.Reference == "audio/click" ? Click : nullptr;
        }
        std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef&) override
        {
            return nullptr;
        }
        std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef&) override
        {
            return nullptr;
        }
        // One shared clip, so the test can compare pointers and prove that the source got this
        // very object.
        std::shared_ptr<Engine::Media::AudioClip> Click =
            Engine::Media::AudioClip::Sine("click", 880.0f, 0.1f);
    } resolver;
    const struct
    {
        const char* Name;
        const char* Reference;
        bool Installed;
        bool GetsClip;
    } cases[] = {
        {"held", "audio/click", true, true},
        {"not held", "audio/other", true, false},
        {"no resolver", "audio/click", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // No step follows: the button awakes inside the rig's constructor, so the clip must be
        // there already.
        ButtonRig rig({.AudioClip = c.Reference, .Resolver = c.Installed ? &resolver : nullptr});
        EXPECT_EQ(rig.Audio->Clip(), c.GetsClip ? resolver.Click : nullptr);
    }
}
