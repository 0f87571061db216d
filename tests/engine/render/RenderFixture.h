/*
 * Lets rendering tests build a small scene, draw it offscreen and check the resulting pixels. A
 * test changes scene objects, Pose or Stereo, calls Frame() to advance the world and draw, then
 * checks the returned image with PixelIs or Near. The frame makers turn a function of (u, v) into
 * a texture, so a test knows beforehand which colour belongs where. Order matters in set-up and
 * tear-down, because the renderer works on World and needs the GL context for as long as it
 * exists.
 */
#pragma once
// A world with an offscreen GLES context and a renderer, a camera at the origin, and helpers
// that make synthetic frames and read pixels.
#include "engine/core/World.h"
#include "engine/render/Components.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/Renderer.h"
#include "engine/render/Screenshot.h"
#include "engine/render/TextureCache.h"
#include "engine/render/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace RenderTests
{

using namespace Engine;

// Plain ints rather than bytes, so differences and tolerances can be computed without wrapping.
struct Rgb
{
    int R, G, B;
};

// BT.709 limited-range encoding, the inverse of the video shader's conversion.
inline void RgbToYuv709(const Rgb& c, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v)
{
    const double r = c.R / 255.0, g = c.G / 255.0, b = c.B / 255.0;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // The divisors are 2 x (1 - 0.0722) and 2 x (1 - 0.2126), which bring both differences into
    // -0.5..0.5. Pure red has luma 0.2126, cb -0.1146 and cr 0.5, and is stored as Y 63, U 102, V
    // 240.
    const double cb = (b - luma) / 1.8556;
    const double cr = (r - luma) / 1.5748;
    y = static_cast<std::uint8_t>(std::lround(16 + 219 * luma));
    u = static_cast<std::uint8_t>(std::lround(128 + 224 * cb));
    v = static_cast<std::uint8_t>(std::lround(128 + 224 * cr));
}

// An equirectangular YUV 4:2:0 frame whose colour at each (u, v) comes from `colourAt`,
// with row padding so the stride differs from the width, as decoders hand out.
inline std::shared_ptr<Core::Texture>
MakeYuvFrame(int width, int height, const std::function<Rgb(float u, float v)>& colourAt, int padding = 16)
{
    // Width and height must be even, since the chroma planes have exactly half of each. For 512 x
    // 256 with padding 16 the strides are 528 and 272, and the buffer holds 135168 + 2 x 34816
    // bytes.
    const int strideY = width + padding, strideC = width / 2 + padding;
    const std::size_t sizeY = static_cast<std::size_t>(strideY) * height;
    const std::size_t sizeC = static_cast<std::size_t>(strideC) * (height / 2);
    // One zeroed block holds Y, then U, then V, so a single owner keeps all three planes alive.
    auto storage = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[sizeY + 2 * sizeC]());
    std::uint8_t* py = storage.get();
    std::uint8_t* pu = py + sizeY;
    std::uint8_t* pv = pu + sizeC;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint8_t Y, U, V;
            // Sampling at pixel centres keeps u and v strictly between 0 and 1 and the picture
            // symmetric about its middle.
            RgbToYuv709(colourAt((x + 0.5f) / width, (y + 0.5f) / height), Y, U, V);
            py[y * strideY + x] = Y;
            // Chroma is taken from the top-left pixel of each 2 x 2 block, not averaged, so a
            // sharp colour edge can be off by one pixel.
            if (x % 2 == 0 && y % 2 == 0)
            {
                pu[(y / 2) * strideC + x / 2] = U;
                pv[(y / 2) * strideC + x / 2] = V;
            }
        }
    auto texture = std::make_shared<Core::Texture>(width, height, Core::PixelFormat::Yuv420p);
    std::array<Core::TexturePlane, 3> planes{};
    planes[0] = {width, height, strideY, py};
    planes[1] = {width / 2, height / 2, strideC, pu};
    planes[2] = {width / 2, height / 2, strideC, pv};
    // The pointer shares ownership of the block with `storage`, so the raw plane pointers stay
    // valid as long as a copy of it is held.
    texture->SetPixels(std::shared_ptr<const void>(storage, storage.get()), planes, width, height,
                       Core::PixelFormat::Yuv420p);
    return texture;
}

