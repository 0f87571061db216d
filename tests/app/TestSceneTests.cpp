// The built-in test scene in-process: its clip made with ffmpeg and played by the media
// library's VideoPlayer (or, without ffmpeg, its frames handed over directly), and its panel
// drawn from UI components.
#include "PlayerRun.h"
#include "app/MessageScene.h"
#include "app/player/TestScene.h"
#include "engine/core/Log.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"
#include "engine/render/HeadPose.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/View.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace
{

using namespace Engine;
using AppTests::TempFolder;

// Owns what a test needs to run the scene without a window. The world steps 1/24 s at a time,
// which matches the 24 fps of SmallClip, so one Step() advances the picture by one clip frame.
struct SceneRig
{
    explicit SceneRig(const App::TestSceneOptions& options)
    {
        // The context comes first because the renderer below is built while it exists, and the
        // view services are installed before BuildTestScene so that its camera and panel can find
        // them.
        Context = Render::OffscreenContext::Create();
        auto& tracking = Render::InstallViewServices(World);
        auto pose = std::make_unique<Render::FixedHeadPose>();
        // The raw pointer is taken before the move, because ownership passes to the tracking
        // service on the next line. It lets a test turn the head later and is valid while that
        // service keeps the provider.
        Pose = pose.get();
        tracking.SetProvider(std::move(pose));
        Renderer = std::make_unique<Render::Renderer>(World);
        Scene = &App::BuildTestScene(World, *Renderer, options);
    }
    ~SceneRig()
    {
        // The scene is unloaded while the renderer is still alive, then the renderer goes before
        // the world it refers to. The remaining members are destroyed in reverse order of
        // declaration, so Context outlives World.
        World.UnloadScene(*Scene);
        Renderer.reset();
    }

    std::shared_ptr<Core::Texture> Frame() const
    {
        // Looked up again on each call, so it returns whatever texture the material holds now. The
        // result is null without a sphere or a texture, and a texture may still have no pixel
        // data.
        auto* sphere = Scene->FindComponent<Render::VideoSphere>();
        return sphere ? sphere->Material()->GetTexture("_MainTex") : nullptr;
    }

    // Steps until the clip's first picture is in the sphere's texture (the decoder prepares
    // on a worker), at most ten seconds of real time.
    bool WaitForPicture()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The picture is tested before stepping: with TestClipPlayer, which shows frame 0 during
        // setup, this returns true without a single Step(). With the decoder the loop steps as
        // fast as it can, so game time may run far ahead of real time.
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (auto texture = Frame(); texture && texture->Plane(0).Data)
                return true;
            World.Step();
        }
        return false;
    }

    Render::Image Draw()
    {
        // ExpectTheScene samples fixed pixel rectangles of a 640 x 360 image, so a change of size
        // here needs new rectangles there.
        Renderer->Render(640, 360);
        // SP_RENDER_DUMP=DIR keeps the frames, for looking at failures.
        if (const char* dump = std::getenv("SP_RENDER_DUMP"))
            Renderer->SaveScreenshot(std::filesystem::path(dump) /
                                     ("test-scene-" + std::to_string(++_dumped) + ".png"));
        return Renderer->ReadPixels();
    }

    int _dumped = 0;
    std::unique_ptr<Render::OffscreenContext> Context;
    Core::World World{Core::ClockMode::FixedStep, 1.0f / 24.0f};
    Render::FixedHeadPose* Pose = nullptr;
    std::unique_ptr<Render::Renderer> Renderer;
    Core::Scene* Scene = nullptr;
};

