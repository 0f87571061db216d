/*
 * Draws overlay images, text and particle effects through the renderer and judges them mainly by
 * the pixels read back. Overlay tests fill Source.List and then call Frame, during which the
 * renderer collects a copy of that list; the list stays as it is until a test replaces it.
 * Particle tests need no list: they add effects to the scene and step the world, so that particles
 * are born and age before the frame is drawn. The last test takes a rendered frame through a PNG
 * file and back.
 */
#include "RenderFixture.h"

#include <glm/gtc/matrix_transform.hpp>

namespace RenderTests
{
namespace
{

// Hands the renderer a fixed list, as the UI library does each frame.
struct ListSource : Render::IOverlaySource
{
    Render::DrawList List;
    // Assigning replaces whatever the output held and leaves List untouched, so the same list can
    // be drawn again in a later frame.
    void Collect(const Core::World&, Render::DrawList& out) override { out = List; }
};

// A 100 x 100 canvas-unit image, 1 m wide, 2 m ahead, facing the camera.
Render::OverlayImage SquareAhead(Core::Color colour)
{
    Render::OverlayImage image;
    // The scale applies first and the translation after it, so the 2 m offset is not scaled down:
    // 100 units * 0.01 gives the 1 m width.
    image.LocalToWorld =
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    // Two opposite corners, not a corner and a size.
    image.Rect = {-50, -50, 50, 50};
    image.Color = colour;
    return image;
}

// Counts pixels that match the colour within a tolerance of 40, over columns x0 to x1 and rows y0
// to y1 with the end values left out. A negative end stands for the image's own width or height.
int CountNear(const Render::Image& image, const Rgb& colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (x1 < 0)
        x1 = image.Width;
    if (y1 < 0)
        y1 = image.Height;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += Near(image.At(x, y), colour, 40) ? 1 : 0;
    return count;
}

class OverlayTest : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Registered once by address, so a test only has to change Source.List between frames.
        Renderer->AddOverlaySource(&Source);
    }
    // Draws one image alone: the list is emptied first, so nothing from an earlier call is left in
    // the frame. The position given to the canvas is separate from the image's own matrix and
    // serves for ordering; the matrix places the pixels.
    Render::Image Draw(const Render::OverlayImage& image)
    {
        Source.List = {};
        Source.List.AddCanvas({0, 0, 2}).Elements.push_back({Render::OverlayElement::Kind::Image, image, {}});
        return Frame(200, 200);
    }
    ListSource Source;
};

// One fill setting with the share of the full square it must cover and two probe points, one in
// the filled part and one in the empty part. A negative InX or OutX says there is no such part,
// and that probe is skipped.
struct FillCase
{
    const char* Name;
    Render::FillMethod Method;
    float Amount;
    // The side the fill starts from, read according to the method: 0 is left for horizontal and
    // bottom for vertical and radial, 1 is right for horizontal, 2 is top for radial.
    int Origin;
    double CoveredFraction;
    // Where the filled part must be: a point inside the rectangle as a fraction (0,0 top-left).
    float InX, InY;
    float OutX, OutY;
};

