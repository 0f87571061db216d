/*
 * Checks how a FadeableElement moves an image's alpha between zero and the value it recorded when
 * it was built. A test makes a FadeRig, wraps its image in an element, calls Show or Hide and
 * advances the world by hand in steps of 0.1 s. Game time moves only in these steps, so the alpha
 * can be compared at exact times.
 */
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "views/fadeable/FadeableElement.h"

#include <gtest/gtest.h>

using Engine::Core::Color;
using Engine::Tween::Ease;
using Views::FadeableElement;

namespace
{

struct FadeRig
{
    // Members are built in the order they stand: the scene needs the world and the image needs the
    // scene.
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 0.1f};
    Engine::Core::Scene& Scene = World.CreateScene("s");
    Engine::Ui::Image& Image = Scene.CreateObject("Image").AddComponent<Engine::Ui::Image>();

    FadeRig(Color color) { Image.SetColor(color); }
};

} // namespace

TEST(FadeableElement, ShowReturnsToTheRecordedAlphaWhateverTheAlphaWasBefore)
{
    for (float before : {0.0f, 0.9f, 1.0f})
    {
        FadeRig rig({0.2f, 0.4f, 0.6f, 0.4f});
        FadeableElement element(rig.Image);
        EXPECT_FLOAT_EQ(element.DefaultAlphaValue, 0.4f);
        // Changed after the element was built, so the recorded 0.4 must survive it and remain the
        // target.
        rig.Image.SetAlpha(before);
        element.Show(0.5f, 0.0f, Ease::Linear);
        // Six steps of 0.1 s, one more than the 0.5 s fade needs.
        rig.World.StepSeconds(0.6);
        EXPECT_NEAR(rig.Image.Alpha(), 0.4f, 1e-5f) << "from " << before;
        EXPECT_FLOAT_EQ(rig.Image.Color().G, 0.4f);
    }
}

TEST(FadeableElement, HideAtOnceKeepsTheColour)
{
    struct Case
    {
        const char* Name;
        std::function<void(FadeableElement&)> Hide;
    };
    const std::vector<Case> cases = {
        {"Hide(0)", [](FadeableElement& e) { e.Hide(0.0f, Ease::Linear); }},
        {"HideImmediately", [](FadeableElement& e) { e.HideImmediately(); }},
    };
    for (const Case& c : cases)
    {
        FadeRig rig({0.2f, 0.4f, 0.6f, 0.8f});
        FadeableElement element(rig.Image);
        c.Hide(element);
        EXPECT_EQ(rig.Image.Color(), (Color{0.2f, 0.4f, 0.6f, 0.0f})) << c.Name << " before the next frame";
        // Two more frames would reveal a leftover tween still writing the alpha.
        rig.World.StepFrames(2);
        EXPECT_EQ(rig.Image.Color(), (Color{0.2f, 0.4f, 0.6f, 0.0f})) << c.Name;
    }
}

TEST(FadeableElement, ShowWaitsForItsDelayThenFadesLinearly)
{
    FadeRig rig({1, 1, 1, 1});
    FadeableElement element(rig.Image);
    element.HideImmediately();
    element.Show(1.0f, 2.0f, Ease::Linear);
    for (int frame = 1; frame <= 20; ++frame)
    {
        rig.World.Step();
        EXPECT_NEAR(rig.Image.Alpha(), 0.0f, 1e-4f) << "frame " << frame << " is inside the delay";
    }
    // The count restarts where the delay ended: frame 3 of the 1 s fade expects 0.3.
    for (int frame = 1; frame <= 10; ++frame)
    {
        rig.World.Step();
        EXPECT_NEAR(rig.Image.Alpha(), frame * 0.1f, 1e-4f) << "frame " << frame << " of the fade";
    }
}

TEST(FadeableElement, ShowAfterAHideInProgressWins)
{
    FadeRig rig({1, 1, 1, 0.6f});
    FadeableElement element(rig.Image);
    element.Hide(1.0f, Ease::Linear);
    rig.World.StepSeconds(0.3);
    element.Show(0.2f, 0.0f, Ease::Linear);
    // The hide had 0.7 s left; running for 1.5 s would expose it if it still pulled the alpha down
    // after the show.
    rig.World.StepSeconds(1.5);
    EXPECT_NEAR(rig.Image.Alpha(), 0.6f, 1e-5f);
}

TEST(FadeableElement, FadesOnGameTimeAndLetsGoOfADestroyedGraphic)
{
    FadeRig rig({1, 1, 1, 1});
    FadeableElement element(rig.Image);
    rig.World.Clock().SetTimeScale(0.0f);
    element.Hide(0.5f, Ease::Linear);
    rig.World.StepFrames(10);
    EXPECT_FLOAT_EQ(rig.Image.Alpha(), 1.0f) << "a stopped game clock holds the fade";
    rig.World.Clock().SetTimeScale(1.0f);

    // No game time has passed for the hide so far, so the image goes while its fade is still
    // pending.
    Engine::Core::Scene::Destroy(rig.Image.Object());
    rig.World.StepFrames(10);
    EXPECT_NO_THROW(element.Show(0.5f, 0.0f, Ease::Linear));
    EXPECT_NO_THROW(element.HideImmediately());
    rig.World.StepFrames(10);
}