// Log lines that contain `text`.
std::size_t Lines(const Core::ScopedLogCapture& log, const std::string& text)
{
    std::size_t n = 0;
    for (const std::string& line : log.Lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

App::TestSceneOptions SmallClip(const std::filesystem::path& folder)
{
    // Even sizes above 16 pass the checks of EnsureTestClip. 24 frames at 24 fps make a clip of
    // exactly one second, so the tests can compare frame numbers modulo 24.
    App::TestSceneOptions options;
    options.VideoWidth = 256;
    options.VideoHeight = 128;
    options.VideoFrames = 24;
    options.VideoFps = 24.0;
    options.ClipFolder = folder;
    return options;
}

// Ahead is the clip's orange quarter; the panel's dark background sits below the centre.
void ExpectTheScene(const Render::Image& image)
{
    int orange = 0;
    // The window left of the centre is 120 x 60 = 7200 pixels, and more than 6000 must have red at
    // least 61 above blue. The remainder leaves room for grey grid lines and the white marker.
    for (int y = 60; y < 120; ++y)
        for (int x = 100; x < 220; ++x)
            orange += image.At(x, y)[0] > image.At(x, y)[2] + 60 ? 1 : 0;
    EXPECT_GT(orange, 6000) << "the clip ahead";
    int ink = 0;
    // Taking the smallest of the three channels counts near-white pixels and leaves out bright but
    // coloured ones such as the orange. 30 of the 160 x 42 = 6720 pixels are enough, since letters
    // cover little of the area.
    for (int y = 180; y < 222; ++y)
        for (int x = 240; x < 400; ++x)
            ink += std::min({image.At(x, y)[0], image.At(x, y)[1], image.At(x, y)[2]}) > 160 ? 1 : 0;
    EXPECT_GT(ink, 30) << "the panel's white text";
}

TEST(TestScene, PlaysItsGeneratedClipThroughTheVideoPlayer)
{
    TempFolder folder("test-scene-clip");
    Core::ScopedLogCapture log;
    {
        // The inner block destroys this rig before the second one is built, while the folder and
        // the log capture stay alive for both.
        SceneRig rig(SmallClip(folder.Path));
        auto* player = rig.Scene->FindComponent<Media::VideoPlayer>();
        ASSERT_NE(player, nullptr) << "ffmpeg is installed here: the clip is decoded\n";
        ASSERT_TRUE(rig.WaitForPicture());
        EXPECT_EQ(Lines(log, "Test clip made"), 1u);
        EXPECT_EQ(Lines(log, "Test clip playing"), 1u);
        ExpectTheScene(rig.Draw());

        // The picture follows the clip's clock: one second is 24 frames, then it loops.
        const std::int64_t start = rig.Frame()->ContentTag();
        const std::uint64_t version = rig.Frame()->Version();
        // One step is one clip frame, so a start at frame 20 gives (20 + 12) % 24 = 8. Both sides
        // are reduced modulo 24, so the check holds whether the tag restarts at the loop or keeps
        // counting.
        rig.World.StepFrames(12);
        EXPECT_EQ(rig.Frame()->ContentTag() % 24, (start + 12) % 24);
        EXPECT_NE(rig.Frame()->Version(), version);
        rig.World.StepFrames(24);
        EXPECT_EQ(rig.Frame()->ContentTag() % 24, (start + 36) % 24) << "looping";
        EXPECT_EQ(Lines(log, "Video error"), 0u);
    }
    // The clip is made once and then reused.
    SceneRig again(SmallClip(folder.Path));
    // The same options give the same file name, so EnsureTestClip returns the existing file. The
    // capture spans both rigs, hence a total of one "made" line but two "playing" lines.
    ASSERT_TRUE(again.WaitForPicture());
    EXPECT_EQ(Lines(log, "Test clip made"), 1u);
    EXPECT_EQ(Lines(log, "Test clip playing"), 2u);
}

TEST(TestScene, WithoutFfmpegItShowsTheFramesDirectly)
{
    TempFolder folder("test-scene-noffmpeg");
    Core::ScopedLogCapture log;
    auto options = SmallClip(folder.Path);
    // A path inside the still empty temp folder cannot name a program, so starting the encoder
    // fails whatever is installed on the machine.
    options.Ffmpeg = (folder.Path / "no-such-ffmpeg").string();
    SceneRig rig(options);
    EXPECT_EQ(rig.Scene->FindComponent<Media::VideoPlayer>(), nullptr);
    EXPECT_EQ(Lines(log, "No test clip"), 1u) << "one line says why";
    ASSERT_TRUE(rig.WaitForPicture());
    // WaitForPicture returned before any step, so this one lets the panel's Update run before the
    // scene is drawn.
    rig.World.Step();
    ExpectTheScene(rig.Draw());
    const std::int64_t start = rig.Frame()->ContentTag();
    // TestClipPlayer uses the frame index as the tag, so it stays within 0 to 23 and needs no
    // modulo on the left side: from 20, six steps lead to 2.
    rig.World.StepFrames(6);
    EXPECT_EQ(rig.Frame()->ContentTag(), (start + 6) % 24) << "frames at the clip's rate";
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path)) << "nothing half-made is left behind";
}