TEST_F(OverlayTest, FillAmountCoversThatShareOfTheRectangle)
{
    const Rgb green{0, 255, 0};
    // The unfilled square is the measure for the cases below, so the expected shares do not depend
    // on the field of view or on how many pixels the square takes.
    const int full = CountNear(Draw(SquareAhead({0, 1, 0, 1})), green);
    // Stops the test if the square is missing or tiny, as the count is a divisor later and a few
    // edge pixels would outweigh the 0.03 tolerance.
    ASSERT_GT(full, 1000);
    // Radial fills run clockwise from their origin: half from the bottom climbs the left side, so
    // (0.25, 0.5) is filled, and a quarter from the top covers the upper right, so (0.75, 0.25)
    // is.
    const FillCase cases[] = {
        {"horizontal half from the left", Render::FillMethod::Horizontal, 0.5f, 0, 0.5, 0.25f, 0.5f, 0.75f,
         0.5f},
        {"horizontal half from the right", Render::FillMethod::Horizontal, 0.5f, 1, 0.5, 0.75f, 0.5f, 0.25f,
         0.5f},
        {"horizontal quarter", Render::FillMethod::Horizontal, 0.25f, 0, 0.25, 0.1f, 0.5f, 0.4f, 0.5f},
        {"vertical half from the bottom", Render::FillMethod::Vertical, 0.5f, 0, 0.5, 0.5f, 0.75f, 0.5f,
         0.25f},
        {"radial half from the bottom, clockwise", Render::FillMethod::Radial360, 0.5f, 0, 0.5, 0.25f, 0.5f,
         0.75f, 0.5f},
        {"radial quarter from the top", Render::FillMethod::Radial360, 0.25f, 2, 0.25, 0.75f, 0.25f, 0.25f,
         0.75f},
        {"radial full", Render::FillMethod::Radial360, 1.0f, 0, 1.0, 0.5f, 0.5f, -1, -1},
        {"nothing at 0", Render::FillMethod::Horizontal, 0.0f, 0, 0.0, -1, -1, 0.5f, 0.5f},
        {"above 1 clamps", Render::FillMethod::Vertical, 3.0f, 0, 1.0, 0.5f, 0.5f, -1, -1},
    };
    // The square spans these pixels; find them from the full draw.
    auto fullImage = Draw(SquareAhead({0, 1, 0, 1}));
    // The bounds start inside out, so the first matching pixel sets all four.
    int minX = 200, maxX = 0, minY = 200, maxY = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (Near(fullImage.At(x, y), green, 40))
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                maxY = std::max(maxY, y);
    // Turns a fraction of the square into a pixel. With columns 60 to 139, for example, 0.25 gives
    // 60 + int(19.75) = 79. Rows count downwards, so 0.75 lies in the lower half.
    auto at = [&](float fx, float fy)
    {
        return std::pair{minX + static_cast<int>(fx * static_cast<float>(maxX - minX)),
                         minY + static_cast<int>(fy * static_cast<float>(maxY - minY))};
    };
    for (const auto& c : cases)
    {
        auto image = SquareAhead({0, 1, 0, 1});
        image.Fill = c.Method;
        image.FillAmount = c.Amount;
        image.FillOrigin = c.Origin;
        auto frame = Draw(image);
        const double fraction = static_cast<double>(CountNear(frame, green)) / full;
        EXPECT_NEAR(fraction, c.CoveredFraction, 0.03) << c.Name;
        if (c.InX >= 0)
        {
            auto [x, y] = at(c.InX, c.InY);
            EXPECT_TRUE(PixelIs(frame, x, y, green, 40)) << c.Name << ": filled part";
        }
        if (c.OutX >= 0)
        {
            auto [x, y] = at(c.OutX, c.OutY);
            EXPECT_TRUE(PixelIs(frame, x, y, {0, 0, 0}, 10)) << c.Name << ": empty part";
        }
    }
}

TEST_F(OverlayTest, SpriteColourAndAlphaMultiply)
{
    // White leaves the sprite's colours as they are, and half alpha over black gives 255 * 0.5,
    // about 128.
    auto image = SquareAhead({1, 1, 1, 0.5f});
    image.Sprite = MakeRgbaFrame(8, 8,
                                 [](float u, float) {
                                     return u < 0.5f ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
                                 });
    auto frame = Draw(image);
    EXPECT_TRUE(PixelIs(frame, 80, 100, {128, 0, 0}, 6));  // left half of the sprite, half alpha over black
    EXPECT_TRUE(PixelIs(frame, 120, 100, {0, 0, 128}, 6)); // right half
    image.Color = {1, 1, 1, 0};
    EXPECT_EQ(CountNear(Draw(image), {128, 0, 0}), 0) << "alpha 0 draws nothing";
}

