#include "RenderFixture.h"

#include "engine/render/Equirect.h"
#include "engine/render/Mesh.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cstdlib>

namespace RenderTests
{
namespace
{

const Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Yellow{255, 255, 0}, White{255, 255, 255},
    Magenta{255, 0, 255}, Grey{128, 128, 128}, Black{0, 0, 0};

// A frame with a known colour patch at known directions (see Equirect.h for the mapping).
Rgb Patches(float u, float v)
{
    if (v < 0.2f)
        return White; // straight up
    if (v > 0.8f)
        return Magenta; // straight down
    if (v > 0.4f && v < 0.6f)
    {
        if (std::abs(u - 0.5f) < 0.05f)
            return Red; // ahead
        if (std::abs(u - 0.75f) < 0.05f)
            return Green; // right
        if (std::abs(u - 0.25f) < 0.05f)
            return Blue; // left
        if (u < 0.05f || u > 0.95f)
            return Yellow; // behind
    }
    return Grey;
}

struct DirectionCase
{
    const char* Name;
    float Yaw;
    float Pitch;
    Rgb Expected;
};

class VideoSphereTest : public RenderFixture, public ::testing::WithParamInterface<Core::PixelFormat>
{
};

TEST_P(VideoSphereTest, ShowsTheFramePatchInEachDirection)
{
    auto& sphere = AddSphere();
    auto frame = GetParam() == Core::PixelFormat::Yuv420p ? MakeYuvFrame(512, 256, Patches)
                                                          : MakeRgbaFrame(512, 256, Patches);
    sphere.Material()->SetTexture("_MainTex", frame);
    const DirectionCase cases[] = {
        {"ahead", 0, 0, Red},  {"right", 90, 0, Green},  {"left", -90, 0, Blue},   {"behind", 180, 0, Yellow},
        {"up", 0, -80, White}, {"down", 0, 80, Magenta}, {"between", 45, 0, Grey},
    };
    for (const auto& c : cases)
    {
        Pose->SetPose({c.Yaw, c.Pitch, 0});
        auto image = Frame();
        EXPECT_TRUE(PixelIs(image, 80, 60, c.Expected)) << c.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoSphereTest,
                         ::testing::Values(Core::PixelFormat::Yuv420p, Core::PixelFormat::Rgba8));

// The shader works out each fragment's yaw by its own arctangent (one division, its quadrant
// picked by hand): the picture in the middle of the view is the column and row of the view's
// direction in every quadrant, on both sides of each axis, behind on both sides of the seam
// and high up and low down, where the yaw's argument is small.
TEST_F(RenderFixture, TheMiddleOfTheViewShowsTheColumnAndRowOfItsDirection)
{
    auto& sphere = AddSphere();
    // Red counts the column and green the row, 256 levels each across the picture.
    sphere.Material()->SetTexture(
        "_MainTex", MakeRgbaFrame(1024, 512,
                                  [](float u, float v)
                                  {
                                      return Rgb{std::min(255, static_cast<int>(u * 256.0f)),
                                                 std::min(255, static_cast<int>(v * 256.0f)), 0};
                                  }));
    const float yaws[] = {0,   1,   30, 44,  46,  60,  89,  91,   120, 135,
                          150, 179, -1, -30, -46, -89, -91, -135, -179};
    const float pitches[] = {-75, -30, 0, 30, 75};
    for (float pitch : pitches)
        for (float yaw : yaws)
        {
            Pose->SetPose({yaw, pitch, 0});
            const auto image = Frame(81, 81); // an odd size: pixel 40 is the middle
            const glm::vec2 uv = Render::EquirectUv(yaw, pitch);
            const auto px = image.At(40, 40);
            EXPECT_NEAR(px[0], std::min(255.0f, uv.x * 256.0f), 1.5f) << "yaw " << yaw << ", pitch " << pitch;
            EXPECT_NEAR(px[1], std::min(255.0f, uv.y * 256.0f), 1.5f) << "yaw " << yaw << ", pitch " << pitch;
        }
}

// The video's sphere is coarse (16 x 8): the picture is looked up per fragment from the
// direction, so it must show what the fine sphere shows in every pixel, at face edges, the
// seam and the poles. In the headset each eye sits off the sphere's centre, and next to a pole
// the yaw of a pixel magnifies the millionths of a radian that moves its direction: there the
// views looking at a pole are left to the phone.
TEST_F(RenderFixture, TheCoarseVideoSphereShowsWhatTheFineOneShows)
{
    auto& sphere = AddSphere();
    // Eight steep rises and falls across and four down, four levels a texel, with no jump
    // (none at the seam either) for a pixel a hair away to land on the other side of.
    auto wave = [](float t) { return std::min(255, std::abs(static_cast<int>(t * 4096.0f) % 512 - 256)); };
    sphere.Material()->SetTexture(
        "_MainTex", MakeRgbaFrame(1024, 512,
                                  [&](float u, float v) {
                                      return Rgb{wave(u), wave(v * 0.5f), wave((u + v) * 0.25f)};
                                  }));
    struct Case
    {
        bool Headset;
        Render::HeadPose Pose;
    };
    for (const Case& c : std::vector<Case>{{false, {0, 0, 0}},
                                           {false, {11.25f, 22.5f, 0}},
                                           {false, {179, -80, 10}},
                                           {false, {-90, 85, 0}},
                                           {true, {0, 0, 0}},
                                           {true, {11.25f, 22.5f, 0}},
                                           {true, {179, -30, 10}},
                                           {true, {-101.25f, 33.75f, -5}}})
    {
        SCOPED_TRACE(std::string(c.Headset ? "headset" : "phone") + ", yaw " + std::to_string(c.Pose.Yaw) +
                     ", pitch " + std::to_string(c.Pose.Pitch));
        Stereo->SetEnabled(c.Headset);
        Pose->SetPose(c.Pose);
        sphere.SetMesh(Render::Mesh::Builtin("VideoSphere"));
        const Render::Image coarse = Frame(200, 120);
        sphere.SetMesh(Render::Mesh::Builtin("Sphere"));
        const Render::Image fine = Frame(200, 120);
        int worst = 0;
        for (std::size_t i = 0; i < coarse.Rgba.size(); ++i)
            worst = std::max(worst, std::abs(coarse.Rgba[i] - fine.Rgba[i]));
        EXPECT_LE(worst, c.Headset ? 2 : 1);
    }
}

TEST_F(RenderFixture, RigRotationAndHeadPoseAddUp)
{
    auto& sphere = AddSphere();
    sphere.Material()->SetTexture("_MainTex", MakeYuvFrame(512, 256, Patches));
    CameraObject->Transform().SetLocalEulerAngles({0, 45, 0}); // the rig turned right 45
    Pose->SetPose({45, 0, 0});                                 // the head another 45
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, Green));
    // The gaze ray agrees with what is drawn in the middle of the view.
    Render::Ray gaze = Tracking->GazeRay(World);
    EXPECT_NEAR(gaze.Direction.x, 1.0f, 1e-4f);
    EXPECT_NEAR(gaze.Direction.z, 0.0f, 1e-4f);
}

struct MaterialCase
{
    const char* Name;
    float Fade;
    float Blend;
    float BlackAndWhite;
    bool HasStill;
    Rgb Expected;
};

// The frame is red ahead, the still is green-blue ahead; grey of (0,200,100) by BT.709 weights.
// The renderer draws a YUV and an RGBA frame, with and without the still mixed in, by
// different programs: each case holds for both formats.
TEST_F(RenderFixture, VideoMaterialFadeBlendAndBlackAndWhite)
{
    auto& sphere = AddSphere();
    auto still = MakeRgbaFrame(64, 32, [](float, float) { return Rgb{0, 200, 100}; });
    const int grey = static_cast<int>(std::lround(0.7152 * 200 + 0.0722 * 100));
    const MaterialCase cases[] = {
        {"plain video", 0, 0, 0, true, Red},
        {"fade 1 is black", 1, 0, 0, true, Black},
        {"half fade halves", 0.5f, 0, 0, true, {128, 0, 0}},
        {"blend 1 is the still", 0, 1, 0, true, {0, 200, 100}},
        {"half blend mixes", 0, 0.5f, 0, true, {128, 100, 50}},
        {"black and white still", 0, 1, 1, true, {grey, grey, grey}},
        {"black and white leaves the video", 0, 0, 1, true, Red},
        {"fade wins over blend", 1, 1, 1, true, Black},
        {"blend without a still keeps the video", 0, 1, 0, false, Red},
        {"out of range values clamp", 2, -1, 0, true, Black},
        {"a blend below 0 is none", 0, -1, 1, true, Red},
        {"a blend above 1 is the still", 0, 2, 0, true, {0, 200, 100}},
    };
    for (const bool yuv : {true, false})
    {
        const auto red = [](float, float) { return Red; };
        sphere.Material()->SetTexture("_MainTex",
                                      yuv ? MakeYuvFrame(256, 128, red) : MakeRgbaFrame(256, 128, red));
        for (const auto& c : cases)
        {
            auto& m = *sphere.Material();
            m.SetFloat("_Fade", c.Fade);
            m.SetFloat("_Blend", c.Blend);
            m.SetFloat("_BlackAndWhite", c.BlackAndWhite);
            m.SetTexture("_BlurTex", c.HasStill ? still : nullptr);
            EXPECT_TRUE(PixelIs(Frame(), 80, 60, c.Expected, 6)) << c.Name << (yuv ? " (YUV)" : " (RGBA)");
        }
    }
}

// Without the still's weight the picture must not move a level when the blend toward it
// starts: the program that mixes it in and the one that leaves it out map every pixel alike.
TEST_F(RenderFixture, TheStillsFirstBlendStepKeepsThePicture)
{
    auto& sphere = AddSphere();
    auto still = MakeRgbaFrame(64, 32, [](float, float) { return Rgb{0, 200, 100}; });
    Pose->SetPose({30, 20, 0});
    for (const bool yuv : {true, false})
    {
        sphere.Material()->SetTexture("_MainTex", yuv ? MakeYuvFrame(512, 256, Patches)
                                                      : MakeRgbaFrame(512, 256, Patches));
        auto& m = *sphere.Material();
        m.SetTexture("_BlurTex", still);
        m.SetFloat("_Fade", 0.25f);
        m.SetFloat("_Blend", 0.0f);
        const Render::Image without = Frame();
        m.SetFloat("_Blend", 1e-6f);
        const Render::Image with = Frame();
        ASSERT_EQ(without.Rgba.size(), with.Rgba.size());
        int worst = 0;
        for (std::size_t i = 0; i < with.Rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(with.Rgba[i]) - int(without.Rgba[i])));
        EXPECT_LE(worst, 1) << (yuv ? "YUV" : "RGBA");
    }
}