TEST(TestScene, GazingAtTheButtonLightsItUp)
{
    TempFolder folder("test-scene-gaze");
    Core::ScopedLogCapture log;
    auto options = SmallClip(folder.Path);
    // Skips making a clip altogether. The gaze test needs no video, so it neither runs ffmpeg nor
    // waits for a decoder.
    options.Decode = false;
    SceneRig rig(options);
    rig.World.Step();
    // The panel logs changes of state, so starting out not highlighted writes no line.
    EXPECT_EQ(Lines(log, "Test button highlighted"), 0u);
    // The button's centre is 205 units of 1.8 mm below a panel centre that is itself 0.45 m down,
    // about 0.82 m below the eyes at roughly 2.5 m. That is an angle of about 18 degrees, and the
    // button is less than 3 degrees high.
    rig.Pose->SetPose({0.0f, 18.0f, 0.0f}); // looking down at the button
    rig.World.Step();
    EXPECT_EQ(Lines(log, "Test button highlighted"), 1u);
    bool labelChanged = false;
    for (Ui::Text* text : rig.Scene->FindComponents<Ui::Text>())
        labelChanged = labelChanged || text->String() == "Áno — vybrané";
    EXPECT_TRUE(labelChanged);
    rig.Pose->SetPose({});
    rig.World.Step();
    EXPECT_EQ(Lines(log, "Test button normal"), 1u);
}

// Rows of the table below: each of the first four breaks one condition on the clip's numbers,
// while the last has good numbers and a folder that cannot exist.
struct ClipCase
{
    const char* Name;
    int Width, Height, Frames;
    double Fps;
    std::string Folder; // empty: the test's own
};

TEST(TestScene, ClipThatCannotBeMadeIsAnErrorNotAThrow)
{
    TempFolder folder("test-scene-bad");
    const ClipCase cases[] = {
        {"odd width", 255, 128, 24, 24.0, ""},
        {"tiny", 8, 8, 24, 24.0, ""},
        {"no frames", 256, 128, 0, 24.0, ""},
        {"no rate", 256, 128, 24, 0.0, ""},
        {"folder cannot be made", 256, 128, 24, 24.0, "/proc/no-such/folder"},
    };
    for (const ClipCase& c : cases)
    {
        App::TestSceneOptions options;
        options.VideoWidth = c.Width;
        options.VideoHeight = c.Height;
        options.VideoFrames = c.Frames;
        options.VideoFps = c.Fps;
        options.ClipFolder = c.Folder.empty() ? folder.Path : std::filesystem::path(c.Folder);
        // Declared inside the loop so that a message left by one case cannot satisfy the check of
        // the next.
        std::string error;
        EXPECT_TRUE(App::EnsureTestClip(options, error).empty()) << c.Name;
        EXPECT_FALSE(error.empty()) << c.Name;
    }
    // The numbers are checked before the disk is touched, so the four cases that use this folder
    // leave it empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path));
}

// A story that cannot start shows why in a window, not a black scene.
TEST(MessageScene, ShowsItsTextOnTheViewAhead)
{
    auto context = Render::OffscreenContext::Create();
    Core::World world(Core::ClockMode::FixedStep, 1.0f / 30.0f);
    Render::InstallViewServices(world).SetProvider(std::make_unique<Render::FixedHeadPose>());
    Render::Renderer renderer(world);
    Core::Scene& scene =
        App::BuildMessageScene(world, renderer, "The story cannot start", "the story has no start node");
    world.Step();
    renderer.Render(640, 360);
    if (const char* dump = std::getenv("SP_RENDER_DUMP"))
        renderer.SaveScreenshot(std::filesystem::path(dump) / "message-scene.png");
    const Render::Image image = renderer.ReadPixels();
    // Ink is near-white text. A panel pixel must have red more than 8 above blue, which leaves out
    // white letters and neutral grey; 50000 is a bit over a fifth of the 230400 pixels.
    int ink = 0;
    int panel = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const auto p = image.At(x, y);
            ink += std::min({p[0], p[1], p[2]}) > 160 ? 1 : 0;
            panel += p[0] > 20 && p[0] > p[2] + 8 ? 1 : 0;
        }
    EXPECT_GT(ink, 500) << "white text";
    EXPECT_GT(panel, 50000) << "the panel behind it";
    // Unloaded while the renderer still exists, in the same order as in SceneRig.
    world.UnloadScene(scene);
}

} // namespace
