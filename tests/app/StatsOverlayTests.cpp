#include "app/StatsOverlay.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

using App::StatsOverlay;

TEST(StatsOverlay, RateAndTextFollowTheLastFramesOnly)
{
    StatsOverlay stats;
    EXPECT_EQ(stats.FramesPerSecond(), 0.0);
    // A long stall early on drops out of the window once enough frames follow.
    stats.RecordFrame(0.5);
    for (std::size_t i = 0; i < StatsOverlay::GraphFrames; ++i)
        stats.RecordFrame(0.020);
    EXPECT_EQ(stats.FrameTimesMs().size(), StatsOverlay::GraphFrames);
    EXPECT_NEAR(stats.FramesPerSecond(), 50.0, 0.01);

    // 119 frames of 20 ms and one of 40: 120 frames in 2.42 s.
    stats.RecordFrame(0.040);
    struct Case
    {
        std::optional<std::size_t> Queue;
        std::optional<double> Offset;
        const char* Want;
    };
    for (const Case& c :
         {Case{5, 0.012, "49.6 fps  40.0 ms (max 40.0)\ndecoder queue 5\npicture - sound +12 ms"},
          Case{0, -0.030, "49.6 fps  40.0 ms (max 40.0)\ndecoder queue 0\npicture - sound -30 ms"},
          Case{std::nullopt, std::nullopt,
               "49.6 fps  40.0 ms (max 40.0)\ndecoder queue -\npicture - sound -"}})
        EXPECT_EQ(stats.Text(c.Queue, c.Offset), c.Want);
}

TEST(StatsOverlay, DrawsOneScreenCanvasOnTopWithTheTextAndABarPerFrame)
{
    Engine::Core::World world(Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f);
    StatsOverlay stats;
    for (double seconds : {0.010, 0.025, 0.100})
        stats.RecordFrame(seconds);
    Engine::Render::DrawList list;
    stats.Collect(world, list); // the first collection has no frame before it to time
    ASSERT_EQ(list.Canvases.size(), 1u);
    const auto& canvas = list.Canvases[0];
    EXPECT_TRUE(canvas.Screen);
    int texts = 0, images = 0;
    for (const auto& e : canvas.Elements)
    {
        if (e.Type == Engine::Render::OverlayElement::Kind::Text)
        {
            ++texts;
            EXPECT_NE(e.Text.Text.find("decoder queue -"), std::string::npos) << "no video playing";
        }
        else
            ++images;
    }
    EXPECT_EQ(texts, 1);
    // The panel, three bars and the 60 Hz line.
    EXPECT_EQ(images, 5);
    // Bars in order after the panel: green, amber, red; the 100 ms frame is clipped to the top.
    const auto& fast = canvas.Elements[2].Image;
    const auto& slow = canvas.Elements[3].Image;
    const auto& stall = canvas.Elements[4].Image;
    EXPECT_GT(fast.Color.G, fast.Color.R);
    EXPECT_GT(slow.Color.R, slow.Color.B);
    EXPECT_GT(slow.Color.G, 0.5f);
    EXPECT_LT(stall.Color.G, 0.5f);
    EXPECT_LT(fast.Rect.Height(), slow.Rect.Height());
    EXPECT_NEAR(stall.Rect.Height(), 60.0f, 0.01f);
    EXPECT_LT(fast.Rect.XMax, slow.Rect.XMin + 0.01f) << "oldest at the left";
}