TEST_F(RenderFixture, NewFrameVersionsReachTheScreenAndOldOnesDoNot)
{
    auto& sphere = AddSphere();
    auto frame = MakeYuvFrame(256, 128, [](float, float) { return Red; });
    sphere.Material()->SetTexture("_MainTex", frame);
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, Red));
    const auto uploads = Renderer->Textures().Stats().Uploads;
    Frame();
    EXPECT_EQ(Renderer->Textures().Stats().Uploads, uploads) << "an unchanged frame is not uploaded again";

    // The decoder hands a new frame, of another size, into the same texture object.
    auto next = MakeYuvFrame(320, 160, [](float, float) { return Blue; });
    std::array<Core::TexturePlane, 3> planes{next->Plane(0), next->Plane(1), next->Plane(2)};
    frame->SetPixels(std::shared_ptr<const void>(next, next.get()), planes, 320, 160,
                     Core::PixelFormat::Yuv420p, 2);
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, Blue));

    // A stream of versions of one size: the pixel buffers are reused in turn, and each
    // picture shows its own colour, never the one before it or two before it.
    const Rgb colours[] = {Red, {0, 255, 0}, Blue, {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, Red};
    std::int64_t tag = 3;
    for (const Rgb& colour : colours)
    {
        auto picture = MakeYuvFrame(320, 160, [colour](float, float) { return colour; });
        std::array<Core::TexturePlane, 3> p{picture->Plane(0), picture->Plane(1), picture->Plane(2)};
        frame->SetPixels(std::shared_ptr<const void>(picture, picture.get()), p, 320, 160,
                         Core::PixelFormat::Yuv420p, tag++);
        picture.reset(); // the texture holds the only reference, as with a decoder's frame
        EXPECT_TRUE(PixelIs(Frame(), 80, 60, colour, 14)) << "version " << tag;
    }
}

