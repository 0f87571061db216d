/*
 * Plays scripted mouse and touch input into a world and checks what the event system makes of it:
 * hover, press, click, drag and blocking. The script feeds the input state, each world step
 * handles the entries that have come due, and a fixed set of parallel rays turns pixels into
 * points on a world-space canvas. The tests read the outcome from widget states, click counters
 * and slider values, so they depend on how many steps run between checks. The last test calls the
 * canvas raycast directly, without any input.
 */
#include "UiTestRig.h"

#include "engine/input/InputScript.h"
#include "engine/input/InputState.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiRaycast.h"

#include <gtest/gtest.h>

namespace
{
using namespace UiTest;

// A camera looking down +z whose pixels are 1 cm apart: pixel (320, 240) is the world
// origin, so on a canvas at scale 0.01 a pixel is one canvas unit.
class StraightRays : public Ui::IScreenRays
{
public:
    glm::vec2 ScreenSize() const override { return {640, 480}; }
    // Pixel y grows downwards and world y upwards, hence the swapped subtraction: pixel (330, 240)
    // starts at (0.1, 0, 0) and pixel (320, 140) at (0, 1, 0). The rays are parallel, so depth
    // does not shift the point that is hit. Pixels outside the screen get a ray as well, which the
    // slider drag relies on.
    bool ScreenPointToRay(glm::vec2 pixel, Physics::Ray& ray) const override
    {
        ray = {{(pixel.x - 320.0f) / 100.0f, (240.0f - pixel.y) / 100.0f, 0.0f}, {0, 0, 1}};
        return true;
    }
};

// The members are built in the order they are declared, after the base's world and scene: the
// button needs the canvas, and the canvas needs the scene. The world keeps a pointer to Rays and
// the click listener captures this, so a rig must stay where it was built.
struct PointerRig : Rig
{
    StraightRays Rays;
    Input::InputState& Input = Input::InputState::Attach(World);
    Ui::Canvas& CanvasRef = MakeCanvas({640, 480});
    Ui::EventSystem& Events = Scene.CreateObject("EventSystem").AddComponent<Ui::EventSystem>();
    Ui::Button& ButtonRef = MakeButton("Button", {10, 0});
    int Clicks = 0;

    PointerRig()
    {
        World.SetService<Ui::IScreenRays>(&Rays);
        // Five units along +z, in front of the rays, which start at z 0.
        CanvasRef.Transform().SetLocalPosition({0, 0, 5});
        CanvasRef.Transform().SetLocalScale(glm::vec3(0.01f));
        ButtonRef.OnClick.Subscribe([this] { ++Clicks; });
    }

    // The image is what a ray hits and what the button tints. The rig's counter is not subscribed
    // here, so clicks on further buttons do not show in Clicks.
    Ui::Button& MakeButton(const std::string& name, glm::vec2 position)
    {
        auto& rect = MakeRect(CanvasRef.Object(), name, {0.5f, 0.5f}, {0.5f, 0.5f}, position, {40, 20});
        auto& image = rect.Object().AddComponent<Ui::Image>();
        auto& button = rect.Object().AddComponent<Ui::Button>();
        button.SetTargetGraphic(&image);
        return button;
    }

    // Times are in seconds and a step lasts 0.1 s, so an entry at 0.1 is seen by the first step,
    // one at 0.2 by the second. Call it before stepping.
    void Play(std::string_view json)
    {
        Input::InputScript::Install(World, Input, Input::InputScript::Parse(json));
    }
};

TEST(EventSystem, HoverPressAndReleaseOnTheButtonClickIt)
{
    PointerRig rig;
    // Canvas point (10, 0) is pixel (330, 240).
    rig.Play(R"([{"t": 0.1, "pointer": [330, 240]},
                 {"t": 0.2, "mouse": 0, "action": "down"},
                 {"t": 0.3, "mouse": 0, "action": "up"}])");
    rig.World.Step();
    EXPECT_EQ(rig.Events.Hovered(), &rig.ButtonRef);
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Highlighted);
    rig.World.Step();
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Pressed);
    // The press alone must not count; the click comes with the release.
    EXPECT_EQ(rig.Clicks, 0);
    rig.World.Step();
    EXPECT_EQ(rig.Clicks, 1);
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Highlighted);
    // Steps without new input must not repeat the click.
    rig.World.StepFrames(3);
    EXPECT_EQ(rig.Clicks, 1);
}

