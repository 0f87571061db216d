/*
 * Checks how anchors, pivot, anchored position and size delta turn into rectangles, and how those
 * map to root space, world space and screen pixels. The tests build small trees on a fresh Rig and
 * compare the results with numbers worked out by hand. The canvas roots keep their pivot in the
 * centre, so root-space values count from the middle of the canvas with +y up. Changes to a parent
 * must show in its children as soon as they are read, without a world step.
 */
#include "UiTestRig.h"

#include "engine/ui/UiComponents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace UiTest;
using Ui::Rect;

// One tolerance on the length of the difference covers the three axes together. A NaN fails too,
// since it is never less than the limit.
void ExpectNear(glm::vec3 a, glm::vec3 b)
{
    EXPECT_LT(glm::length(a - b), 1e-4f) << a.x << "," << a.y << "," << a.z;
}
void ExpectRect(const Rect& r, glm::vec2 min, glm::vec2 size)
{
    EXPECT_NEAR(r.Min.x, min.x, 1e-4f);
    EXPECT_NEAR(r.Min.y, min.y, 1e-4f);
    EXPECT_NEAR(r.Size.x, size.x, 1e-4f);
    EXPECT_NEAR(r.Size.y, size.y, 1e-4f);
}

TEST(Layout, AnchorsPivotAndSizeGiveTheRectInTheParent)
{
    // Parent: 200 x 100 about its centre, so its rect spans (-100, -50) .. (100, 50).
    struct Case
    {
        std::string Name;
        // Anchors and pivot are fractions: anchors of the parent's rect, the pivot of the child's
        // own. The size is parent size * (AnchorMax - AnchorMin) + SizeDelta. The pivot sits at
        // the same fraction between the two anchors, shifted by Position, and the min corner lies
        // pivot * size below and left of it.
        glm::vec2 AnchorMin, AnchorMax, Position, SizeDelta, Pivot;
        glm::vec2 ExpectedMin, ExpectedSize;
    };
    // Worked through for the pivot off centre: anchors 0..1 give size 200 x 100, pivot (0, 1)
    // starts at the parent's top-left (-100, 50), position (5, 0) moves it to (-95, 50), and going
    // down one full height gives min (-95, -50).
    const std::vector<Case> cases{
        {"centred fixed size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {40, 20},
         {0.5f, 0.5f},
         {-20, -10},
         {40, 20}},
        {"centred, moved",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {10, -5},
         {40, 20},
         {0.5f, 0.5f},
         {-10, -15},
         {40, 20}},
        {"stretched over the parent", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {-100, -50}, {200, 100}},
        {"stretched with 10 insets", {0, 0}, {1, 1}, {0, 0}, {-20, -20}, {0.5f, 0.5f}, {-90, -40}, {180, 80}},
        {"bottom-left corner, pivot there", {0, 0}, {0, 0}, {10, 5}, {30, 30}, {0, 0}, {-90, -45}, {30, 30}},
        {"top-right corner, pivot there", {1, 1}, {1, 1}, {-10, -10}, {30, 20}, {1, 1}, {60, 20}, {30, 20}},
        {"top-left pivot at the centre",
         {0, 1},
         {0, 1},
         {0, 0},
         {20, 20},
         {0.5f, 0.5f},
         {-110, 40},
         {20, 20}},
        {"horizontal stretch along the bottom",
         {0, 0},
         {1, 0},
         {0, 15},
         {0, 30},
         {0.5f, 0.5f},
         {-100, -50},
         {200, 30}},
        {"stretch with the pivot off centre", {0, 0}, {1, 1}, {5, 0}, {0, 0}, {0, 1}, {-95, -50}, {200, 100}},
        {"left half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {-100, -50}, {100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Rig rig;
        Ui::Canvas& canvas = rig.MakeCanvas({200, 100});
        Ui::RectTransform& rect = rig.MakeRect(canvas.Object(), "Child", c.AnchorMin, c.AnchorMax, c.Position,
                                               c.SizeDelta, c.Pivot);
        ExpectRect(rect.RectInRoot(), c.ExpectedMin, c.ExpectedSize);
        EXPECT_NEAR(rect.Size().x, c.ExpectedSize.x, 1e-4f);
        // The rect's own space has the pivot at the origin.
        ExpectRect(rect.GetRect(), -c.Pivot * c.ExpectedSize, c.ExpectedSize);
    }
}

TEST(Layout, NestedRectsFollowTheirParentsAndResizes)
{
    Rig rig;
    Ui::Canvas& canvas = rig.MakeCanvas({400, 200});
    // Panel: the right half with 20 units of margin; Label: its top strip of 30 units.
    Ui::RectTransform& panel = rig.MakeRect(canvas.Object(), "Panel", {0.5f, 0}, {1, 1}, {0, 0}, {-40, -40});
    Ui::RectTransform& label =
        rig.MakeRect(panel.Object(), "Label", {0, 1}, {1, 1}, {0, 0}, {0, 30}, {0.5f, 1});
    // Hangs on the middle of the label's left edge, at (20, 65). Position 5 and a pivot on its own
    // left edge put its min corner at (25, 60).
    Ui::RectTransform& icon =
        rig.MakeRect(label.Object(), "Icon", {0, 0.5f}, {0, 0.5f}, {5, 0}, {10, 10}, {0, 0.5f});
    ExpectRect(panel.RectInRoot(), {20, -80}, {160, 160});
    ExpectRect(label.RectInRoot(), {20, 50}, {160, 30});
    ExpectRect(icon.RectInRoot(), {25, 60}, {10, 10});

    // Resizing the root moves and stretches everything below it.
    canvas.Root()->SetSizeDelta({800, 200});
    // The right half is now 400 wide with its centre at x 200: 400 - 40 = 360, and the left edge
    // stays at 20. The icon's two anchors coincide, so it keeps its size.
    ExpectRect(panel.RectInRoot(), {20, -80}, {360, 160});
    ExpectRect(label.RectInRoot(), {20, 50}, {360, 30});
    ExpectRect(icon.RectInRoot(), {25, 60}, {10, 10});

    // SetSize keeps the anchors and fixes the size.
    label.SetSize({100, 40});
    // The pivot (0.5, 1) holds still at (200, 80), the middle of the panel's top edge. A width of
    // 100 then starts at 150 and a height of 40 at y 40.
    ExpectRect(label.RectInRoot(), {150, 40}, {100, 40});
}

TEST(Layout, LayoutWritesOnlyXYAndKeepsRotationScaleAndDepth)
{
    Rig rig;
    Ui::Canvas& canvas = rig.MakeCanvas({200, 100});
    Ui::RectTransform& rect = rig.MakeRect(canvas.Object(), "Button", {40, 20});
    rect.Transform().SetLocalPosition({0, 0, -15}); // a punch towards the viewer
    rect.Transform().SetLocalEulerAngles({0, 33, 0});
    rect.Transform().SetLocalScale({2, 2, 2});
    // Set last on purpose: this makes the layout write the position again, after depth, rotation
    // and scale have been changed by hand. Anchors and parent pivot are both centred, so the
    // anchored position equals the local x and y.
    rect.SetAnchoredPosition({10, 20});
    EXPECT_EQ(rect.Transform().LocalPosition(), glm::vec3(10, 20, -15));
    EXPECT_NEAR(rect.Transform().LocalEulerAngles().y, 33.0f, 1e-3f);
    EXPECT_EQ(rect.Transform().LocalScale(), glm::vec3(2));
}

TEST(Layout, WorldCornersFollowTheCanvasTransform)
{
    Rig rig;
    Ui::Canvas& canvas = rig.MakeCanvas({200, 100});
    canvas.Transform().SetLocalPosition({0, 1, 2});
    canvas.Transform().SetLocalScale(glm::vec3(0.01f)); // 100 canvas units a metre
    Ui::RectTransform& rect = rig.MakeRect(canvas.Object(), "Half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0});

    // The corners run bottom-left, top-left, top-right, bottom-right. At scale 0.01 the canvas is
    // 2 x 1 metres, so it reaches 1 to each side and 0.5 up and down from (0, 1, 2).
    auto root = canvas.Root()->WorldCorners();
    ExpectNear(root[0], {-1, 0.5f, 2});
    ExpectNear(root[1], {-1, 1.5f, 2});
    ExpectNear(root[2], {1, 1.5f, 2});
    ExpectNear(root[3], {1, 0.5f, 2});
    auto half = rect.WorldCorners();
    ExpectNear(half[0], {-1, 0.5f, 2});
    ExpectNear(half[2], {0, 1.5f, 2});

    // Turned right by 90 degrees the canvas's +x points to -z... or +z: ask the transform.
    canvas.Transform().SetLocalEulerAngles({0, 90, 0});
    const glm::vec3 right = canvas.Transform().Right();
    auto turned = rect.WorldCorners();
    // Bottom-left is one metre against the canvas's right and half a metre down. Bottom-right lies
    // on the canvas's middle line, so the turn does not move it.
    ExpectNear(turned[0], glm::vec3(0, 1, 2) + right * -1.0f + glm::vec3(0, -0.5f, 0));
    ExpectNear(turned[3], glm::vec3(0, 1, 2) + glm::vec3(0, -0.5f, 0));
}

TEST(Layout, ARectUnderAPlainObjectIsARoot)
{
    Rig rig;
    Core::GameObject& plain = rig.Scene.CreateObject("Plain");
    Core::GameObject& child = rig.Scene.CreateObject("Child", &plain);
    child.Transform().SetLocalPosition({3, 4, 5});
    auto& rect = child.AddComponent<Ui::RectTransform>();
    rect.SetSizeDelta({10, 20});
    rect.SetAnchoredPosition({100, 100}); // no parent rect: the transform stays the truth
    EXPECT_TRUE(rect.IsRoot());
    EXPECT_EQ(child.Transform().LocalPosition(), glm::vec3(3, 4, 5));
    // Size delta and pivot still shape the rect of a root; just the position is left to the
    // transform.
    ExpectRect(rect.GetRect(), {-5, -10}, {10, 20});
}

TEST(Layout, ScreenOverlayCanvasCoversTheScreenWithScaling)
{
    Rig rig;
    // The 1 x 1 size is a placeholder, since in overlay mode the root takes its size from the
    // screen.
    Ui::Canvas& canvas = rig.MakeCanvas({1, 1});
    canvas.SetRenderMode(Ui::RenderMode::ScreenOverlay);
    Ui::RectTransform& corner =
        rig.MakeRect(canvas.Object(), "TopRight", {1, 1}, {1, 1}, {0, 0}, {100, 50}, {1, 1});
    Ui::Canvas::UpdateScreenCanvases(rig.World, {1080, 1920});
    auto c = corner.WorldCorners();
    ExpectNear(c[2], {1080, 1920, 0}); // top-right of the screen in pixels, +y up
    ExpectNear(c[0], {980, 1870, 0});

    // A reference resolution of half the screen doubles every canvas unit.
    Ui::RegisterUiComponents(Core::ComponentRegistry::Instance());
    // The field is set through the schema by name, so the components must be registered before
    // this lookup.
    const Core::TypeInfo* info = Core::ComponentRegistry::Instance().Find("Canvas");
    ASSERT_NE(info, nullptr);
    info->FindField("referenceResolution")
        ->Set(canvas, Core::Value(Core::ValueList{Core::Value(540), Core::Value(960)}));
    canvas.SetScreenSize({1080, 1920});
    // 1080 / 540 and 1920 / 960 are both 2, so neither axis has to win over the other. The root
    // then measures the screen in canvas units, 540 x 960.
    EXPECT_FLOAT_EQ(canvas.ScaleFactor(), 2.0f);
    EXPECT_EQ(canvas.Root()->Size(), glm::vec2(540, 960));
    auto b = corner.WorldCorners();
    ExpectNear(b[2], {1080, 1920, 0});
    // 100 x 50 units now cover 200 x 100 pixels, still hung on the top-right corner.
    ExpectNear(b[0], {1080 - 200, 1920 - 100, 0});
}

} // namespace