TEST_F(RenderFixture, NoFrameYetDrawsBlackAndAMissingCameraClears)
{
    AddSphere();
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, Black));
    CameraObject->SetActive(false);
    auto image = Frame();
    EXPECT_TRUE(PixelIs(image, 0, 0, Black));
}

TEST_F(RenderFixture, MeshColourIsReadEveryFrame)
{
    auto& quad = Scene->CreateObject("Quad").AddComponent<Render::MeshRenderer>();
    quad.Transform().SetLocalPosition({0, 0, 2});
    quad.SetColor({0, 1, 0, 1});
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, Green));
    quad.SetColor({1, 0, 0, 0.5f}); // what a colour tween writes
    EXPECT_TRUE(PixelIs(Frame(), 80, 60, {128, 0, 0}, 4));
}

// ---- equirectangular mapping and axis conventions -----------------------------------

struct MappingCase
{
    float Yaw, Pitch;
    glm::vec2 Uv;
};

TEST(Equirect, MappingMatchesTheTransformConventions)
{
    const MappingCase cases[] = {
        {0, 0, {0.5f, 0.5f}},   {90, 0, {0.75f, 0.5f}},  {-90, 0, {0.25f, 0.5f}},
        {0, 45, {0.5f, 0.75f}}, {0, -45, {0.5f, 0.25f}}, {180, 0, {1.0f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        glm::vec2 uv = Render::EquirectUv(c.Yaw, c.Pitch);
        EXPECT_NEAR(uv.x, c.Uv.x, 1e-5f);
        EXPECT_NEAR(uv.y, c.Uv.y, 1e-5f);
        // The direction the engine's transform looks at with that yaw and pitch.
        glm::vec3 forward = Core::QuatFromEuler({c.Pitch, c.Yaw, 0}) * glm::vec3(0, 0, 1);
        glm::vec3 direction = Render::DirectionFromYawPitch(c.Yaw, c.Pitch);
        EXPECT_NEAR(glm::distance(forward, direction), 0.0f, 1e-5f) << c.Yaw << "," << c.Pitch;
        glm::vec2 back = Render::EquirectUvFromDirection(direction);
        if (c.Yaw != 180)
        {
            EXPECT_NEAR(back.x, c.Uv.x, 1e-5f);
            EXPECT_NEAR(back.y, c.Uv.y, 1e-5f);
        }
    }
}

} // namespace
} // namespace RenderTests