// An image without a sprite is drawn by a program without the texture sample; it must give
// the pixels a white sprite gives, to the bit, over a picture, translucent and filled.
TEST_F(OverlayTest, PlainImageDrawsThePixelsOfAWhiteSprite)
{
    // A picture that varies in both directions lies behind the square, so a difference in blending
    // would show in the pixels and not vanish against black.
    AddSphere().Material()->SetTexture("_MainTex",
                                       MakeRgbaFrame(16, 8,
                                                     [](float u, float v) {
                                                         return Rgb{int(255 * u), 90, int(255 * v)};
                                                     }));
    struct Case
    {
        float Alpha;
        Render::FillMethod Fill;
    };
    for (const Case& c : std::vector<Case>{{1.0f, Render::FillMethod::None},
                                           {0.78f, Render::FillMethod::None},
                                           {0.3f, Render::FillMethod::None},
                                           {1.0f, Render::FillMethod::Horizontal},
                                           {0.6f, Render::FillMethod::Radial360}})
    {
        const float alpha = c.Alpha;
        auto plain = SquareAhead({0.2f, 0.7f, 0.45f, alpha});
        plain.Fill = c.Fill;
        plain.FillAmount = 0.4f;
        // Copied after the fill is set, so the sprite is the only difference between the two
        // images.
        auto sprited = plain;
        sprited.Sprite = MakeRgbaFrame(1, 1, [](float, float) { return Rgb{255, 255, 255}; });
        const auto a = Draw(plain);
        const auto b = Draw(sprited);
        ASSERT_EQ(a.Rgba.size(), b.Rgba.size());
        const std::string name =
            "alpha " + std::to_string(alpha) + ", fill " + std::to_string(static_cast<int>(c.Fill));
        EXPECT_TRUE(a.Rgba == b.Rgba) << name;
        // The colour is 0.2, 0.7 and 0.45 times 255, rounded. It is only expected unblended at
        // alpha 1; for the translucent cases the limit of -1 lets any count pass, and the byte
        // comparison above does the work.
        EXPECT_GT(CountNear(a, {51, 179, 115}), alpha == 1.0f ? 1000 : -1) << name;
    }
}

TEST_F(OverlayTest, NearerCanvasIsDrawnOverAFartherOne)
{
    Source.List = {};
    auto far = SquareAhead({1, 0, 0, 1});
    // 2 m wide at 3 m against 1 m wide at 2 m: half width over distance is 0.33 against 0.25, so
    // the far square shows as a border around the near one.
    far.LocalToWorld =
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 3)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.02f));
    auto near = SquareAhead({0, 0, 1, 1});
    // Submitted near first: the renderer must still draw far first.
    Source.List.AddCanvas({0, 0, 2}).Elements.push_back({Render::OverlayElement::Kind::Image, near, {}});
    Source.List.AddCanvas({0, 0, 3}).Elements.push_back({Render::OverlayElement::Kind::Image, far, {}});
    auto frame = Frame(200, 200);
    // Both squares cover the centre, so blue here means the near one was drawn last. The second
    // probe, 39 rows higher, hits only the far one and proves that it was drawn at all.
    EXPECT_TRUE(PixelIs(frame, 100, 100, {0, 0, 255}));
    EXPECT_TRUE(PixelIs(frame, 100, 61, {255, 0, 0}));
}

TEST_F(OverlayTest, HigherSortingOrderIsDrawnOverANearerCanvas)
{
    Source.List = {};
    auto far = SquareAhead({1, 0, 0, 1});
    far.LocalToWorld =
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 3)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.02f));
    auto near = SquareAhead({0, 0, 1, 1});
    // This canvas is filled before the next is added: the canvases lie in one array, and growing
    // it may move them and leave the reference dangling.
    auto& farCanvas = Source.List.AddCanvas({0, 0, 3});
    farCanvas.SortingOrder = 1;
    farCanvas.Elements.push_back({Render::OverlayElement::Kind::Image, far, {}});
    Source.List.AddCanvas({0, 0, 2}).Elements.push_back({Render::OverlayElement::Kind::Image, near, {}});
    auto frame = Frame(200, 200);
    EXPECT_TRUE(PixelIs(frame, 100, 100, {255, 0, 0})) << "order 1 over order 0, whatever the distance";
}

