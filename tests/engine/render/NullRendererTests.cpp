// The collecting half and the null backend, with no GL context anywhere in the process's
// use: what a frame holds (views, meshes, canvases in their drawing order per eye) is the
// same list the GLES backend draws, so it is checked here without a driver.
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/Components.h"
#include "engine/render/Renderer.h"
#include "engine/render/View.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <filesystem>

namespace
{
using namespace Engine;

struct ListSource : Render::IOverlaySource
{
    Render::DrawList List;
    void Collect(const Core::World&, Render::DrawList& out) override { out = List; }
};

class NullRenderer : public ::testing::Test
{
protected:
    NullRenderer()
    {
        Render::InstallViewServices(World).SetProvider(std::make_unique<Render::FixedHeadPose>());
        Scene = &World.CreateScene("Test");
        Scene->CreateObject("Camera").AddComponent<Render::Camera>();
        Renderer.AddOverlaySource(&Source);
    }
    ~NullRenderer() override { World.UnloadScene(*Scene); }

    Core::World World{Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Render::Renderer Renderer{World, Render::RenderBackend::Null};
    ListSource Source;
    Core::Scene* Scene = nullptr;
};

// Canvases: sorting order first, then far to near from each eye; screen canvases apart, in
// sorting order. The eyes sit ipd/2 either side, so two canvases side by side at the same
// depth swap places between the eyes.
TEST_F(NullRenderer, CollectsEachViewWithItsCanvasesInDrawingOrder)
{
    auto addCanvas = [&](glm::vec3 position, int order, bool screen)
    {
        Render::OverlayCanvas& c = Source.List.AddCanvas(position);
        c.SortingOrder = order;
        c.Screen = screen;
    };
    addCanvas({-0.2f, 0, 2}, 0, false); // 0: left
    addCanvas({0.2f, 0, 2}, 0, false);  // 1: right
    addCanvas({0, 0, 9}, 0, false);     // 2: far
    addCanvas({0, 0, 1}, 1, false);     // 3: near but a higher order
    addCanvas({0, 0, 0}, 5, true);      // 4: screen, on top
    addCanvas({0, 0, 0}, -1, true);     // 5: screen, below 4
    Scene->CreateObject("Sphere").AddComponent<Render::VideoSphere>();

    struct Case
    {
        const char* Name;
        bool Headset;
        std::vector<std::vector<int>> Views; // canvas indices in drawing order, per view
    };
    const std::vector<Case> cases = {
        {"phone", false, {{2, 0, 1, 3}}},
        // The left eye is nearer the left canvas, so the right one is drawn first.
        {"headset", true, {{2, 1, 0, 3}, {2, 0, 1, 3}}},
    };
    for (const Case& c : cases)
    {
        World.Service<Render::StereoSwitch>().SetEnabled(c.Headset);
        World.Step();
        Renderer.Render(200, 100);
        const Render::FrameDrawList& frame = Renderer.LastFrame();
        const auto index = [&](const Render::OverlayCanvas* canvas)
        { return static_cast<int>(canvas - frame.Overlays.Canvases.data()); };
        ASSERT_EQ(frame.Views.size(), c.Views.size()) << c.Name;
        EXPECT_EQ(Renderer.Stats().Views, static_cast<int>(c.Views.size())) << c.Name;
        for (std::size_t v = 0; v < c.Views.size(); ++v)
        {
            std::vector<int> order;
            for (const Render::OverlayCanvas* canvas : frame.Views[v].Canvases)
                order.push_back(index(canvas));
            EXPECT_EQ(order, c.Views[v]) << c.Name << " view " << v;
            EXPECT_EQ(frame.Views[v].Width, c.Headset ? 100 : 200) << c.Name;
        }
        ASSERT_EQ(frame.ScreenCanvases.size(), 2u) << c.Name;
        EXPECT_EQ(index(frame.ScreenCanvases[0]), 5) << c.Name;
        EXPECT_EQ(index(frame.ScreenCanvases[1]), 4) << c.Name;
        ASSERT_EQ(frame.Meshes.size(), 1u) << c.Name;
        EXPECT_EQ(Renderer.Stats().DrawCalls, 0) << c.Name;
    }
    EXPECT_EQ(Renderer.Stats().Frames, 2u);
}

// Without a camera nothing is collected but the cleared views; an inactive mesh is left out.
TEST_F(NullRenderer, LeavesOutWhatIsNotDrawn)
{
    Core::GameObject& sphere = Scene->CreateObject("Sphere");
    sphere.AddComponent<Render::VideoSphere>();
    sphere.SetActive(false);
    Renderer.Render(64, 64);
    EXPECT_TRUE(Renderer.LastFrame().Meshes.empty());
    EXPECT_TRUE(Renderer.LastFrame().HasCamera);

    Core::World empty{Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Render::Renderer none(empty, Render::RenderBackend::Null);
    none.Render(64, 64);
    EXPECT_FALSE(none.LastFrame().HasCamera);
    ASSERT_EQ(none.LastFrame().Views.size(), 1u);
    EXPECT_TRUE(none.LastFrame().Views[0].Canvases.empty());
}

// No pictures: reading one gives nothing, a screenshot is refused with a line that says why
// and writes no file, and there is no texture cache to ask for.
TEST_F(NullRenderer, DrawsNoPicturesAndSaysSoForScreenshots)
{
    Core::ScopedLogCapture log;
    Renderer.Render(64, 64);
    EXPECT_FALSE(Renderer.DrawsPictures());
    EXPECT_TRUE(Renderer.ReadPixels().Rgba.empty());
    const auto path = std::filesystem::temp_directory_path() / "null-renderer-shot.png";
    std::filesystem::remove(path);
    EXPECT_FALSE(Renderer.SaveScreenshot(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.Contains("Screenshot " + path.string() + " refused: the null renderer draws no pictures",
                             Core::LogLevel::Error));
    EXPECT_THROW(Renderer.Textures(), Core::InvalidOperationException);
}

} // namespace
