/*
 * Checks the switch between phone and headset view, both in drawn pixels and in the settings
 * behind it. The fixture surrounds the camera with a grey sphere that has one red patch straight
 * ahead, so the position and size of the red show where each eye looks and how the lens bends the
 * picture. The tests draw with Frame(), change Stereo and draw again, or compare the switch's
 * state directly. The last test reaches the same switch through a component created by name, as
 * scene data would.
 */
#include "RenderFixture.h"

#include "engine/core/Log.h"

#include <limits>

namespace RenderTests
{
namespace
{

const Rgb Red{255, 0, 0}, Grey{128, 128, 128}, Black{0, 0, 0};

// The patch spans 0.08 of 360 degrees across and 0.16 of 180 degrees down, so it is 28.8 degrees
// in both directions and looks roughly square from the centre.
Rgb RedAheadGreyElsewhere(float u, float v)
{
    return (std::abs(u - 0.5f) < 0.04f && std::abs(v - 0.5f) < 0.08f) ? Red : Grey;
}

class StereoTest : public RenderFixture
{
protected:
    void SetUp() override
    {
        // The base set-up must run first, because AddSphere creates its object in Scene.
        RenderFixture::SetUp();
        AddSphere().Material()->SetTexture("_MainTex", MakeYuvFrame(512, 256, RedAheadGreyElsewhere));
    }
    // Mean x of the pixels of one colour in columns [x0, x1).
    static double CentroidX(const Render::Image& image, const Rgb& colour, int x0, int x1)
    {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < image.Height; ++y)
            for (int x = x0; x < x1; ++x)
                if (Near(image.At(x, y), colour, 30))
                    sum += x, ++count;
        // Without a match the result is -1, which no real column can give. For w = 400 a missing
        // left-eye object becomes -101 after the centre is subtracted, so the checks fail.
        return count ? sum / count : -1;
    }
};

TEST_F(StereoTest, HeadsetDrawsTwoDistortedEyeViewsSideBySide)
{
    const int w = 320, h = 160;
    auto phone = Frame(w, h);
    EXPECT_EQ(Renderer->Stats().Views, 1);
    EXPECT_TRUE(PixelIs(phone, w / 2, h / 2, Red));
    EXPECT_TRUE(PixelIs(phone, 0, 0, Grey)) << "phone view has no lens";

    // The setting stays on for later frames. In headset mode each eye gets half the width, so here
    // the eye centres are at x = 80 and x = 240.
    Stereo->SetEnabled(true);
    auto headset = Frame(w, h);
    EXPECT_EQ(Renderer->Stats().Views, 2);
    // Each eye's centre looks ahead.
    EXPECT_TRUE(PixelIs(headset, w / 4, h / 2, Red));
    EXPECT_TRUE(PixelIs(headset, 3 * w / 4, h / 2, Red));
    // The lens leaves each eye's corners black and keeps the middle of its edges.
    for (int x : {0, w / 2 - 1, w / 2, w - 1})
        for (int y : {0, h - 1})
            EXPECT_TRUE(PixelIs(headset, x, y, Black, 2)) << x << "," << y;
    EXPECT_TRUE(PixelIs(headset, w / 4, 2, Grey));
    // Between the eyes, at mid height, the two views meet: grey on both sides.
    EXPECT_TRUE(PixelIs(headset, w / 2 - 12, h / 2, Grey));
    EXPECT_TRUE(PixelIs(headset, w / 2 + 12, h / 2, Grey));
    // Barrel distortion magnifies the middle of each eye (and squeezes its edges): the red
    // patch ahead covers more pixels than in the phone view of the same vertical field of view.
    int phoneRed = 0, eyeRed = 0;
    // Both counts cover an area of 160 x 160: the middle half of the phone frame (columns 80 to
    // 239) and the whole left eye.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
        {
            phoneRed += Near(phone.At(x + w / 4, y), Red, 30) ? 1 : 0;
            eyeRed += Near(headset.At(x, y), Red, 30) ? 1 : 0;
        }
    // Integer arithmetic: 100 red pixels in the phone view demand more than 130 in the eye.
    EXPECT_GT(eyeRed, phoneRed * 13 / 10);
}

TEST_F(StereoTest, EyesSitHalfTheInterpupillaryDistanceApart)
{
    // A near red quad: each eye sees it shifted toward the other side.
    auto& quad = Scene->CreateObject("Near").AddComponent<Render::MeshRenderer>();
    // At 0.4 ahead, an eye 0.032 off centre sees the quad at a slope of 0.08, large enough to
    // measure in pixels.
    quad.Transform().SetLocalPosition({0, 0, 0.4f});
    quad.Transform().SetLocalScale({0.05f, 0.05f, 1});
    // Drawn in blue so that CentroidX finds only the quad and not the red patch behind it.
    quad.SetColor({0, 0, 1, 1});
    const int w = 400, h = 200;
    const Rgb blue{0, 0, 255};
    struct Case
    {
        float Ipd;
        bool Apart;
    };
    for (Case c : {Case{0.0f, false}, Case{0.064f, true}, Case{0.12f, true}})
    {
        // Zero for the first two lens values takes distortion out, so only the eye distance moves
        // the quad.
        Stereo->SetLens({0.0f, 0.0f, c.Ipd});
        Stereo->SetEnabled(true);
        auto image = Frame(w, h);
        // Offsets are measured from the centre of each eye's half, x = 100 and x = 300. Positive
        // means right of centre.
        const double left = CentroidX(image, blue, 0, w / 2) - w / 4.0;
        const double right = CentroidX(image, blue, w / 2, w) - 3 * w / 4.0;
        if (c.Apart)
        {
            EXPECT_GT(left, 2.0) << "left eye sees the object right of centre, ipd " << c.Ipd;
            EXPECT_LT(right, -2.0) << "right eye sees it left of centre, ipd " << c.Ipd;
            // Pixel indices lie half a pixel left of pixel centres, which shifts both offsets by
            // -0.5. A true shift of 10 reads as 9.5 and -10.5, so the tolerance has to exceed 1.
            EXPECT_NEAR(left, -right, 1.5);
        }
        else
        {
            EXPECT_NEAR(left, 0.0, 1.0);
            EXPECT_NEAR(right, 0.0, 1.0);
        }
    }
}

TEST_F(StereoTest, SwitchRaisesModeChangedOncePerChange)
{
    std::vector<Render::ViewMode> seen;
    Stereo->ModeChanged.Subscribe([&](Render::ViewMode m) { seen.push_back(m); });
    Stereo->SetEnabled(true);
    // Repeating the current state must not notify again, and SetMode(Phone) counts as the same
    // kind of change as switching off. Three calls therefore give two events.
    Stereo->SetEnabled(true);
    Stereo->SetMode(Render::ViewMode::Phone);
    EXPECT_EQ(seen, (std::vector<Render::ViewMode>{Render::ViewMode::Headset, Render::ViewMode::Phone}));
    EXPECT_FALSE(Stereo->Enabled());
}

// Needs no fixture, as the switch works without a world or GL context.
TEST(StereoSwitch, RejectsBadLensParameters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers values that are not finite, a negative and an oversized eye distance, and distortion
    // values too large either way. A distance of 0.12 is accepted in the test above, while 0.5
    // must be refused.
    const Render::LensParameters bad[] = {
        {nan, 0, 0.06f}, {0, inf, 0.06f}, {0, 0, -0.01f}, {0, 0, 0.5f},
        {0, 0, nan},     {10, 0, 0.06f},  {0, -5, 0.06f},
    };
    Render::StereoSwitch stereo;
    const Render::LensParameters before = stereo.Lens();
    for (const auto& lens : bad)
    {
        EXPECT_THROW(stereo.SetLens(lens), Core::ArgumentOutOfRangeException);
        EXPECT_EQ(stereo.Lens(), before) << "a rejected value changes nothing";
    }
    stereo.SetLens({0.3f, 0.1f, 0.07f});
    EXPECT_EQ(stereo.Lens(), (Render::LensParameters{0.3f, 0.1f, 0.07f}));
}

TEST_F(StereoTest, HeadsetViewComponentAppliesSceneLensSettings)
{
    Render::RegisterRenderComponents(Core::ComponentRegistry::Instance());
    const auto* type = Core::ComponentRegistry::Instance().Find("HeadsetView");
    ASSERT_NE(type, nullptr);
    auto& go = Scene->CreateObject("Headset");
    Render::HeadsetView* view = nullptr;
    {
        // The batch holds back awakening until the block ends. Both fields are therefore set when
        // the component applies them to the switch; without it the component could awake with its
        // defaults.
        Core::Scene::AwakeBatch batch(*Scene);
        auto& component = type->Create(go);
        type->FindField("_k1")->Set(component, Core::Value(0.5f));
        type->FindField("_ipd")->Set(component, Core::Value(0.07f));
        view = dynamic_cast<Render::HeadsetView*>(&component);
    }
    EXPECT_FLOAT_EQ(Stereo->Lens().K1, 0.5f);
    EXPECT_FLOAT_EQ(Stereo->Lens().Ipd, 0.07f);
    EXPECT_FALSE(Stereo->Enabled()) << "without _setMode the player's choice stays";
    view->CallOperation("EnableStereo");
    EXPECT_TRUE(Stereo->Enabled());
    view->CallOperation("DisableStereo");
    EXPECT_FALSE(Stereo->Enabled());

    // Capture starts after the good component has been handled, so the single expected error
    // belongs to the bad one.
    Core::ScopedLogCapture log;
    auto& bad = Scene->CreateObject("BadHeadset");
    {
        Core::Scene::AwakeBatch batch(*Scene);
        auto& component = type->Create(bad);
        type->FindField("_ipd")->Set(component, Core::Value(5.0f));
    }
    EXPECT_FLOAT_EQ(Stereo->Lens().Ipd, 0.07f) << "a bad scene value is logged, not applied";
    EXPECT_EQ(log.Lines(Core::LogLevel::Error).size(), 1u);
}

} // namespace
} // namespace RenderTests