TEST_F(OverlayTest, TextDrawsInkInsideItsRectangle)
{
    Render::OverlayText text;
    text.LocalToWorld =
        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    text.Rect = {-60, -20, 60, 20};
    // The letters with carons lie outside Latin-1, and their accents rise above the plain letters,
    // so they also test that tall glyphs stay in the rectangle.
    text.Text = "Ďakujem, žltý kôň";
    text.Style.Size = 18;
    text.Style.Horizontal = Render::HorizontalAlignment::Center;
    text.Style.Vertical = Render::VerticalAlignment::Middle;
    text.Color = {1, 1, 1, 1};
    Source.List = {};
    Render::OverlayElement element;
    element.Type = Render::OverlayElement::Kind::Text;
    element.Text = text;
    Source.List.AddCanvas({0, 0, 2}).Elements.push_back(element);
    auto frame = Frame(200, 200);
    int inside = 0, outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
        {
            auto px = frame.At(x, y);
            // The limit is low enough to count partly covered edge pixels of the white text over
            // the black background.
            bool ink = px[0] > 60;
            // The box reaches 80 columns and 30 rows to either side of the centre, which leaves
            // some room around the text's rectangle. Ink beyond it means the text was laid out in
            // the wrong place or at the wrong size.
            bool inRect = x >= 20 && x <= 180 && y >= 70 && y <= 130;
            (inRect ? inside : outside) += ink ? 1 : 0;
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

// A frame's UI quads share one vertex buffer, each draw its own range of it, in both eyes
// and across frames whose element counts change: each square must show its own colour at its
// own place, whatever comes before it (a hidden image adds no vertices, a text a changing
// number).
TEST_F(OverlayTest, EachElementDrawsItsOwnQuadsInEveryViewAndFrame)
{
    const Rgb colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    auto square = [](Core::Color colour, float centreX)
    {
        auto image = SquareAhead(colour);
        // With centres at -60, 0 and 60 the squares span -80 to -40, -20 to 20 and 40 to 80, so 20
        // units stay free between neighbours and their pixels can be told apart.
        image.Rect = {centreX - 20, -20, centreX + 20, 20};
        return image;
    };
    // Pixel counts from frame 0, indexed by headset off or on, view and square; the later frames
    // of the same mode are compared with them.
    int firstCounts[2][2][3] = {};
    for (bool headset : {false, true})
        for (int frameIndex = 0; frameIndex < 4; ++frameIndex)
        {
            Stereo->SetEnabled(headset);
            Source.List = {};
            auto& canvas = Source.List.AddCanvas({0, 0, 2});
            canvas.Elements.push_back({Render::OverlayElement::Kind::Image, square({1, 1, 1, 0}, 0), {}});
            Render::OverlayElement text;
            text.Type = Render::OverlayElement::Kind::Text;
            text.Text.LocalToWorld = SquareAhead({}).LocalToWorld;
            // From 30 to 50, clear of the squares that end at 20, so the text cannot cover any of
            // their pixels.
            text.Text.Rect = {-60, 30, 60, 50};
            text.Text.Text = frameIndex % 2 ? "ôsmy kôň" : "ž";
            text.Text.Style.Size = 12;
            text.Text.Color = {1, 1, 1, 1};
            for (int i = 0; i < 3; ++i)
            {
                // On even frames a one-letter text comes between the first and second square, on
                // odd frames a longer one comes after the third. The quads ahead of the last two
                // squares therefore change from frame to frame, and a stale range would show
                // another element's quad.
                if (i == 1 && frameIndex % 2 == 0)
                    canvas.Elements.push_back(text);
                const Rgb c = colours[i];
                canvas.Elements.push_back({Render::OverlayElement::Kind::Image,
                                           square({c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, 1},
                                                  -60.0f + 60.0f * static_cast<float>(i)),
                                           {}});
            }
            if (frameIndex % 2 == 1)
                canvas.Elements.push_back(text);
            const int viewWidth = 200;
            // Two views stand side by side in headset mode, so the frame is twice as wide and each
            // view keeps its 200 columns.
            const auto frame = Frame(headset ? 2 * viewWidth : viewWidth, 200);
            for (int view = 0; view < (headset ? 2 : 1); ++view)
            {
                // Each square's pixels in this view: as many as in the first frame, left to
                // right in their order.
                double lastX = -1;
                for (int i = 0; i < 3; ++i)
                {
                    int count = 0;
                    double sumX = 0;
                    for (int y = 0; y < 200; ++y)
                        for (int x = view * viewWidth; x < (view + 1) * viewWidth; ++x)
                            if (Near(frame.At(x, y), colours[i], 40))
                                ++count, sumX += x;
                    const std::string where = "headset " + std::to_string(headset) + ", frame " +
                                              std::to_string(frameIndex) + ", view " + std::to_string(view) +
                                              ", square " + std::to_string(i);
                    // Also keeps the division below from running with a count of 0.
                    ASSERT_GT(count, 150) << where;
                    // Centres are in columns of the whole frame, and lastX starts again at -1 for
                    // each view. The first square must therefore lie beyond column 19, and each
                    // later one more than 20 columns right of its neighbour.
                    EXPECT_GT(sumX / count, lastX + 20) << where << ": right of the one before";
                    lastX = sumX / count;
                    // Frame 0 stores the count and later frames must match it exactly, since the
                    // squares themselves do not move.
                    int& first = firstCounts[headset ? 1 : 0][view][i];
                    if (frameIndex == 0)
                        first = count;
                    else
                        EXPECT_EQ(count, first) << where;
                }
            }
        }
}

TEST_F(RenderFixture, ParticlesEmitAtTheirRateAndDieOutAfterStop)
{
    auto& go = Scene->CreateObject("Sparks");
    go.Transform().SetLocalPosition({0, 0, 2});
    auto& effect = go.AddComponent<Render::ParticleEffect>();
    effect.SetRate(60);
    effect.Play();
    World.StepSeconds(0.5);
    // 60 a second for half a second makes 30, with 2 either way for how the emission falls on the
    // world's steps. It also needs particles to live longer than that half second.
    EXPECT_NEAR(static_cast<double>(effect.Particles().size()), 30.0, 2.0);
    auto image = Frame(200, 200);
    int lit = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 80; x < 120; ++x)
            lit += image.At(x, y)[0] > 20 ? 1 : 0;
    EXPECT_GT(lit, 10) << "particles are drawn";
    // Stop only ends the emission; particles already born live out their time. The 3 seconds must
    // therefore be longer than a particle's life for the effect to end up empty and no longer
    // alive.
    effect.Stop();
    World.StepSeconds(3.0);
    EXPECT_TRUE(effect.Particles().empty());
    EXPECT_FALSE(effect.IsAlive());
}

TEST_F(RenderFixture, ParticleColourAndSizeChangeOverLifeAndAnEffectIsOneDraw)
{
    auto& go = Scene->CreateObject("Sparks");
    go.Transform().SetLocalPosition({0, 0, 2});
    auto& effect = go.AddComponent<Render::ParticleEffect>();
    // The fields below are set by name through the component's type information, so the type has
    // to be registered before it is asked for.
    Render::RegisterRenderComponents(Core::ComponentRegistry::Instance());
    const Core::TypeInfo* type = effect.Type();
    ASSERT_NE(type, nullptr);
    type->FindField("_color")->Set(effect,
                                   Core::Value(Core::ValueList{Core::Value(1.0f), Core::Value(1.0f),
                                                               Core::Value(1.0f), Core::Value(1.0f)}));
    type->FindField("_endColor")
        ->Set(effect, Core::Value(Core::ValueList{Core::Value(1.0f), Core::Value(0.0f), Core::Value(0.0f),
                                                  Core::Value(0.5f)}));
    type->FindField("_endSizeScale")->Set(effect, Core::Value(3.0f));
    type->FindField("_emitRadius")->Set(effect, Core::Value(0.2f));

    // Life is the share of a particle's lifetime that has passed. At 0.5 green is half way from 1
    // to 0, alpha is 0.75 between 1 and 0.5, and size is 0.05 * 2 = 0.1, as the scale runs from 1
    // to 3. Red is 1 at both ends and is not compared.
    struct Case
    {
        float Life;
        Core::Color Color;
        float Size;
    } cases[] = {
        {0.0f, {1, 1, 1, 1}, 0.05f},
        {0.5f, {1, 0.5f, 0.5f, 0.75f}, 0.1f},
        {1.0f, {1, 0, 0, 0.5f}, 0.15f},
        {2.0f, {1, 0, 0, 0.5f}, 0.15f}, // past the end it stays at the end
    };
    for (const Case& c : cases)
    {
        const Core::Color got = effect.ColorAt(c.Life);
        EXPECT_NEAR(got.G, c.Color.G, 1e-5f) << c.Life;
        EXPECT_NEAR(got.B, c.Color.B, 1e-5f) << c.Life;
        EXPECT_NEAR(got.A, c.Color.A, 1e-5f) << c.Life;
        EXPECT_NEAR(effect.SizeAt(c.Life), c.Size, 1e-5f) << c.Life;
    }

    effect.SetRate(200);
    effect.Play();
    World.StepSeconds(1.0);
    // The greatest distance between a particle's birth point and the emitter at (0, 0, 2). Taking
    // velocity times age off the position leads back to the birth point, which holds as long as
    // the velocity stays constant.
    float spread = 0.0f;
    for (const auto& p : effect.Particles())
        spread = std::max(spread, glm::length(p.Position - p.Velocity * p.Age - glm::vec3(0, 0, 2)));
    EXPECT_GT(spread, 0.05f) << "born over the emit sphere, not at one point";
    // 0.2 * sqrt(3), about 0.35, is the distance to the corner of a cube reaching 0.2 along each
    // axis, so the check allows more than the radius itself.
    EXPECT_LE(spread, 0.2f * std::sqrt(3.0f) + 1e-4f);

    Renderer->Render(200, 200);
    // Kept now because the second Render below replaces the statistics.
    const int withEffect = Renderer->Stats().DrawCalls;
    auto image = Renderer->ReadPixels();
    long red = 0, green = 0;
    for (int y = 60; y < 140; ++y)
        for (int x = 60; x < 140; ++x)
        {
            red += image.At(x, y)[0];
            green += image.At(x, y)[1];
        }
    // New particles are white and add as much red as green, so a red sum more than a tenth higher
    // can only come from those that have aged.
    EXPECT_GT(red, green + green / 10) << "older particles have turned red";
    // Stop prevents new particles and Clear removes the living ones. With the rest of the scene
    // unchanged, the drop in draw calls is what the effect alone had cost.
    effect.Stop();
    effect.Clear();
    Renderer->Render(200, 200);
    EXPECT_EQ(withEffect - Renderer->Stats().DrawCalls, 1) << "hundreds of particles, one draw";
}

// Two effects share the frame's particle buffer, each drawing its own range in each eye; the
// textured one takes its sprite's colour, the untextured one is drawn as white soft dots.
TEST_F(RenderFixture, EachParticleEffectDrawsItsOwnPointsWithOrWithoutASprite)
{
    auto blue = MakeRgbaFrame(4, 4, [](float, float) { return Rgb{0, 0, 255}; });
    std::vector<Render::ParticleEffect*> effects;
    for (float x : {-0.5f, 0.5f})
    {
        auto& go = Scene->CreateObject("Sparks");
        go.Transform().SetLocalPosition({x, 0, 2});
        auto& effect = go.AddComponent<Render::ParticleEffect>();
        effect.SetRate(200);
        // White leaves the sprite's blue as it is on the right and gives plain white dots on the
        // left.
        effect.SetColor({1, 1, 1, 1});
        if (x > 0)
            effect.SetTexture(blue);
        effect.Play();
        effects.push_back(&effect);
    }
    World.StepSeconds(0.5);
    ASSERT_FALSE(effects[0]->Particles().empty());
    ASSERT_FALSE(effects[1]->Particles().empty());
    // Both tests ask for brightness above 60 and so pass over the black background. White allows
    // the channels to differ by less than 8, so the dimmer grey rim of a soft dot still counts.
    auto isBlue = [](const std::array<std::uint8_t, 4>& px)
    { return px[2] > 60 && px[0] < 20 && px[1] < 20; };
    auto isWhite = [](const std::array<std::uint8_t, 4>& px)
    { return px[0] > 60 && std::abs(px[0] - px[2]) < 8 && std::abs(px[0] - px[1]) < 8; };
    for (bool headset : {false, true})
    {
        Stereo->SetEnabled(headset);
        const int viewWidth = 200;
        const auto frame = Frame(headset ? 2 * viewWidth : viewWidth, 200);
        for (int view = 0; view < (headset ? 2 : 1); ++view)
        {
            int counts[2][2] = {}; // [left, right half of the view][white, blue]
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < viewWidth; ++x)
                {
                    const auto px = frame.At(view * viewWidth + x, y);
                    // The half is taken from the column within the view, so the split works the
                    // same for the second eye.
                    const int half = x < viewWidth / 2 ? 0 : 1;
                    counts[half][0] += isWhite(px) ? 1 : 0;
                    counts[half][1] += isBlue(px) ? 1 : 0;
                }
            const std::string where = "headset " + std::to_string(headset) + ", view " + std::to_string(view);
            EXPECT_GT(counts[0][0], 20) << where << ": white dots on the left";
            // No blue on the left and no white on the right: an effect that drew the other's range
            // of the shared buffer, or used the other's texture, would fail one of the two.
            EXPECT_EQ(counts[0][1], 0) << where;
            EXPECT_GT(counts[1][1], 20) << where << ": the sprite's blue on the right";
            EXPECT_EQ(counts[1][0], 0) << where;
        }
    }
}

