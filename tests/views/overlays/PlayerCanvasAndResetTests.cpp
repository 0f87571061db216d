/*
 * Checks two overlay components in a world of fixed 10 ms frames: the fades that
 * PlayerCanvasHandler runs on a full-screen image, and the recentring that ResetCameraView does at
 * scene start or after a button press. Each test builds a rig, triggers one action, steps game
 * time and compares alphas, angles and active flags with a timetable. FaderRig and ResetRig hold
 * raw pointers into the scene that their OverlayWorld base owns, so a rig must outlive every use
 * of its pointers. ResetRig shares its video material with the fade handler, which lets the tests
 * read the darkness of the picture directly.
 */
#include "OverlayRig.h"

#include "engine/core/Transform.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "interaction/GazeableButtons.h"
#include "timeline/VideoFadeHandler.h"
#include "views/overlays/PlayerCanvasHandler.h"
#include "views/overlays/ResetCameraView.h"

#include <cmath>

using OverlayTests::ExpectTimes;
using OverlayTests::OverlayWorld;
using OverlayTests::Rises;
using OverlayTests::SetField;
using Views::PlayerCanvasHandler;
using Views::ResetCameraView;

namespace
{

struct FaderRig : OverlayWorld
{
    FaderRig()
    {
        // The batch stays open for the whole constructor, so the references are handed over while
        // it is still running.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("PlayerCanvas");
        Fader = &Scene.CreateObject("Fader", &root).AddComponent<Engine::Ui::Image>();
        // Black with alpha 0 is the starting state: the fades move only the alpha, so the colour
        // has to be right from the beginning.
        Fader->SetColor(Engine::Core::Color(0.0f, 0.0f, 0.0f, 0.0f));
        Canvas = &root.AddComponent<PlayerCanvasHandler>();
        Canvas->SetImages(Fader, nullptr);
    }
    Engine::Ui::Image* Fader;
    PlayerCanvasHandler* Canvas;
};

} // namespace

TEST(ScreenFader, ATimeOfZeroTakesTheDefaultSecondAndANegativeValueTheMiddleAlpha)
{
    struct Case
    {
        float Value;
        float Time;
        float EndAlpha;
        double EndsAt;
        const char* What;
    } cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0, "time 0: 1 s"},
        {-1.0f, 0.0f, 0.77f, 1.0, "value -1: 0.77"},
        {0.4f, 0.25f, 0.4f, 0.25, "an explicit time"},
    };
    // A fresh rig for each row starts the clock at 0 again, so EndsAt can be used as an absolute
    // game time.
    for (const Case& c : cases)
    {
        FaderRig r;
        r.Canvas->FadeCustomValue(c.Value, 0.0f, "x"); // FadeCustomValue fades over the default time
        if (c.Time > 0.0f)
        {
            // FadeToBlack takes a time and always heads for full alpha, so this row runs in a rig
            // of its own and expects 1 at 0.25 s.
            FaderRig explicitTime;
            explicitTime.Canvas->FadeToBlack(c.Time, 0.0f, "y");
            explicitTime.Until(c.EndsAt - 0.03);
            EXPECT_LT(explicitTime.Fader->Alpha(), 1.0f) << c.What;
            explicitTime.Until(c.EndsAt + 0.015);
            EXPECT_NEAR(explicitTime.Fader->Alpha(), 1.0f, 1e-4f) << c.What;
            continue;
        }
        // The fade is sampled on both sides of its end. For a 1 s fade the first look is at 0.97
        // s, three frames early, and the second just after 1.015 s, which leaves room for a frame
        // of rounding.
        r.Until(c.EndsAt - 0.03);
        EXPECT_LT(r.Fader->Alpha(), c.EndAlpha - 1e-3f) << c.What << ": still fading";
        r.Until(c.EndsAt + 0.015);
        EXPECT_NEAR(r.Fader->Alpha(), c.EndAlpha, 1e-4f) << c.What;
        EXPECT_NEAR(r.Fader->Color().R, 0.0f, 1e-6f) << "only the alpha changes";
    }
}