inline std::shared_ptr<Core::Texture> MakeRgbaFrame(int width, int height,
                                                    const std::function<Rgb(float u, float v)>& colourAt)
{
    // Left uninitialised because the loop writes all four bytes of every pixel. Rows are packed
    // with no padding, unlike MakeYuvFrame.
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(width) * height * 4]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            Rgb c = colourAt((x + 0.5f) / width, (y + 0.5f) / height);
            std::uint8_t* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(c.R);
            p[1] = static_cast<std::uint8_t>(c.G);
            p[2] = static_cast<std::uint8_t>(c.B);
            p[3] = 255;
        }
    return Core::Texture::FromRgba(width, height, pixels);
}

// Compares each channel on its own and ignores alpha. The default tolerance leaves room for YUV
// rounding and texture filtering.
inline bool Near(const std::array<std::uint8_t, 4>& px, const Rgb& want, int tolerance = 12)
{
    return std::abs(px[0] - want.R) <= tolerance && std::abs(px[1] - want.G) <= tolerance &&
           std::abs(px[2] - want.B) <= tolerance;
}

inline ::testing::AssertionResult PixelIs(const Render::Image& image, int x, int y, const Rgb& want,
                                          int tolerance = 12)
{
    auto px = image.At(x, y);
    if (Near(px, want, tolerance))
        return ::testing::AssertionSuccess();
    // The casts to int matter: a std::uint8_t would be streamed as a character.
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
           << ", wanted " << want.R << "," << want.G << "," << want.B;
}

class RenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Context = Render::OffscreenContext::Create();
        // Must come before the StereoSwitch lookup below, which expects the service to be in the
        // world already.
        Tracking = &Render::InstallViewServices(World);
        auto pose = std::make_unique<Render::FixedHeadPose>();
        // The raw pointer is taken before ownership moves to the tracker, so tests can turn the
        // head later through Pose.
        Pose = pose.get();
        Tracking->SetProvider(std::move(pose));
        Stereo = World.FindService<Render::StereoSwitch>();
        Renderer = std::make_unique<Render::Renderer>(World);
        Scene = &World.CreateScene("Test");
        CameraObject = &Scene->CreateObject("Camera");
        Camera = &CameraObject->AddComponent<Render::Camera>();
    }

    void TearDown() override
    {
        // Scene objects go first, while the renderer and context still exist. The context goes
        // last, as GL resources can only be released while it is there.
        World.UnloadScene(*Scene);
        Renderer.reset();
        Context.reset();
    }

    Render::VideoSphere& AddSphere()
    {
        return Scene->CreateObject("Sphere").AddComponent<Render::VideoSphere>();
    }

    Render::Image Frame(int width = 160, int height = 120)
    {
        // Stepping before drawing lets changes made since the last frame take effect. Each call
        // advances the world by one fixed step of 1/60 s.
        World.Step();
        Renderer->Render(width, height);
        // SP_RENDER_DUMP=DIR keeps every frame a test draws, for looking at failures.
        if (const char* dump = std::getenv("SP_RENDER_DUMP"))
            Renderer->SaveScreenshot(
                std::filesystem::path(dump) /
                (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(++_dumped) + ".png"));
        return Renderer->ReadPixels();
    }

    int _dumped = 0;
    std::unique_ptr<Render::OffscreenContext> Context;
    Core::World World{Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Render::HeadTracking* Tracking = nullptr;
    Render::FixedHeadPose* Pose = nullptr;
    Render::StereoSwitch* Stereo = nullptr;
    std::unique_ptr<Render::Renderer> Renderer;
    Core::Scene* Scene = nullptr;
    Core::GameObject* CameraObject = nullptr;
    Render::Camera* Camera = nullptr;
};

} // namespace RenderTests