TEST_F(RenderFixture, ScreenshotRoundTripsThroughPng)
{
    auto& sphere = AddSphere();
    sphere.Material()->SetTexture("_MainTex",
                                  MakeRgbaFrame(64, 32,
                                                [](float u, float) {
                                                    return u < 0.5f ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
                                                }));
    auto image = Frame(64, 48);
    auto dir = std::filesystem::temp_directory_path() / ("render-shot-" + std::to_string(::getpid()));
    // Neither directory exists yet, so saving has to create both. The process id keeps parallel
    // test runs apart.
    auto path = dir / "nested" / "frame.png";
    ASSERT_TRUE(Renderer->SaveScreenshot(path));
    auto back = Render::ReadPng(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Width, 64);
    EXPECT_EQ(back->Height, 48);
    // PNG is lossless, so the file must give back exactly the bytes of the frame drawn last.
    EXPECT_EQ(back->Rgba, image.Rgba);
    EXPECT_TRUE(PixelIs(*back, 5, 24, {255, 0, 0}, 3)) << "top-left stays top-left (no flip)";

    Core::ScopedLogCapture log;
    // Directories cannot be created under /proc, even by root, so this write fails on any account.
    EXPECT_FALSE(Render::WritePng("/proc/no-such-dir/x.png", image));
    // An image without pixels is refused, although its directory exists and can be written to.
    EXPECT_FALSE(Render::WritePng(dir / "empty.png", Render::Image{}));
    EXPECT_FALSE(Render::ReadPng(dir / "missing.png").has_value());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace RenderTests