TEST(EventSystem, ReleasingAwayFromTheButtonDoesNotClick)
{
    PointerRig rig;
    // Pixel (500, 400) is canvas point (180, -160), far outside the 40 x 20 button, so the release
    // finds nothing below it although the press began on the button.
    rig.Play(R"([{"t": 0.1, "mouse": 0, "action": "down", "pos": [330, 240]},
                 {"t": 0.2, "pointer": [500, 400]},
                 {"t": 0.3, "mouse": 0, "action": "up"}])");
    rig.World.StepFrames(4);
    EXPECT_EQ(rig.Clicks, 0);
    EXPECT_EQ(rig.Events.Hovered(), nullptr);
    EXPECT_EQ(rig.ButtonRef.State(), Ui::SelectionState::Normal);
}

TEST(EventSystem, WhatIsInFrontDecides)
{
    struct Case
    {
        std::string Name;
        std::function<void(PointerRig&)> Setup;
        int ExpectedClicks;
    };
    // Each setup changes a fresh rig, then one click lands on the button's centre. Only clicks
    // that reach the rig's own button count.
    const std::vector<Case> cases{
        {"nothing in front", [](PointerRig&) {}, 1},
        {"a panel drawn after the button blocks it",
         [](PointerRig& r) {
             // Centred and 200 x 200, it covers canvas point (10, 0). Created later under the same
             // parent, it is drawn over the button.
             r.MakeRect(r.CanvasRef.Object(), "Panel", {200, 200}).Object().AddComponent<Ui::Image>();
         },
         0},
        {"a panel that is no raycast target lets the click through",
         [](PointerRig& r)
         {
             r.MakeRect(r.CanvasRef.Object(), "Panel", {200, 200})
                 .Object()
                 .AddComponent<Ui::Image>()
                 .SetRaycastTarget(false);
         },
         1},
        {"a panel under a group that does not block lets it through",
         [](PointerRig& r)
         {
             // The group sits on the panel itself, so it frees just the panel and not the button,
             // which still has to take the click.
             auto& panel = r.MakeRect(r.CanvasRef.Object(), "Panel", {200, 200});
             panel.Object().AddComponent<Ui::Image>();
             panel.Object().AddComponent<Ui::CanvasGroup>().SetBlocksRaycasts(false);
         },
         1},
        {"a transparent panel still blocks",
         [](PointerRig& r) {
             // Alpha plays no part in hit testing; SetRaycastTarget and the group's flag are the
             // ways to let clicks through.
             r.MakeRect(r.CanvasRef.Object(), "Panel", {200, 200})
                 .Object()
                 .AddComponent<Ui::Image>()
                 .SetAlpha(0.0f);
         },
         0},
        {"a button drawn after it on the same spot takes the click",
         [](PointerRig& r) {
             r.MakeButton("Other", {10, 0});
         },
         0},
        {"not interactable: nothing", [](PointerRig& r) { r.ButtonRef.SetInteractable(false); }, 0},
        {"canvas seen from behind takes no hits",
         [](PointerRig& r) {
             r.CanvasRef.Transform().SetLocalEulerAngles({0, 180, 0});
         },
         0},
        {"canvas behind the camera",
         [](PointerRig& r) {
             // The rays start at z 0 and run towards +z, so a plane at z -5 is never reached.
             r.CanvasRef.Transform().SetLocalPosition({0, 0, -5});
         },
         0},
        {"a nearer world canvas in the way",
         [](PointerRig& r)
         {
             Ui::Canvas& near = r.MakeCanvas({640, 480}, "Near");
             // Depth 2 against the button's 5: the glass is hit first, and it belongs to another
             // canvas than the button.
             near.Transform().SetLocalPosition({0, 0, 2});
             near.Transform().SetLocalScale(glm::vec3(0.01f));
             r.MakeRect(near.Object(), "Glass", {100, 100}).Object().AddComponent<Ui::Image>();
         },
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        PointerRig rig;
        c.Setup(rig);
        rig.Play(R"([{"t": 0.1, "mouse": 0, "action": "click", "pos": [330, 240]}])");
        rig.World.StepFrames(3);
        EXPECT_EQ(rig.Clicks, c.ExpectedClicks);
    }
}

TEST(EventSystem, TouchOnAnOverlayCanvasClicksWithoutHover)
{
    PointerRig rig;
    Ui::Canvas& overlay = rig.MakeCanvas({1, 1}, "Screen");
    overlay.SetRenderMode(Ui::RenderMode::ScreenOverlay);
    // A button in the screen's top-left corner: pixels x 0..100, y 0..50 (+y down).
    auto& rect = rig.MakeRect(overlay.Object(), "Menu", {0, 1}, {0, 1}, {0, 0}, {100, 50}, {0, 1});
    auto& image = rect.Object().AddComponent<Ui::Image>();
    auto& menu = rect.Object().AddComponent<Ui::Button>();
    menu.SetTargetGraphic(&image);
    int menuClicks = 0;
    menu.OnClick.Subscribe([&] { ++menuClicks; });

    // The last entry names no action and is a whole tap by itself, so it needs no separate end.
    rig.Play(R"([{"t": 0.1, "touch": [30, 20], "action": "begin"},
                 {"t": 0.2, "touch": [30, 20], "action": "end"},
                 {"t": 0.3, "touch": [330, 240]}])");
    rig.World.Step();
    EXPECT_EQ(menu.State(), Ui::SelectionState::Pressed);
    // A touch presses without leaving a hovered widget behind, unlike the mouse.
    EXPECT_EQ(rig.Events.Hovered(), nullptr);
    rig.World.Step();
    EXPECT_EQ(menuClicks, 1);
    EXPECT_EQ(rig.Events.Hovered(), nullptr);
    rig.World.StepFrames(2); // a tap on the world-space button below the overlay's corner
    // The overlay covers the whole screen but has a graphic only in its corner, so elsewhere
    // touches reach the world canvas.
    EXPECT_EQ(rig.Clicks, 1);
    EXPECT_EQ(menuClicks, 1);
}

