/*
 * Checks how a heads-up display fades its graphics between hidden, resting, gazed-at and
 * forced-bright states, and when its collider can be hit. The rig builds a small HUD in a
 * fixed-step world, filling component fields by name as a scene file would. Tests call the view
 * directly, step time past a fade and compare three alphas. Info graphics rest at 0.7 and brighten
 * to 1; an ordinary graphic rests at 0.2 and brightens to 0.9, while the immediate fade-in uses
 * the authored alphas.
 */
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/BoxCollider.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "views/overlays/HUDView.h"
#include "views/overlays/OverlayComponents.h"

#include <gtest/gtest.h>

using Views::HUDView;

namespace
{

// Finds the field through the component's runtime type, so that type has to be registered first. A
// failed ASSERT leaves only this helper; the calling test carries on.
void SetField(Engine::Core::Component& c, const std::string& name, const Engine::Core::Value& value)
{
    const Engine::Core::TypeInfo* type = c.Type();
    ASSERT_NE(type, nullptr);
    const Engine::Core::FieldInfo* field = type->FindField(name);
    ASSERT_NE(field, nullptr) << name;
    field->Set(c, value);
}

// HUD (BoxCollider, HUDView)
//   Lives (Text, alpha 1)          info
//   Heart (Image tagged "Life")    info
//   Bar (Image, alpha 0.8)         ordinary
struct HudRig
{
    explicit HudRig(bool authoredList = false, bool gazeable = true)
    {
        // Runs for every rig against the one shared registry, so registering the same components
        // again has to be harmless.
        Views::RegisterOverlayComponents(Engine::Core::ComponentRegistry::Instance());
        // Delays waking to the end of the constructor, so the HUD wakes with its children, fields
        // and authored alphas in place.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("HUD");
        Collider = &root.AddComponent<Engine::Physics::BoxCollider>();
        Lives = &Scene.CreateObject("Lives", &root).AddComponent<Engine::Ui::Text>();
        auto& heart = Scene.CreateObject("Heart", &root);
        heart.SetTag(HUDView::LifeTag);
        Heart = &heart.AddComponent<Engine::Ui::Image>();
        Bar = &Scene.CreateObject("Bar", &root).AddComponent<Engine::Ui::Image>();
        Hud = &root.AddComponent<HUDView>();
        SetField(*Hud, "_boxCollider", Engine::Core::Value(Collider->SelfHandle()));
        SetField(*Hud, "_isGazeable", gazeable);
        // Without a list the HUD gathers its graphics itself, three here. The authored list leaves
        // out the heart, which shows that unlisted graphics are not touched.
        if (authoredList)
            SetField(*Hud, "_fadeableElements",
                     Engine::Core::ValueList{Engine::Core::Value(Lives->SelfHandle()),
                                             Engine::Core::Value(Bar->SelfHandle())});
        // Set after the list, as a scene file may: the authored alpha is read when the HUD wakes.
        Bar->SetAlpha(0.8f);
    }

    void Seconds(double s) { World.StepSeconds(s); }

    // A fixed step of 1/60 s makes the fades repeatable. World must stay declared before Scene,
    // because members are initialised in that order and Scene is created from it.
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Engine::Core::Scene& Scene = World.CreateScene("Main");
    Engine::Physics::BoxCollider* Collider = nullptr;
    Engine::Ui::Text* Lives = nullptr;
    Engine::Ui::Image* Heart = nullptr;
    Engine::Ui::Image* Bar = nullptr;
    HUDView* Hud = nullptr;
};

void ExpectAlphas(const HudRig& r, float lives, float heart, float bar, const char* what)
{
    EXPECT_NEAR(r.Lives->Alpha(), lives, 1e-4f) << what;
    EXPECT_NEAR(r.Heart->Alpha(), heart, 1e-4f) << what;
    EXPECT_NEAR(r.Bar->Alpha(), bar, 1e-4f) << what;
}

} // namespace