TEST(ScreenFader, WritesItsTwoLinesAndFadesAfterTheDelayWithItsId)
{
    // The image starts opaque so that a fade to transparent has something to change. The capture
    // must exist before the call, because the first line is written inside it.
    FaderRig r;
    r.Fader->SetAlpha(1.0f);
    Engine::Core::ScopedLogCapture log;
    // The time comes first and the delay second: 0.5 s of fading after 2 s of waiting, so it runs
    // from 2.0 s to 2.5 s. The 2 at the end of the logged line is the delay.
    r.Canvas->FadeToTransparent(0.5f, 2.0f, "x");
    EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Info), std::vector<std::string>{"fade to transparent x 2"});
    // The tween is already registered under its id while it waits, so it can be found or killed
    // during the delay.
    EXPECT_TRUE(Engine::Tween::Tweens(r.World).IsTweening("x"));
    r.Until(1.95);
    EXPECT_FLOAT_EQ(r.Fader->Alpha(), 1.0f) << "waits for its delay";
    r.Until(2.3);
    EXPECT_GT(r.Fader->Alpha(), 0.0f);
    EXPECT_LT(r.Fader->Alpha(), 1.0f);
    r.Until(2.55);
    EXPECT_FLOAT_EQ(r.Fader->Alpha(), 0.0f);
    // A fade that runs to its natural end also writes the "was killed" line. The number after
    // "Fade" is the alpha it was heading for.
    EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Info),
              (std::vector<std::string>{"fade to transparent x 2", "Fade0 x was killed"}));

    // Killed by its id before its end: the same line, with the asked-for value.
    r.Canvas->FadeCustomValue(-1.0f, 0.0f, "mid");
    // This fade began at about 2.55 s and would take the default second, so at 2.8 s it is only a
    // quarter done when it is killed.
    r.Until(2.8);
    Engine::Tween::Tweens(r.World).Kill("mid");
    EXPECT_TRUE(log.Contains("Fade0.77 mid was killed", Engine::Core::LogLevel::Info));
}

namespace
{

// Player (camera), VideoRoot (the video surface), HUD, Prompt (Text), Indicator,
// Video (VideoFadeHandler over a material), Reset and BackReset (Button, GazeableUiButton),
// View (ResetCameraView).
struct ResetRig : OverlayWorld
{
    explicit ResetRig(bool useTimer)
    {
        Engine::Core::Scene::AwakeBatch batch(Scene);
        // The view needs only some component on each of these objects to reach its transform or
        // active flag. A Canvas serves as that component.
        auto anchor = [&](const char* name)
        { return &Scene.CreateObject(name).AddComponent<Engine::Ui::Canvas>(); };
        Camera = anchor("Player");
        Surface = anchor("VideoRoot");
        Hud = anchor("HUD");
        Indicator = anchor("Indicator");
        Prompt = &Scene.CreateObject("Prompt").AddComponent<Engine::Ui::Text>();
        Fade = &Scene.CreateObject("Video").AddComponent<Timeline::VideoFadeHandler>();
        Material = std::make_shared<Engine::Core::Material>("Video");
        Fade->SetVideoMaterial(Material);
        // Returning the address is sound because the component belongs to the scene object, not to
        // the lambda's frame.
        auto button = [&](const char* name)
        {
            auto& object = Scene.CreateObject(name);
            auto& clickable = object.AddComponent<Engine::Ui::Button>();
            auto& gazeable = object.AddComponent<Interaction::GazeableUiButton>();
            SetField(gazeable, "_button", Engine::Core::Value(clickable.SelfHandle()));
            SetField(gazeable, "_hideOnStart", false);
            SetField(gazeable, "_disabledOnClick", false);
            return &gazeable;
        };
        Front = button("Reset");
        Back = button("BackReset");
        View = &Scene.CreateObject("View").AddComponent<ResetCameraView>();
        // The list is positional. Indicator, Surface, Camera and Hud are all plain Component
        // pointers, so the compiler would not notice if two of them were swapped.
        View->SetParts({Front, Back, Indicator, Surface, Camera, Hud, Prompt, Fade});
        View->SetUseTimer(useTimer);
    }
    // Reads what the fade handler wrote to the shared material: 0 is the clear picture and values
    // near 1 are black.
    float VideoFade() const { return Material->GetFloat("_Fade"); }
    glm::vec3 SurfaceEuler() const { return Surface->Object().Transform().EulerAngles(); }
    void Look(float pitch, float yaw, float roll)
    {
        Camera->Object().Transform().SetEulerAngles({pitch, yaw, roll});
    }