TEST(EventSystem, DraggingASliderSetsItsValue)
{
    PointerRig rig;
    auto& rect =
        rig.MakeRect(rig.CanvasRef.Object(), "Volume", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -100}, {200, 20});
    // Gives the ray something to hit; the press has to land on a graphic to reach the slider.
    rect.Object().AddComponent<Ui::Image>();
    auto& slider = rect.Object().AddComponent<Ui::Slider>();
    // The slider spans canvas x -100..100 at y -100: pixels x 220..420, y 340.
    rig.Play(R"([{"t": 0.1, "mouse": 0, "action": "down", "pos": [270, 340]},
                 {"t": 0.2, "pointer": [370, 340]},
                 {"t": 0.3, "pointer": [900, 340]},
                 {"t": 0.4, "mouse": 0, "action": "up"}])");
    rig.World.Step();
    // The press already sets the value, before any movement: (270 - 220) / 200 = 0.25. The next
    // step gives (370 - 220) / 200 = 0.75.
    EXPECT_FLOAT_EQ(slider.Value(), 0.25f);
    rig.World.Step();
    EXPECT_FLOAT_EQ(slider.Value(), 0.75f);
    // Pixel 900 is beyond both the slider and the 640-pixel screen, yet the drag goes on until the
    // button is released.
    rig.World.Step();
    EXPECT_FLOAT_EQ(slider.Value(), 1.0f); // dragged past the end: clamped
    rig.World.Step();
    EXPECT_EQ(rig.Events.PressedSelectable(), nullptr);
}

TEST(UiRaycast, ReportsDistanceAndLocalPoint)
{
    PointerRig rig;
    // The direction has length 2 on purpose: the distance must come out as 5 world units, not as
    // the 2.5 ray lengths it takes to get there.
    Physics::Ray ray{{0.1f, 0.05f, 0.0f}, {0, 0, 2}};
    auto hits = Ui::RaycastCanvas(rig.CanvasRef, ray, 100.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Target, rig.ButtonRef.TargetGraphic());
    EXPECT_NEAR(hits[0].Distance, 5.0f, 1e-4f);
    // World (0.1, 0.05) is canvas (10, 5); less the button's centre (10, 0) this leaves (0, 5),
    // inside its half height of 10.
    EXPECT_NEAR(hits[0].LocalPoint.x, 0.0f, 1e-3f); // the button's centre is at canvas x 10
    EXPECT_NEAR(hits[0].LocalPoint.y, 5.0f, 1e-3f);
    // The canvas is 5 away, past a limit of 4. A ray without direction also gives an empty list
    // instead of an error.
    EXPECT_TRUE(Ui::RaycastCanvas(rig.CanvasRef, ray, 4.0f).empty());
    EXPECT_TRUE(Ui::RaycastCanvas(rig.CanvasRef, Physics::Ray{{0, 0, 0}, {0, 0, 0}}, 100.0f).empty());
}

} // namespace
