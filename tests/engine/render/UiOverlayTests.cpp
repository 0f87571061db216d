// The renderer's UI path: canvases built from the UI library's components (Canvas,
// RectTransform, Image, Text) drawn through UiOverlaySource, and the pointer rays
// CameraScreenRays gives the UI.
#include "RenderFixture.h"

#include "engine/render/UiOverlay.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace RenderTests
{
namespace
{

int CountWhere(const Render::Image& image,
               const std::function<bool(const std::array<std::uint8_t, 4>&)>& test)
{
    int count = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            count += test(image.At(x, y)) ? 1 : 0;
    return count;
}

// Low limits on red and blue keep white, grey and blended edge pixels from counting as green.
bool IsGreen(const std::array<std::uint8_t, 4>& px)
{
    return px[1] > 200 && px[0] < 60 && px[2] < 60;
}

class UiOverlayTest : public RenderFixture
{
protected:
    void SetUp() override
    {
        // The base set-up creates the Renderer that InstallUiDrawing receives, so it has to run
        // first.
        RenderFixture::SetUp();
        Render::InstallUiDrawing(World, *Renderer);
    }

    // A world-space canvas of 100 x 100 units, 1 m wide, 2 m ahead, facing the camera.
    Core::GameObject& WorldCanvas()
    {
        auto& go = Scene->CreateObject("Canvas");
        go.Transform().SetLocalPosition({0, 0, 2});
        // Scaling by 0.01 turns 100 canvas units into 1 m, so sizes and font sizes in these tests
        // can be given in canvas units.
        go.Transform().SetLocalScale(glm::vec3(0.01f));
        go.AddComponent<Ui::RectTransform>().SetSizeDelta({100, 100});
        go.AddComponent<Ui::Canvas>();
        return go;
    }

    // A child rect that fills its parent.
    Core::GameObject& Stretched(Core::GameObject& parent, const std::string& name)
    {
        auto& go = Scene->CreateObject(name, &parent);
        auto& rect = go.AddComponent<Ui::RectTransform>();
        // The anchors span the whole parent and the size delta adds nothing to that: 100 x (1 - 0)
        // + 0 = 100 units each way.
        rect.SetAnchors({0, 0}, {1, 1});
        rect.SetSizeDelta({0, 0});
        return go;
    }
};

struct UiFillCase
{
    const char* Name;
    Ui::FillMethod Method;
    // The meaning depends on the method: in these cases 0 is the left edge for a horizontal fill
    // and the bottom edge for a vertical one.
    int Origin;
    float Amount;
    // Expected green area as a share of the unfilled, complete image.
    double Covered;
    // A negative InX means that no point is checked, only the area.
    float InX, InY; // a point of the filled part, fractions of the drawn square (0,0 top-left)
};

TEST_F(UiOverlayTest, ImageFillFromTheSceneCoversItsShareOfTheRectangle)
{
    auto& canvas = WorldCanvas();
    auto& image = Stretched(canvas, "Image").AddComponent<Ui::Image>();
    image.SetColor({0, 1, 0, 1});
    // The complete image is drawn first, as its pixel count and bounding box are the reference for
    // every case. This avoids working out the projected size from the camera.
    const auto full = Frame(200, 200);
    const int fullCount = CountWhere(full, IsGreen);
    // An assertion rather than an expectation, because the count is the divisor in every case
    // below.
    ASSERT_GT(fullCount, 2000) << "the image is drawn from its components";
    int minX = 200, maxX = 0, minY = 200, maxY = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (IsGreen(full.At(x, y)))
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                maxY = std::max(maxY, y);

    const UiFillCase cases[] = {
        {"horizontal half from the left", Ui::FillMethod::Horizontal, 0, 0.5f, 0.5, 0.25f, 0.5f},
        {"horizontal half from the right", Ui::FillMethod::Horizontal, 1, 0.5f, 0.5, 0.75f, 0.5f},
        {"vertical half from the bottom", Ui::FillMethod::Vertical, 0, 0.5f, 0.5, 0.5f, 0.75f},
        {"radial half from the top", Ui::FillMethod::Radial360, 2, 0.5f, 0.5, -1, -1},
        {"radial quarter", Ui::FillMethod::Radial360, 0, 0.25f, 0.25, -1, -1},
        {"none ignores the amount", Ui::FillMethod::None, 0, 0.5f, 1.0, 0.5f, 0.5f},
        {"empty", Ui::FillMethod::Horizontal, 0, 0.0f, 0.0, -1, -1},
    };
    for (const auto& c : cases)
    {
        // The same image is reused, so each case sets all three properties and nothing carries
        // over from the one before.
        image.SetFillMethod(c.Method);
        image.SetFillOrigin(c.Origin);
        image.SetFillAmount(c.Amount);
        const auto frame = Frame(200, 200);
        // The area alone cannot tell a left half from a right half, which is why some cases also
        // check a point. The 0.03 allows for pixels along the cut and the border.
        EXPECT_NEAR(static_cast<double>(CountWhere(frame, IsGreen)) / fullCount, c.Covered, 0.03) << c.Name;
        if (c.InX >= 0)
        {
            const int x = minX + static_cast<int>(c.InX * static_cast<float>(maxX - minX));
            // Image rows grow downwards, so 0.75 lies in the lower half and confirms a fill that
            // starts at the bottom.
            const int y = minY + static_cast<int>(c.InY * static_cast<float>(maxY - minY));
            EXPECT_TRUE(IsGreen(frame.At(x, y))) << c.Name << ": the filled side";
        }
    }

    // Hidden graphics are not drawn: an inactive object, alpha 0.
    image.SetFillMethod(Ui::FillMethod::None);
    // The last case left the amount at 0, which would hide the image by itself. With the method
    // back at None the amount is ignored, so only alpha can make the count zero.
    image.SetAlpha(0.0f);
    EXPECT_EQ(CountWhere(Frame(200, 200), IsGreen), 0) << "alpha 0";
    // Alpha is restored so that the next zero count can come only from the inactive object.
    image.SetAlpha(1.0f);
    image.Object().SetActive(false);
    EXPECT_EQ(CountWhere(Frame(200, 200), IsGreen), 0) << "inactive";
}

TEST_F(UiOverlayTest, SlovakTextFromATextComponentIsDrawnWithItsDiacritics)
{
    const std::string slovak = "Čo ďalej? Ľúbiť, žiť, ťahať ôsmy kôň.";
    // The default font has every letter of the language (no missing-glyph boxes).
    Render::TextStyle style;
    // Checked separately from the drawing, since a box drawn for a missing glyph would also count
    // as ink.
    const Render::TextLayout layout = Render::LayoutText(*Render::Font::Default(), slovak, style, 2000, 200);
    EXPECT_TRUE(layout.MissingCodepoints.empty());

    auto& canvas = WorldCanvas();
    auto& text = Stretched(canvas, "Label").AddComponent<Ui::Text>();
    text.SetFontSize(9);
    text.SetAlignment(Ui::HorizontalAlignment::Center, Ui::VerticalAlignment::Middle);
    text.SetColor({1, 1, 1, 1});
    // One channel is enough: the text is white and the test adds nothing else to the scene.
    auto ink = [](const std::array<std::uint8_t, 4>& px) { return px[0] > 80; };
    auto inkBox = [&](const Render::Image& frame)
    {
        // The start values lie outside a 400-pixel frame, so any inked pixel replaces them.
        int count = 0, minX = 1000, maxX = -1;
        for (int y = 0; y < frame.Height; ++y)
            for (int x = 0; x < frame.Width; ++x)
                if (ink(frame.At(x, y)))
                    ++count, minX = std::min(minX, x), maxX = std::max(maxX, x);
        return std::tuple{count, minX, maxX};
    };

    text.SetText(slovak);
    const auto withMarks = Frame(400, 400);
    // The same words without their marks. Letters and spacing stay nearly the same, so the extra
    // ink in the first frame comes from the diacritics. Reusing the component also shows that a
    // changed text reaches the next frame.
    text.SetText("Co dalej? Lubit, zit, tahat osmy kon.");
    const auto plain = Frame(400, 400);
    const auto [markInk, markMin, markMax] = inkBox(withMarks);
    const auto [plainInk, plainMin, plainMax] = inkBox(plain);
    EXPECT_GT(plainInk, 300) << "the text is drawn";
    // The canvas covers pixels 100..300: the text stays inside it, centred.
    EXPECT_GE(markMin, 100);
    EXPECT_LE(markMax, 300);
    // The middle of the ink should fall on the frame's centre column. The slack of 6 covers lines
    // whose first and last letters have uneven side gaps.
    EXPECT_NEAR((markMin + markMax) / 2.0, 200.0, 6.0);
    // Carons, acutes and circumflexes add ink over the same letters.
    EXPECT_GT(markInk, plainInk + 20);
    EXPECT_NE(withMarks.Rgba, plain.Rgba);
}

TEST_F(UiOverlayTest, ScreenOverlayCanvasDrawsInWindowPixelsOnTop)
{
    auto& sphere = AddSphere();
    // A few pixels are enough for a single colour. Red differs clearly from the green and blue
    // rectangles and shows where the video remains visible.
    sphere.Material()->SetTexture("_MainTex", MakeRgbaFrame(8, 4,
                                                            [](float, float) {
                                                                return Rgb{255, 0, 0};
                                                            }));
    auto& go = Scene->CreateObject("Hud");
    go.AddComponent<Ui::RectTransform>();
    go.AddComponent<Ui::Canvas>().SetRenderMode(Ui::RenderMode::ScreenOverlay);
    auto& corner = Scene->CreateObject("Corner", &go);
    auto& rect = corner.AddComponent<Ui::RectTransform>();
    // 40 x 20 pixels at the bottom-left corner (canvas origin bottom-left, +y up).
    rect.SetAnchors({0, 0}, {0, 0});
    rect.SetPivot({0, 0});
    // With both anchors on one corner the parent adds no size, so this is the full size in pixels.
    // Pivot and anchor share the corner, so the rectangle grows inwards from it.
    rect.SetSizeDelta({40, 20});
    corner.AddComponent<Ui::Image>().SetColor({0, 1, 0, 1});
    // And 30 x 10 at the top-right: the canvas is fitted to the frame being drawn.
    auto& topRight = Scene->CreateObject("TopRight", &go);
    auto& topRect = topRight.AddComponent<Ui::RectTransform>();
    // The anchor at (1, 1) follows the size of the canvas. The rectangle lands in the frame's
    // corner only if the canvas has been given the frame's 200 x 100 pixels.
    topRect.SetAnchors({1, 1}, {1, 1});
    topRect.SetPivot({1, 1});
    topRect.SetSizeDelta({30, 10});
    topRight.AddComponent<Ui::Image>().SetColor({0, 0, 1, 1});
    auto isBlue = [](const std::array<std::uint8_t, 4>& px)
    { return px[2] > 200 && px[0] < 60 && px[1] < 60; };
    // The expectations are identical in both modes: the overlay goes over the finished picture
    // once, without being split between the eyes or bent by the lens.
    for (bool headset : {false, true})
    {
        Stereo->SetEnabled(headset);
        const auto frame = Frame(200, 100);
        // In image rows, counted from the top, the green area is x 0 to 39 and y 80 to 99. This
        // point is well inside, the next is near its inner corner, and (5, 75) lies just above it.
        EXPECT_TRUE(IsGreen(frame.At(5, 95))) << "headset " << headset;
        EXPECT_TRUE(IsGreen(frame.At(38, 82))) << "headset " << headset;
        EXPECT_TRUE(PixelIs(frame, 60, 90, {255, 0, 0}, 40))
            << "headset " << headset << ": the video around it";
        EXPECT_FALSE(IsGreen(frame.At(5, 75))) << "headset " << headset;
        // The exact count holds only if the edges fall on whole pixels and nothing is blended or
        // scaled.
        EXPECT_EQ(CountWhere(frame, IsGreen), 40 * 20)
            << "headset " << headset << ": one copy, not one per eye";
        // The blue area is x 170 to 199 and y 0 to 9, so these two points lie at its outer corner
        // and next to its inner one.
        EXPECT_TRUE(isBlue(frame.At(199, 0))) << "headset " << headset;
        EXPECT_TRUE(isBlue(frame.At(171, 8))) << "headset " << headset;
        EXPECT_EQ(CountWhere(frame, isBlue), 30 * 10) << "headset " << headset;
    }
}

TEST_F(UiOverlayTest, WorldCanvasIsDrawnInBothEyeViews)
{
    auto& canvas = WorldCanvas();
    Stretched(canvas, "Image").AddComponent<Ui::Image>().SetColor({0, 1, 0, 1});
    Stereo->SetEnabled(true);
    const auto frame = Frame(400, 200);
    // Columns 0 to 199 belong to the left eye and 200 to 399 to the right. Unlike the screen
    // overlay, this canvas is part of the scene and has to appear in each view.
    auto greenIn = [&](int x0, int x1)
    {
        int count = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = x0; x < x1; ++x)
                count += IsGreen(frame.At(x, y)) ? 1 : 0;
        return count;
    };
    EXPECT_GT(greenIn(0, 200), 1000);
    EXPECT_GT(greenIn(200, 400), 1000);
}

struct RayCase
{
    const char* Name;
    // Degrees. Positive yaw turns right towards +x and positive pitch looks down.
    float Yaw, Pitch;
    glm::vec2 Pixel; // of a 200 x 100 output
    // Unit length, as it is compared with the ray's direction by distance.
    glm::vec3 Direction;
};

TEST_F(UiOverlayTest, ScreenRaysGoThroughThePixelWithTheHeadPose)
{
    auto* rays = World.FindService<Ui::IScreenRays>();
    ASSERT_NE(rays, nullptr) << "InstallUiDrawing installs the rays";
    Physics::Ray ray;
    // Drawing once gives the rays their output size. The image itself is not needed.
    const auto frame = Frame(200, 100);
    (void)frame;
    EXPECT_EQ(rays->ScreenSize(), glm::vec2(200, 100));
    CameraObject->Transform().SetLocalPosition({1, 2, 3});
    Camera->SetFieldOfView(90.0f);
    // The field of view is vertical, so at 90 degrees the top edge has slope 1 and the right edge
    // slope 1 x 200 / 100 = 2.
    const float right = 2.0f; // tan(45 deg) x the 2:1 aspect at the right edge
    // Pixel positions are continuous and measured from the top-left corner: (100, 50) is the exact
    // centre and x = 200 is the right border, not a pixel index.
    const RayCase cases[] = {
        {"centre", 0, 0, {100, 50}, {0, 0, 1}},
        {"centre, head turned right", 90, 0, {100, 50}, {1, 0, 0}},
        {"centre, looking down", 0, 45, {100, 50}, glm::normalize(glm::vec3(0, -1, 1))},
        {"right edge", 0, 0, {200, 50}, glm::normalize(glm::vec3(right, 0, 1))},
        {"top edge (pixels grow down)", 0, 0, {100, 0}, glm::normalize(glm::vec3(0, 1, 1))},
    };
    for (const auto& c : cases)
    {
        Pose->SetPose({c.Yaw, c.Pitch, 0});
        // The step brings the new pose into the camera's view. No frame is drawn here, so the
        // output size remains 200 x 100.
        World.Step();
        ASSERT_TRUE(rays->ScreenPointToRay(c.Pixel, ray)) << c.Name;
        // The head pose turns the view but does not move it, so every ray starts at the camera's
        // position.
        EXPECT_NEAR(glm::distance(ray.Origin, glm::vec3(1, 2, 3)), 0.0f, 1e-4f) << c.Name;
        EXPECT_NEAR(glm::distance(ray.Direction, c.Direction), 0.0f, 1e-3f)
            << c.Name << ": " << ray.Direction.x << "," << ray.Direction.y << "," << ray.Direction.z;
        // And back: a point on the ray is seen at that pixel; one behind the view nowhere.
        glm::vec2 seen(-1.0f);
        // The distance of 2.5 is arbitrary, as every point ahead along one ray projects to the
        // same pixel.
        ASSERT_TRUE(rays->WorldToScreenPoint(ray.Origin + 2.5f * ray.Direction, seen)) << c.Name;
        EXPECT_NEAR(glm::distance(seen, c.Pixel), 0.0f, 1e-2f) << c.Name << ": " << seen.x << "," << seen.y;
        // Dividing by a negative depth would put this mirrored point on the very same pixel, so it
        // has to be rejected by its side of the camera and not by its screen position.
        EXPECT_FALSE(rays->WorldToScreenPoint(ray.Origin - 2.5f * ray.Direction, seen)) << c.Name;
    }
    // Without a camera there is no ray, and no pixel.
    CameraObject->SetActive(false);
    // The world is not stepped after the camera object is switched off, so the rays have to notice
    // the change at the call itself.
    EXPECT_FALSE(rays->ScreenPointToRay({100, 50}, ray));
    glm::vec2 seen;
    EXPECT_FALSE(rays->WorldToScreenPoint({0, 0, 5}, seen));
}

} // namespace
} // namespace RenderTests