    Engine::Core::Component *Camera, *Surface, *Hud, *Indicator;
    Engine::Ui::Text* Prompt;
    Timeline::VideoFadeHandler* Fade;
    std::shared_ptr<Engine::Core::Material> Material;
    Interaction::GazeableUiButton *Front, *Back;
    ResetCameraView* View;
};

// Degrees the short way round, for comparing Euler angles.
float AngleDiff(float a, float b)
{
    // Adding 540 keeps the fmod argument positive for angles within one turn, and taking 180 off
    // centres the result on zero. For 350 and 10: 340 + 540 = 880, the remainder is 160, minus 180
    // gives -20, so the answer is 20 degrees.
    float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
    return std::fabs(d);
}

} // namespace

TEST(ResetCameraView, TheSceneStartRecentresAfterAQuarterSecondWithoutPromptOrBlack)
{
    ResetRig r(true);
    // The surface is expected at the camera's yaw plus 90 degrees, here 40 + 90 = 130. The other
    // tests use the same offset.
    r.Look(10.0f, 40.0f, 5.0f);
    EXPECT_FALSE(r.Prompt->Object().ActiveSelf()) << "the prompt starts hidden";
    EXPECT_FLOAT_EQ(r.Prompt->Alpha(), 0.0f);
    float maxFade = 0.0f;
    // The probe runs on every frame, so it also records the darkest fade seen. A check after the
    // loop alone would miss a short blackout.
    auto recentred = Rises(r, 1.0,
                           [&]
                           {
                               maxFade = std::max(maxFade, r.VideoFade());
                               return AngleDiff(r.SurfaceEuler().y, 130.0f) < 0.01f;
                           });
    ExpectTimes(recentred, {0.25}, "the first recentring of the scene");
    EXPECT_NEAR(AngleDiff(r.SurfaceEuler().x, 0.0f), 0.0f, 0.01f)
        << "the surface only turns about the vertical";
    const glm::vec3 hud = r.Hud->Object().Transform().EulerAngles();
    // Each difference is zero or more, so a sum near zero means that all three angles match.
    EXPECT_NEAR(AngleDiff(hud.x, 10.0f) + AngleDiff(hud.y, 40.0f) + AngleDiff(hud.z, 5.0f), 0.0f, 0.05f)
        << "the HUD takes the view's full rotation";
    EXPECT_FALSE(r.Prompt->Object().ActiveSelf()) << "no prompt";
    EXPECT_FLOAT_EQ(maxFade, 0.0f) << "no fade to black";
    EXPECT_FALSE(r.View->IsInvoking("ShowTimerObject"));
}