TEST(HUDView, InfoGraphicsAreTextsAndGraphicsTaggedLife)
{
    HudRig r;
    auto& taggedText = r.Scene.CreateObject("TaggedText");
    taggedText.SetTag("Life");
    struct Case
    {
        const Engine::Ui::Graphic* Graphic;
        bool Info;
        const char* What;
    } cases[] = {
        {r.Lives, true, "text without the tag"},
        {r.Heart, true, "image with the tag"},
        {r.Bar, false, "image without the tag"},
        {&taggedText.AddComponent<Engine::Ui::Text>(), true, "text with the tag"},
    };
    // Being a text or carrying the tag is enough on its own; only the untagged image fails both.
    // The check is static and needs no HUD around the graphic.
    for (const Case& c : cases)
        EXPECT_EQ(HUDView::IsInfoGraphic(*c.Graphic), c.Info) << c.What;
}

TEST(HUDView, StartsHiddenThenRestsBrightensUnderGazeAndDimsAgain)
{
    HudRig r;
    ASSERT_EQ(r.Hud->FadeableElements().size(), 3u) << "an unlisted HUD fades every graphic it has";
    EXPECT_FALSE(r.Collider->Enabled());
    ExpectAlphas(r, 0.0f, 0.0f, 0.0f, "hidden after creation");

    r.Hud->ShowHUD(1.0f);
    EXPECT_TRUE(r.Collider->Enabled()) << "hittable at once";
    r.Seconds(0.9);
    ExpectAlphas(r, 0.0f, 0.0f, 0.0f, "the fades wait for the delay");
    // 1.6 s after the call: the 1 s delay has passed and the fade that followed is finished.
    r.Seconds(0.7);
    ExpectAlphas(r, 0.7f, 0.7f, 0.2f, "resting");

    r.Hud->OnGazeOn();
    r.Seconds(0.6);
    // The bar brightens to 0.9, above its authored 0.8, so gaze does not simply restore the
    // authored alpha.
    ExpectAlphas(r, 1.0f, 1.0f, 0.9f, "bright under gaze");
    r.Hud->OnGazeOff();
    r.Seconds(0.6);
    ExpectAlphas(r, 0.7f, 0.7f, 0.2f, "resting again");
}

TEST(HUDView, ForcedVisibleIgnoresGazeAndReturnsToWhereTheGazeIs)
{
    struct Case
    {
        bool GazeOnAtTheEnd;
        float Lives, Heart, Bar;
    } cases[] = {
        // The default alphas (1, 1, 0.8) at once when the gaze rests on the HUD...
        {true, 1.0f, 1.0f, 0.8f},
        // ...the resting alphas otherwise.
        {false, 0.7f, 0.7f, 0.2f},
    };
    for (const Case& c : cases)
    {
        HudRig r;
        r.Hud->ShowHUD(0.0f);
        r.Seconds(0.6);
        // Turning gazeability off brightens the HUD as a gaze would, and keeps it there.
        r.Hud->SetHUDGazeableStatus(false);
        r.Seconds(0.6);
        ExpectAlphas(r, 1.0f, 1.0f, 0.9f, "forced bright");
        EXPECT_TRUE(r.Collider->Enabled());
        EXPECT_FALSE(r.Hud->IsGazeable());

        // Gaze events have no visible effect now but are still remembered: the last one decides
        // where the HUD goes when it becomes gazeable again.
        r.Hud->OnGazeOn();
        r.Hud->OnGazeOff();
        if (c.GazeOnAtTheEnd)
            r.Hud->OnGazeOn();
        r.Seconds(0.6);
        ExpectAlphas(r, 1.0f, 1.0f, 0.9f, "gaze changes nothing while forced");

        r.Hud->SetHUDGazeableStatus(true);
        r.Seconds(0.6);
        ExpectAlphas(r, c.Lives, c.Heart, c.Bar, c.GazeOnAtTheEnd ? "gazed at" : "not gazed at");
    }
}

