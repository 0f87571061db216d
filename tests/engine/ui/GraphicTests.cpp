/*
 * Exercises how UI graphics become drawable data: alpha through nested groups, the collected draw
 * items and their order, fill meshes with their texture coordinates, and text content and
 * versioning. Tests that need a scene build their own Rig, and the table-driven scene tests build
 * one per case, so no component state leaks between cases. Fill meshes are judged by area,
 * centroid and the position-to-UV relation instead of by vertex lists, so the triangulation can
 * change as long as the covered shape stays the same.
 */
#include "UiTestRig.h"

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace UiTest;

// The expected value is the graphic's alpha times each enabled group's alpha on the way up,
// stopping after a group that ignores its parents. With 0.8 on the label and 0.5 on both groups
// that is 0.8 * 0.5 * 0.5 = 0.2; when the row ignores its parents, the panel's factor drops out
// and 0.4 remains.
TEST(CanvasGroup, AlphaMultipliesDownTheTree)
{
    struct Case
    {
        std::string Name;
        float PanelGroup, RowGroup; // < 0: no group there
        bool RowIgnoresParents;
        bool PanelGroupEnabled;
        float GraphicAlpha;
        float Expected;
    };
    const std::vector<Case> cases{
        {"no groups", -1, -1, false, true, 0.8f, 0.8f},
        {"one group", 0.5f, -1, false, true, 0.8f, 0.4f},
        {"two groups", 0.5f, 0.5f, false, true, 0.8f, 0.2f},
        {"inner group ignores the outer", 0.5f, 0.5f, true, true, 0.8f, 0.4f},
        {"disabled group has no effect", 0.5f, -1, false, false, 0.8f, 0.8f},
        {"faded out panel", 0.0f, 1.0f, false, true, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Rig rig;
        auto& canvas = rig.MakeCanvas({100, 100});
        auto& panel = rig.MakeRect(canvas.Object(), "Panel", {80, 80});
        auto& row = rig.MakeRect(panel.Object(), "Row", {80, 20});
        auto& label = rig.MakeRect(row.Object(), "Label", {80, 20}).Object().AddComponent<Ui::Text>();
        label.SetAlpha(c.GraphicAlpha);
        // Zero is a real group alpha, used by the faded out case, so only negative values mean
        // that no group is added.
        if (c.PanelGroup >= 0)
        {
            auto& g = panel.Object().AddComponent<Ui::CanvasGroup>();
            g.SetAlpha(c.PanelGroup);
            g.SetEnabled(c.PanelGroupEnabled);
        }
        if (c.RowGroup >= 0)
        {
            auto& g = row.Object().AddComponent<Ui::CanvasGroup>();
            g.SetAlpha(c.RowGroup);
            g.SetIgnoreParentGroups(c.RowIgnoresParents);
        }
        EXPECT_NEAR(label.EffectiveAlpha(), c.Expected, 1e-6f);
        EXPECT_NEAR(label.DrawColor().A, c.Expected, 1e-6f);
        EXPECT_EQ(label.Color().A, c.GraphicAlpha); // the graphic's own colour is untouched
    }
}

// Items come out parent first, then children in sibling order. A graphic is left out when its
// alpha is zero, its object is inactive or its component is disabled.
TEST(DrawList, HierarchyOrderVisibleGraphicsOnly)
{
    Rig rig;
    auto& canvas = rig.MakeCanvas({100, 100});
    // The depth of 3 lets the corner check at the end show that the canvas transform reaches the
    // item corners.
    canvas.Transform().SetLocalPosition({0, 0, 3});
    auto& back = rig.MakeRect(canvas.Object(), "Back", {100, 100}).Object().AddComponent<Ui::Image>();
    auto& panel = rig.MakeRect(canvas.Object(), "Panel", {50, 50});
    auto& icon = rig.MakeRect(panel.Object(), "Icon", {10, 10}).Object().AddComponent<Ui::Image>();
    auto& label = panel.Object().AddComponent<Ui::Text>(); // on the parent: drawn before its children
    auto& hidden = rig.MakeRect(canvas.Object(), "Hidden", {10, 10}).Object().AddComponent<Ui::Image>();
    hidden.SetAlpha(0.0f);
    auto& off = rig.MakeRect(canvas.Object(), "Off", {10, 10});
    off.Object().AddComponent<Ui::Image>();
    off.Object().SetActive(false);
    auto& disabled = rig.MakeRect(canvas.Object(), "Disabled", {10, 10}).Object().AddComponent<Ui::Image>();
    disabled.SetEnabled(false);
    auto& front = rig.MakeRect(canvas.Object(), "Front", {20, 20}).Object().AddComponent<Ui::Image>();
    front.SetColor({1, 0, 0, 0.5f});
    // Added after the graphics, yet it still halves the icon beneath it, from 1 to 0.5. Front sits
    // outside the panel, so its 0.5 is purely its own colour.
    panel.Object().AddComponent<Ui::CanvasGroup>().SetAlpha(0.5f);

    std::vector<Ui::DrawItem> items = Ui::CollectDrawItems(rig.World);
    std::vector<Ui::Graphic*> order;
    for (auto& item : items)
        order.push_back(item.Source);
    EXPECT_EQ(order, (std::vector<Ui::Graphic*>{&back, &label, &icon, &front}));
    // This has to be an ASSERT: the lines below index up to items[3], and a shorter list would be
    // read out of bounds.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FLOAT_EQ(items[2].Color.A, 0.5f);
    EXPECT_EQ(items[3].Color, (Core::Color{1, 0, 0, 0.5f}));
    EXPECT_LT(items[0].Order, items[1].Order);
    EXPECT_EQ(items[1].AsText(), &label);
    EXPECT_EQ(items[1].AsImage(), nullptr);
    // Front is 20 wide and centred on the canvas, so its right edge lies at x = 10.
    EXPECT_FLOAT_EQ(items[3].Corners[2].x, 10.0f);
    EXPECT_FLOAT_EQ(items[3].Corners[2].z, 3.0f);
}

// Creation order is the reverse of the expected order, so only the sorting can produce it: world
// first, then the overlays with the default order ahead of 5. The nested canvas has a canvas above
// it and therefore is not a root.
TEST(DrawList, OverlayCanvasesComeAfterWorldCanvasesInSortingOrder)
{
    Rig rig;
    auto& top = rig.MakeCanvas({10, 10}, "Top");
    top.SetRenderMode(Ui::RenderMode::ScreenOverlay);
    top.SetSortingOrder(5);
    auto& low = rig.MakeCanvas({10, 10}, "Low");
    low.SetRenderMode(Ui::RenderMode::ScreenOverlay);
    auto& world = rig.MakeCanvas({10, 10}, "World");
    auto& nested = rig.MakeRect(world.Object(), "Nested", {5, 5}).Object().AddComponent<Ui::Canvas>();
    (void)nested;
    auto roots = Ui::Canvas::FindRootCanvases(rig.World);
    EXPECT_EQ(roots, (std::vector<Ui::Canvas*>{&world, &low, &top}));
}

// The area a mesh covers, from its triangles.
float MeshArea(const std::vector<Ui::UiVertex>& mesh)
{
    float area = 0.0f;
    // Writing the bound as i + 2 < size avoids the unsigned wrap that size - 2 would cause on an
    // empty mesh.
    for (std::size_t i = 0; i + 2 < mesh.size(); i += 3)
    {
        const glm::vec2 a = mesh[i].Position, b = mesh[i + 1].Position, c = mesh[i + 2].Position;
        // Half the cross product of two edges. The absolute value makes winding irrelevant, and
        // overlapping triangles count twice, so an overlap shows up as too much area.
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return area;
}

// Weights each triangle's centre by its area, so the result does not depend on how the shape is
// split. An empty or zero-area mesh gives the origin instead of dividing by zero.
glm::vec2 MeshCentroid(const std::vector<Ui::UiVertex>& mesh)
{
    glm::vec2 sum(0.0f);
    float total = 0.0f;
    for (std::size_t i = 0; i + 2 < mesh.size(); i += 3)
    {
        const glm::vec2 a = mesh[i].Position, b = mesh[i + 1].Position, c = mesh[i + 2].Position;
        const float area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
        sum += (a + b + c) / 3.0f * area;
        total += area;
    }
    return total > 0 ? sum / total : sum;
}

TEST(ImageFill, MeshCoversTheFilledPart)
{
    struct Case
    {
        std::string Name;
        Ui::FillMethod Method;
        // The meaning depends on the method: 0 is left for horizontal but bottom for vertical and
        // radial; 1 is right, top and right respectively; radial also uses 2 for top.
        int Origin;
        bool Clockwise;
        float Amount;
        float ExpectedFraction;
        glm::vec2 CentroidSign; // which side of the centre the filled part lies on (0: centred)
    };
    // Radial amounts are multiples of an eighth because on a square each eighth turn from an
    // edge's middle covers equal area; other angles would not match their fraction. Three quarters
    // anticlockwise from the right leaves only the bottom right quadrant empty, which pushes the
    // centroid up and left.
    const std::vector<Case> cases{
        {"simple ignores the amount", Ui::FillMethod::None, 0, true, 0.3f, 1.0f, {0, 0}},
        {"horizontal from the left", Ui::FillMethod::Horizontal, 0, true, 0.25f, 0.25f, {-1, 0}},
        {"horizontal from the right", Ui::FillMethod::Horizontal, 1, true, 0.25f, 0.25f, {1, 0}},
        {"vertical from the bottom", Ui::FillMethod::Vertical, 0, true, 0.5f, 0.5f, {0, -1}},
        {"vertical from the top", Ui::FillMethod::Vertical, 1, true, 0.5f, 0.5f, {0, 1}},
        {"empty", Ui::FillMethod::Horizontal, 0, true, 0.0f, 0.0f, {0, 0}},
        {"amount above 1 is full", Ui::FillMethod::Vertical, 0, true, 3.0f, 1.0f, {0, 0}},
        {"radial full", Ui::FillMethod::Radial360, 0, true, 1.0f, 1.0f, {0, 0}},
        {"radial half from the top clockwise", Ui::FillMethod::Radial360, 2, true, 0.5f, 0.5f, {1, 0}},
        {"radial half from the top anticlockwise", Ui::FillMethod::Radial360, 2, false, 0.5f, 0.5f, {-1, 0}},
        {"radial quarter from the bottom clockwise",
         Ui::FillMethod::Radial360,
         0,
         true,
         0.25f,
         0.25f,
         {-1, -1}},
        {"radial three quarters from the right", Ui::FillMethod::Radial360, 1, false, 0.75f, 0.75f, {-1, 1}},
        {"radial eighth", Ui::FillMethod::Radial360, 2, true, 0.125f, 0.125f, {1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Rig rig;
        auto& canvas = rig.MakeCanvas({100, 100});
        auto& image = rig.MakeRect(canvas.Object(), "Timer", {40, 40}).Object().AddComponent<Ui::Image>();
        image.SetFillMethod(c.Method);
        image.SetFillOrigin(c.Origin);
        image.SetFillClockwise(c.Clockwise);
        image.SetFillAmount(c.Amount);
        const auto mesh = image.BuildMesh();
        EXPECT_EQ(mesh.size() % 3, 0u);
        EXPECT_NEAR(MeshArea(mesh), 1600.0f * c.ExpectedFraction, 1e-2f);
        if (mesh.empty())
            continue;
        const glm::vec2 centroid = MeshCentroid(mesh);
        for (int axis = 0; axis < 2; ++axis)
        {
            // The margin of 1 sits below the smallest offset in the table, about 3.33 for the
            // three-quarter radial fill, and well above rounding noise.
            if (c.CentroidSign[axis] == 0)
                EXPECT_NEAR(centroid[axis], 0.0f, 1e-3f) << "axis " << axis;
            else
                EXPECT_GT(centroid[axis] * c.CentroidSign[axis], 1.0f) << "axis " << axis;
        }
        // Texture coordinates follow the positions: left edge u 0, top edge v 0.
        for (const Ui::UiVertex& v : mesh)
        {
            // The rect spans -20 to 20, so x = -20 gives u = 0 and x = 20 gives u = 1, while v
            // runs downwards. A partial fill thus crops the picture and does not squeeze it.
            EXPECT_NEAR(v.Uv.x, (v.Position.x + 20.0f) / 40.0f, 1e-5f);
            EXPECT_NEAR(v.Uv.y, (20.0f - v.Position.y) / 40.0f, 1e-5f);
        }
    }
}

TEST(ImageFill, SpriteRectAndAspectShapeTheMesh)
{
    Rig rig;
    auto& canvas = rig.MakeCanvas({200, 200});
    auto& image = rig.MakeRect(canvas.Object(), "Icon", {100, 50}).Object().AddComponent<Ui::Image>();
    auto pixels = std::shared_ptr<const std::uint8_t[]>(new std::uint8_t[64 * 32 * 4]());
    image.SetSprite(Core::Texture::FromRgba(64, 32, pixels));
    image.SetSpriteRect({16, 0, 16, 16}); // a square from the top row
    // The result holds minimum and maximum corners, not a size: 16/64 = 0.25 and 0/32 = 0, then
    // 32/64 = 0.5 and 16/32 = 0.5.
    EXPECT_EQ(image.UvRect(), glm::vec4(0.25f, 0.0f, 0.5f, 0.5f));
    image.SetPreserveAspect(true);
    const auto mesh = image.BuildMesh();
    EXPECT_NEAR(MeshArea(mesh), 50.0f * 50.0f, 1e-2f); // square, as tall as the rect
    // Native size follows the 16 by 16 sprite rect, not the 64 by 32 texture.
    image.SetNativeSize();
    EXPECT_EQ(image.Rect()->Size(), glm::vec2(16, 16));
    // NaN compares false against any bound, so an ordinary range check may let it through; it has
    // to end up as 0.
    image.SetFillAmount(std::nanf(""));
    EXPECT_EQ(image.FillAmount(), 0.0f);
}

TEST(Text, EscapedNewlinesBecomeLineBreaks)
{
    struct Case
    {
        std::string In, Out;
    };
    // Only a backslash directly followed by n is replaced. Two backslashes and an n keep the first
    // backslash and turn the rest into a line break, so doubling does not escape the sequence. A
    // trailing backslash has no partner and stays.
    for (const Case& c : std::vector<Case>{
             {"Áno\\nNie", "Áno\nNie"},
             {"a\\n\\nb", "a\n\nb"},
             {"no breaks", "no breaks"},
             {"ends with \\", "ends with \\"},
             {"\\t stays", "\\t stays"},
             {"\\\\n", "\\\n"},
             {"", ""},
         })
        EXPECT_EQ(Ui::ReplaceEscapedNewlines(c.In), c.Out) << c.In;
}

TEST(Text, VersionChangesWithLayoutAndBadSizesAreRefused)
{
    Rig rig;
    auto& canvas = rig.MakeCanvas({100, 100});
    auto& text = canvas.Object().AddComponent<Ui::Text>();
    const auto v0 = text.Version();
    text.SetText("20");
    EXPECT_GT(text.Version(), v0);
    const auto v1 = text.Version();
    // Setting an equal string must not raise the version, or unchanged text would look like a new
    // layout.
    text.SetText("20");
    EXPECT_EQ(text.Version(), v1);
    text.SetAlignment(Ui::HorizontalAlignment::Center, Ui::VerticalAlignment::Middle);
    EXPECT_GT(text.Version(), v1);
    text.SetAlpha(0.5f); // colour is not layout
    const auto v2 = text.Version();
    text.SetAlpha(0.2f);
    EXPECT_EQ(text.Version(), v2);
    // Both bad sizes must throw before anything is stored, which is why the size still reads 14
    // afterwards. NaN needs its own attention, since a plain "size <= 0" test is false for it.
    EXPECT_THROW(text.SetFontSize(0), Core::ArgumentOutOfRangeException);
    EXPECT_THROW(text.SetFontSize(std::nanf("")), Core::ArgumentOutOfRangeException);
    EXPECT_EQ(text.FontSize(), 14.0f);
}

} // namespace