TEST(ResetCameraView, ACountdownPromptsBlinksEverySecondAndRecentresAtFive)
{
    ResetRig r(true);
    // The recentring at scene start comes at 0.25 s. Waiting past it keeps it out of the
    // countdown's timetable.
    r.Until(1.0); // past the scene-start reset
    // A yaw of -70 puts the expected surface angle at 20 degrees.
    r.Look(0.0f, -70.0f, 0.0f);
    const double start = r.Now();
    r.Front->OnClick();
    EXPECT_TRUE(r.Prompt->Object().ActiveSelf());
    EXPECT_EQ(r.Prompt->String(), "Pohľad sa resetuje - pozeraj sa pred seba");
    EXPECT_FALSE(r.Indicator->Object().ActiveSelf()) << "hidden as the countdown starts";

    std::vector<double> on, off;
    // Matches the hidden indicator checked just above, so the first change recorded is a switch to
    // on.
    bool was = false;
    double recentredAt = -1.0;
    float fadeAt25 = -1.0f, fadeAt49 = -1.0f;
    while (r.Now() < start + 5.3)
    {
        r.World.Step();
        const double t = r.Now() - start;
        const bool now = r.Indicator->Object().ActiveSelf();
        if (now != was)
            (now ? on : off).push_back(t);
        was = now;
        // Only the first match is kept, since the surface stays at that angle afterwards.
        if (recentredAt < 0.0 && AngleDiff(r.SurfaceEuler().y, 20.0f) < 0.01f)
            recentredAt = t;
        // Half a frame of tolerance picks out the single frame at 2.49 s, the last one before
        // darkening starts. The checks at 4.99 s and 0.3 s work the same way.
        if (std::fabs(t - 2.49) < 0.005)
            fadeAt25 = r.VideoFade();
        if (std::fabs(t - 4.99) < 0.005)
            fadeAt49 = r.VideoFade();
        if (std::fabs(t - 0.3) < 0.005)
        {
            EXPECT_NEAR(r.Prompt->Alpha(), 1.0f, 1e-3f) << "the prompt has faded in over 0.25 s";
        }
    }
    // The first blink comes with the frame's delayed calls, at once.
    ExpectTimes(on, {0.01, 1.0, 2.0, 3.0, 4.0, 5.0}, "on at every whole second, and for good at 5 s");
    // There are six switches to on but five to off: the last one, at 5 s, has no partner because
    // the indicator then stays lit.
    ExpectTimes(off, {0.5, 1.5, 2.5, 3.5, 4.5}, "off after 0.5 s each");
    EXPECT_NEAR(recentredAt, 5.0, 0.021);
    EXPECT_NEAR(fadeAt25, 0.0f, 1e-3f) << "the video starts darkening at 2.5 s";
    EXPECT_GT(fadeAt49, 0.9f) << "and is nearly black at 5 s";
    r.Until(start + 5.6);
    EXPECT_FALSE(r.Prompt->Object().ActiveSelf()) << "the prompt has faded out";
    EXPECT_NEAR(r.VideoFade(), 0.0f, 1e-3f) << "the video fades back in over 0.5 s";
    EXPECT_TRUE(r.Indicator->Object().ActiveSelf());
    r.Until(start + 8.0);
    EXPECT_TRUE(r.Indicator->Object().ActiveSelf()) << "the blinking has stopped";
}

TEST(ResetCameraView, WithoutTheCountdownEitherButtonGoesBlackAndRecentresAtAThird)
{
    for (bool back : {false, true})
    {
        ResetRig r(false);
        r.Until(1.0);
        r.Look(0.0f, 150.0f, 0.0f);
        const double start = r.Now();
        (back ? r.Back : r.Front)->OnClick();
        EXPECT_FALSE(r.Prompt->Object().ActiveSelf()) << "no prompt";
        double recentredAt = -1.0;
        float fadeAtRecentre = 0.0f;
        // The loop runs well past the recentring at 0.33 s, leaving about two thirds of a second
        // for the picture to come back.
        while (r.Now() < start + 1.0)
        {
            r.World.Step();
            // The fade is read in the same frame as the turn, which shows that the jump happens
            // while the picture is dark.
            if (recentredAt < 0.0 && AngleDiff(r.SurfaceEuler().y, 240.0f) < 0.01f)
                recentredAt = r.Now() - start, fadeAtRecentre = r.VideoFade();
        }
        EXPECT_NEAR(recentredAt, 0.33, 0.021) << (back ? "back button" : "front button");
        EXPECT_GT(fadeAtRecentre, 0.9f) << "black when recentred";
        EXPECT_NEAR(r.VideoFade(), 0.0f, 1e-3f) << "faded back in";
    }
}

TEST(ResetCameraView, ASecondSelectionDuringACountdownRecentresTwice)
{
    ResetRig r(true);
    r.Until(1.0);
    const double start = r.Now();
    // The yaw of 10 is in place when the first countdown ends at 5 s, giving 100 degrees.
    r.Look(0.0f, 10.0f, 0.0f);
    r.Front->OnClick();
    r.Until(start + 2.0);
    // A second press at 2 s neither cancels nor restarts the first countdown: that one still ends
    // at 5 s, and the new one ends at 7 s.
    r.Back->OnClick();
    r.Until(start + 5.1);
    EXPECT_NEAR(AngleDiff(r.SurfaceEuler().y, 100.0f), 0.0f, 0.01f);
    // Turning the head between the two endings gives the second recentring its own result, 30 + 90
    // = 120 degrees. Without it the two could not be told apart.
    r.Look(0.0f, 30.0f, 0.0f);
    r.Until(start + 7.1);
    EXPECT_NEAR(AngleDiff(r.SurfaceEuler().y, 120.0f), 0.0f, 0.01f)
        << "the second countdown's own recentring";
}