TEST(HUDView, FadesAtOnceAndUnhittableFades)
{
    HudRig r;
    r.Hud->FadeInElements(true);
    r.Seconds(0.6);
    // The immediate fade-out takes every graphic to 0.2, unlike the resting state, where info
    // graphics stay at 0.7.
    r.Hud->FadeOutElements(false);
    ExpectAlphas(r, 0.2f, 0.2f, 0.2f, "dimmed at once: info graphics too");

    // The immediate fade-in goes to the authored alphas, so the bar ends at 0.8 and not at the 0.9
    // of the animated one.
    r.Hud->FadeInElements(false);
    ExpectAlphas(r, 1.0f, 1.0f, 0.8f, "default alphas at once");

    r.Hud->FadeAllElements(0.0f, true);
    EXPECT_FALSE(r.Collider->Enabled()) << "unhittable before the fade ends";
    // One step into the fade the bar is still visible, which shows that the fade is animated
    // although the collider is already off.
    r.World.Step();
    EXPECT_GT(r.Bar->Alpha(), 0.0f);
    r.Seconds(0.6);
    ExpectAlphas(r, 0.0f, 0.0f, 0.0f, "faded out");
}

TEST(HUDView, AnImmediateFadeIsNotUndoneByARunningOne)
{
    HudRig r;
    r.Hud->FadeInElements(true);
    r.Seconds(0.1);
    // The fade-in is still running at 0.1 s. The immediate fade has to stop it, or its next steps
    // would raise the alphas again before the check.
    r.Hud->FadeAllElements(0.0f, false);
    r.Seconds(0.6);
    ExpectAlphas(r, 0.0f, 0.0f, 0.0f, "the later, immediate fade wins");
}

TEST(HUDView, AuthoredListKeepsTheAuthoredAlphasAndAuthoringCommands)
{
    HudRig r(/*authoredList*/ true);
    ASSERT_EQ(r.Hud->FadeableElements().size(), 2u);
    // Entry 1 is the bar. Its 0.8 was set after the list was assigned, so the alpha must have been
    // read on waking and not when the list was filled.
    EXPECT_FLOAT_EQ(r.Hud->FadeableElements()[1].DefaultAlphaValue, 0.8f);
    r.Hud->FadeInElements(false);
    EXPECT_FLOAT_EQ(r.Bar->Alpha(), 0.8f);
    EXPECT_FLOAT_EQ(r.Heart->Alpha(), 1.0f) << "not listed: left alone";

    r.Bar->SetAlpha(0.5f);
    // Reads the current alphas into the list as the new defaults; changing a graphic does not
    // update its entry by itself.
    r.Hud->GetFadeableElementsAlpha();
    EXPECT_FLOAT_EQ(r.Hud->FadeableElements()[1].DefaultAlphaValue, 0.5f);
    r.Hud->GetFadeableElements();
    // The two listed entries stay and the three graphics found are added, 2 + 3 = 5, so the text
    // and the bar now appear twice.
    EXPECT_EQ(r.Hud->FadeableElements().size(), 5u) << "running it again appends every graphic again";
}

TEST(HUDView, AuthoringCommandsOnAnEmptyListSayNothingWasFound)
{
    Engine::Core::ScopedLogCapture log;
    Views::RegisterOverlayComponents(Engine::Core::ComponentRegistry::Instance());
    Engine::Core::World world{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    auto& hud = world.CreateScene("s").CreateObject("HUD").AddComponent<HUDView>();
    ASSERT_TRUE(hud.FadeableElements().empty());
    hud.GetFadeableElementsAlpha();
    // The capture began before the HUD was created, so a count of one also shows that waking
    // without graphics does not log this message.
    EXPECT_EQ(log.Count("No fadeable elements found!", Engine::Core::LogLevel::Info), 1u);
    EXPECT_TRUE(hud.FadeableElements().empty());
    hud.ShowHUD(0.0f); // no collider, no graphics: nothing to do, nothing breaks
    world.StepSeconds(1.0);
}

TEST(HUDView, FadeAllElementsOperationTakesValueAndAnimated)
{
    HudRig r;
    // Starts from the authored alphas, so the 0.3 below is a real change for all three graphics.
    r.Hud->FadeInElements(false);
    // The list holds the arguments in order: the target alpha, then whether to animate. Leaving
    // out the second one is an error, not a default.
    r.Hud->CallOperation("FadeAllElements", Engine::Core::Value(Engine::Core::ValueList{0.3f, false}));
    ExpectAlphas(r, 0.3f, 0.3f, 0.3f, "through the registry");
    EXPECT_THROW(r.Hud->CallOperation("FadeAllElements", Engine::Core::Value(Engine::Core::ValueList{0.3f})),
                 Engine::Core::ArgumentException);
}
