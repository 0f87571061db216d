/*
 * Checks the player's command line and its runs from the outside. The option tests call
 * App::ParseOptions directly and compare the options, exit code and message it returns; the rest
 * run the player through the PlayerRun.h helpers and judge it by exit code, log text, trace lines
 * and the PNG files it saves. A refused command line gives exit code 2, while a run that cannot go
 * on for want of a scene, a story or a display gives 1. Fixed-step runs tie game time to frame
 * numbers, so a test can name the exact frame in which something must happen. Files that a run
 * reads are written before it starts, in a temporary folder of the test's own.
 */
#include "PlayerRun.h"
#include "app/PlayerOptions.h"
#include "engine/render/Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using AppTests::DemoFolder;
using AppTests::RunPlayer;
using AppTests::RunTestPlayer;
using AppTests::TempFolder;

// One command line that must yield no options, with the exit code and the message to expect.
struct OptionCase
{
    // Printed with a failed check, since the loop over the table does not otherwise tell which row
    // failed.
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode; // 0 with options, or the exit code
    // A fragment to find somewhere in the message, so the wording around it can change without
    // breaking the row.
    const char* Message;
};

// Help sits among the errors because it too returns no options, but with exit code 0. A caller
// therefore has to look at Options, not at the exit code alone, to know whether to run.
TEST(PlayerOptions, BadCommandLinesAreClearErrors)
{
    // A row about one bad value also carries the options that value depends on, so that the
    // intended check is the one that answers: the zero interval comes with --screenshots, the
    // negative delay with --screenshot-on as well. The safe area past the display starts at 88 and
    // is 1200 high, so it ends at 1288, 8 beyond the height of 1280.
    const OptionCase cases[] = {
        {"unknown option", {"--bogus"}, 2, "bogus"},
        {"bad mode", {"--mode", "vr"}, 2, "--mode"},
        {"seconds and frames", {"--seconds", "1", "--frames", "5"}, 2, "excludes"},
        {"negative seconds", {"--seconds", "-1"}, 2, "--seconds"},
        {"seconds not a number", {"--seconds", "soon"}, 2, "--seconds"},
        {"negative frames", {"--frames", "-3"}, 2, "--frames"},
        {"fractional frames", {"--frames", "2.5"}, 2, "--frames"},
        {"zero fixed step", {"--fixed-step", "0"}, 2, "--fixed-step"},
        {"fixed step not a number", {"--fixed-step", "fast"}, 2, "--fixed-step"},
        {"screenshot interval without a folder", {"--screenshot-every", "2"}, 2, "requires"},
        {"zero screenshot interval",
         {"--screenshots", "/tmp/x", "--screenshot-every", "0"},
         2,
         "--screenshot-every"},
        {"screenshot delay without a line to watch",
         {"--screenshots", "/tmp/x", "--screenshot-delay", "1"},
         2,
         "requires"},
        {"negative screenshot delay",
         {"--screenshots", "/tmp/x", "--screenshot-on", "enter ", "--screenshot-delay", "-1"},
         2,
         "--screenshot-delay"},
        {"missing content folder", {"--content", "/no/such/story"}, 2, "Directory does not exist"},
        {"missing head script", {"--head-script", "/no/head.json"}, 2, "File does not exist"},
        {"bad size", {"--size", "100by100"}, 2, "--size"},
        {"tiny size", {"--size", "2x2"}, 2, "--size"},
        {"safe area not four numbers", {"--safe-area", "0,0,100"}, 2, "--safe-area"},
        {"safe area of no size", {"--safe-area", "0,0,0,720"}, 2, "--safe-area"},
        {"safe area past the display",
         {"--size", "720x1280", "--safe-area", "0,88,720,1200"},
         2,
         "reaches past"},
        {"captions neither on nor off", {"--captions", "yes"}, 2, "--captions"},
        {"help", {"--help"}, 0, "--headless"},
    };
    for (const auto& c : cases)
    {
        auto result = App::ParseOptions(c.Arguments);
        EXPECT_FALSE(result.Options.has_value()) << c.Name;
        EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Name;
        // The whole message is printed on failure, as the fragment alone would not show which
        // other check answered.
        EXPECT_NE(result.Message.find(c.Message), std::string::npos) << c.Name << ": " << result.Message;
    }
}

// Each group parses several options together and also looks at some that were left out, so the
// defaults are pinned along with the values given.
TEST(PlayerOptions, GoodCommandLines)
{
    // Here --fixed-step has no value and is followed directly by another option; it must then mean
    // 60 frames a second and not swallow --seconds.
    auto a = App::ParseOptions({"--headless", "--mode", "headset", "--fixed-step", "--seconds", "2.5"});
    ASSERT_TRUE(a.Options.has_value()) << a.Message;
    EXPECT_TRUE(a.Options->Headless);
    EXPECT_EQ(a.Options->Mode, App::ViewModeOption::Headset);
    EXPECT_EQ(a.Options->FixedStepFps, 60.0);
    EXPECT_EQ(a.Options->Seconds, 2.5);

    auto b = App::ParseOptions({"--fixed-step", "30", "--frames", "10", "--size", "640x360", "--screenshots",
                                "/tmp/s", "--screenshot-every", "0.5"});
    ASSERT_TRUE(b.Options.has_value()) << b.Message;
    EXPECT_EQ(b.Options->FixedStepFps, 30.0);
    EXPECT_EQ(b.Options->Frames, 10);
    EXPECT_EQ(b.Options->Width, 640);
    EXPECT_EQ(b.Options->ScreenshotEvery, 0.5);
    EXPECT_EQ(b.Options->Mode, App::ViewModeOption::Phone);

    // A repeated --screenshot-on adds to the list in the order given, and a watched text may
    // contain spaces. The content folder has to exist even here, or the parse fails as in the
    // table above.
    auto c = App::ParseOptions({"--content", "/tmp", "--scene", "Gaze_2.v1", "--screenshots", "/tmp/s",
                                "--screenshot-on", "Right button clicked", "--screenshot-on", "Left"});
    ASSERT_TRUE(c.Options.has_value()) << c.Message;
    EXPECT_EQ(c.Options->SceneName, "Gaze_2.v1");
    EXPECT_EQ(c.Options->ScreenshotOn, (std::vector<std::string>{"Right button clicked", "Left"}));
    EXPECT_FALSE(c.Options->SafeArea.has_value());

    // A portrait phone with a notch at the top and a home bar at the bottom.
    auto d = App::ParseOptions({"--size", "720x1280", "--safe-area", "0,40,720,1160"});
    ASSERT_TRUE(d.Options.has_value()) << d.Message;
    // The optional is asserted before it is read below, because reading an empty one is undefined.
    // The area fits: 40 + 1160 = 1200, within the height of 1280.
    ASSERT_TRUE(d.Options->SafeArea.has_value());
    EXPECT_FLOAT_EQ(d.Options->SafeArea->Y, 40);
    EXPECT_FLOAT_EQ(d.Options->SafeArea->Height, 1160);

    // Captions: the run's choice, or none (the stored setting decides).
    EXPECT_FALSE(d.Options->Captions.has_value());
    for (const auto& [word, on] : {std::pair{"on", true}, std::pair{"off", false}})
    {
        auto e = App::ParseOptions({"--captions", word});
        ASSERT_TRUE(e.Options.has_value()) << e.Message;
        // Compared as an optional, so a missing value fails for "off" too instead of passing as
        // false.
        EXPECT_EQ(e.Options->Captions, std::optional<bool>(on)) << word;
    }

    // The window's shape without --size: portrait where the run opens on the start screen.
    const std::string demo = (AppTests::SourceDir() / "content/demo").string();
    // The demo alone and the demo with Init come out upright; naming Main_VideoPlayer turns the
    // window to landscape, and an explicit --size wins over the portrait default. The last row is
    // a content folder that gets landscape without naming a scene.
    const struct
    {
        std::vector<std::string> Arguments;
        int Width, Height;
    } shapes[] = {
        {{"--content", demo}, 720, 1280},
        {{"--content", demo, "--scene", "Init"}, 720, 1280},
        {{"--content", demo, "--scene", "Main_VideoPlayer"}, 1280, 720},
        {{"--content", demo, "--size", "1280x720"}, 1280, 720},
        {{"--content", (AppTests::SourceDir() / "tests/app/content").string()}, 1280, 720},
    };
    for (const auto& shape : shapes)
    {
        auto parsed = App::ParseOptions(shape.Arguments);
        ASSERT_TRUE(parsed.Options.has_value()) << parsed.Message;
        EXPECT_EQ(parsed.Options->Width, shape.Width) << ::testing::PrintToString(shape.Arguments);
        EXPECT_EQ(parsed.Options->Height, shape.Height) << ::testing::PrintToString(shape.Arguments);
    }
}

// Runs the same two seconds once per view mode and looks for the evidence in two places: log lines
// for the scene, clip and highlight, and pixels of the saved pictures for what was really drawn.
TEST(Storyplayer, HeadlessRunPlaysTheTestSceneAndSavesScreenshotsInBothModes)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    const auto dir = std::filesystem::temp_directory_path() / ("player-shots-" + std::to_string(::getpid()));
    const auto headScript = dir / "look.json";
    // Has to come before the head script is written: an ofstream does not create missing folders,
    // and its failure to open would go unnoticed here.
    std::filesystem::create_directories(dir);
    // Looking down at the button highlights it.
    std::ofstream(headScript) << R"([{"t":0,"yaw":0,"pitch":0},{"t":1,"yaw":0,"pitch":18}])";
    for (const char* mode : {"phone", "headset"})
    {
        int code = 0;
        const auto shots = dir / mode;
        // Two seconds at 30 frames a second make the 60 frames the log must report below.
        const std::string log =
            RunTestPlayer(std::string("--headless --fixed-step 30 --seconds 2 --size 320x180 --mode ") +
                              mode + " --head-script " + headScript.string() + " --screenshots " +
                              shots.string() + " --screenshot-every 1 --log " + (dir / "log.txt").string(),
                          code);
        EXPECT_EQ(code, 0) << log;
        EXPECT_NE(log.find("Test scene loaded"), std::string::npos) << log;
        EXPECT_NE(log.find("Test clip playing"), std::string::npos) << "the clip is decoded\n" << log;
        EXPECT_NE(log.find("Test button highlighted"), std::string::npos) << log;
        EXPECT_NE(log.find("Played 60 frames"), std::string::npos) << log;
        for (const char* name : {"shot-00001.png", "shot-00002.png", "shot-00003.png"})
        {
            auto image = Engine::Render::ReadPng(shots / name);
            // Stops the test when a picture is missing or unreadable, since the checks that follow
            // read through the optional.
            ASSERT_TRUE(image.has_value()) << mode << " " << name;
            EXPECT_EQ(image->Width, 320);
            // The first frame is drawn while the decoder still prepares the clip.
            if (name == std::string("shot-00001.png"))
                continue;
            // The view ahead is the clip's orange quarter; in the headset each eye's corner is black.
            const int cx = mode == std::string("phone") ? 160 : 80;
            // Counts pixels whose red exceeds their blue by more than 60, in a window 40 wide and
            // 20 high. That is 800 pixels, so the limit of 400 asks for more than half and leaves
            // room for compression and edges. The window is centred on x = 160 for the phone's
            // single view, and on x = 80 for the headset, the middle of the left eye's 160-pixel
            // half.
            int orange = 0;
            for (int y = 20; y < 40; ++y)
                for (int x = cx - 20; x < cx + 20; ++x)
                    orange += image->At(x, y)[0] > image->At(x, y)[2] + 60 ? 1 : 0;
            EXPECT_GT(orange, 400) << mode << " " << name;
            // The std::string makes this a comparison of text; two const char pointers would be
            // compared by address.
            if (mode == std::string("headset"))
            {
                EXPECT_LT(image->At(0, 0)[0], 5);
            }
        }
    }
    // Both runs name the same log file and the headset run is the second, so its line must be
    // there whether a run replaces the file or adds to it.
    std::ifstream logFile(dir / "log.txt");
    std::stringstream logText;
    logText << logFile.rdbuf();
    EXPECT_NE(logText.str().find("View mode headset"), std::string::npos) << "--log writes the file";
    std::filesystem::remove_all(dir);
}

// Covers faults found in a script's content, where the file itself exists and passes the command
// line's check. The message has to point at the faulty field.
TEST(Storyplayer, BadScriptsFailCleanly)
{
    const auto dir = std::filesystem::temp_directory_path() / ("player-bad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The first script is valid JSON whose only entry lacks the yaw; the second has a key name the
    // player does not know.
    std::ofstream(dir / "head.json") << "[{\"t\":0}]";
    std::ofstream(dir / "input.json") << "[{\"t\":0,\"key\":\"NoSuchKey\"}]";
    int code = 0;
    std::string log =
        RunPlayer("--headless --fixed-step --frames 2 --head-script " + (dir / "head.json").string(), code);
    EXPECT_NE(code, 0);
    EXPECT_NE(log.find("missing \"yaw\""), std::string::npos) << log;
    log =
        RunPlayer("--headless --fixed-step --frames 2 --input-script " + (dir / "input.json").string(), code);
    EXPECT_NE(code, 0);
    // A path into the JSON: entry 0 of the array, its field "key".
    EXPECT_NE(log.find("/0/key"), std::string::npos) << log;
    // A mode that does not exist is refused through the real program too, not just by
    // ParseOptions; only a non-zero code is asked for here.
    log = RunPlayer("--mode tv", code);
    EXPECT_NE(code, 0);
    std::filesystem::remove_all(dir);
}

// storyplayer builds no scene of its own: without a scene to open it says so and stops.
TEST(Storyplayer, NothingToPlayIsAClearError)
{
    // This folder exists, so it passes the option check, and the run fails later for want of the
    // main scene. That is why the code expected below is 1 and not 2.
    const std::string withoutMain = (AppTests::SourceDir() / "tests/app/content").string();
    const struct
    {
        std::string Arguments;
        std::string Message;
    } cases[] = {
        {"--headless --fixed-step --frames 2", "Nothing to play: give a content folder with --content DIR"},
        {"--headless --fixed-step --frames 2 --content " + withoutMain,
         "Nothing to play: " + withoutMain + " has no scenes/Main_VideoPlayer.scene.json"},
    };
    for (const auto& c : cases)
    {
        int code = 0;
        // A data folder of the test's own keeps the run away from settings stored by other runs.
        const std::string log = RunPlayer(
            c.Arguments + " --data " +
                (std::filesystem::temp_directory_path() / ("player-nothing-" + std::to_string(::getpid())))
                    .string(),
            code);
        EXPECT_EQ(code, 1) << c.Arguments << "\n" << log;
        EXPECT_NE(log.find(c.Message), std::string::npos) << c.Arguments << "\n" << log;
        EXPECT_EQ(log.find("Played"), std::string::npos) << "no frame runs\n" << log;
    }
    // The player may have stopped before making the folder; remove_all does nothing when the path
    // is not there.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("player-nothing-" + std::to_string(::getpid())));
}

// The demo's scenes over a story that cannot start: the run ends with code 1 and the reason,
// not a black scene played to the end.
TEST(Storyplayer, AStoryThatCannotStartEndsAHeadlessRunWithCodeOne)
{
    // A story file's text and the reason the log must give for it.
    struct Case
    {
        const char* Story;
        const char* Reason;
    };
    // The first story is cut off in the middle, so it cannot be parsed at all. The second is sound
    // JSON with an empty node list, so it loads and fails only when a start node is looked for.
    for (const Case& c :
         {Case{R"({"version": 1, "startNode": "Ch1_Intro", "nodes": [)", "no story graph could be loaded"},
          Case{R"({"version": 1, "nodes": []})", "the story has no start node"}})
    {
        TempFolder dir("player-no-story");
        // The parent is made first because copying a folder creates the target folder itself but
        // not the ones above it.
        std::filesystem::create_directories(dir.Path / "content");
        std::filesystem::copy(DemoFolder() / "scenes", dir.Path / "content" / "scenes",
                              std::filesystem::copy_options::recursive);
        std::ofstream(dir.Path / "content" / "story.json") << c.Story;
        int code = 0;
        // Twenty seconds are requested so that an early stop can be told from a full run: the
        // closing check looks for the full game time and must not find it.
        const std::string log =
            RunPlayer("--headless --fixed-step 30 --seconds 20 --scene Main_VideoPlayer --content " +
                          (dir.Path / "content").string() + " --data " + (dir.Path / "data").string(),
                      code);
        EXPECT_EQ(code, 1) << log;
        EXPECT_NE(log.find(std::string("error The story cannot start: ") + c.Reason), std::string::npos)
            << log;
        EXPECT_EQ(log.find("20.000000 s of game time"), std::string::npos)
            << "the run ends when it knows: " << log;
    }
}

// Leaving out --headless is the point: the options are valid, and the run fails only when it tries
// to open a window.
TEST(Storyplayer, AWindowWithoutADisplayExitsWithCodeOneAndSaysWhatToDo)
{
    int code = 0;
    const std::string log = RunPlayer("--frames 2", code); // no display server in the test's environment
    EXPECT_EQ(code, 1) << log;
    EXPECT_NE(log.find("no display; use --headless"), std::string::npos) << log;
    EXPECT_EQ(log.find("Played "), std::string::npos) << "nothing is played: " << log;
}

} // namespace

// The frame's steps are written once, at start, at debug level, and the order the trace names
// is the order the steps run in: a scripted press (fed after the events are polled) is in the
// trace of the very frame it is due in, and the screenshot of that frame comes after it.
TEST(Storyplayer, TraceNamesTheFrameStepsOnceAtStartInTheOrderTheyRun)
{
    // At 10 steps a second each frame is 0.1 s, so the press due at 0.1 s belongs to frame 1, and
    // four frames leave time for its screenshot.
    AppTests::TempFolder dir("player-frame-steps");
    std::ofstream(dir.Path / "input.json") << R"([{"t":0.1,"mouse":0,"pos":[10,10]}])";
    int code = 0;
    const std::string log = RunTestPlayer(
        "--headless --fixed-step 10 --frames 4 --size 64x36 --input-script " +
            (dir.Path / "input.json").string() + " --screenshots " + (dir.Path / "shots").string() +
            " --screenshot-on \"Input primary press\"" + " --trace " + (dir.Path / "trace.jsonl").string(),
        code);
    ASSERT_EQ(code, 0) << log;
    const auto trace = AppTests::ReadTrace(dir.Path / "trace.jsonl");
    std::vector<AppTests::TraceLine> steps;
    // -1 means not seen. The first press is kept, and because its frame is also checked against 1
    // below, two missing lines cannot pass by being equal.
    long long pressFrame = -1, shotFrame = -1;
    for (const auto& line : trace)
    {
        if (line.Message.starts_with("Frame steps: "))
            steps.push_back(line);
        if (line.Message.starts_with("Input primary press") && pressFrame < 0)
            pressFrame = line.Frame;
        if (line.Message.find("event-00001.png") != std::string::npos)
            shotFrame = line.Frame;
    }
    // Exactly one line, or the test stops here, as the next checks read steps[0].
    ASSERT_EQ(steps.size(), 1u) << log;
    EXPECT_EQ(steps[0].Level, "debug");
    EXPECT_EQ(steps[0].Frame, 0);
    const std::string& names = steps[0].Message;
    // Each name is searched for only after the start of the one before, which proves the order. It
    // also handles names contained in others: if "update" were missing as a step of its own, the
    // search would match inside "late update", and the following search for "late update" would
    // then fail.
    std::size_t at = 0;
    for (const char* name :
         {"advance clocks", "input", "head tracking", "poll events", "autoplay", "input script", "log input",
          "update", "late update", "render and present", "screenshots", "event screenshots", "end of frame"})
    {
        const std::size_t found = names.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " after position " << at << " in: " << names;
        at = found + 1;
    }
    EXPECT_EQ(pressFrame, 1) << "the press due at 0.1 s lands in frame 1 (t = 0.1)";
    EXPECT_EQ(shotFrame, pressFrame) << "the event screenshot is of the frame the press was logged in";
}

// --screenshot-delay: the picture of a watched line is taken that much game time later, one
// per watched frame and in order, so a scene's picture is not its black first frame.
TEST(Storyplayer, DelayedEventScreenshotsAreTakenThatMuchLaterInOrder)
{
    // The second press falls due while the first picture is still waiting out its delay, so the
    // two delays have to run side by side: a single pending picture would lose one or move it.
    AppTests::TempFolder dir("player-shot-delay");
    std::ofstream(dir.Path / "input.json")
        << R"([{"t":0.1,"mouse":0,"pos":[10,10]},{"t":0.2,"mouse":0,"pos":[10,10]}])";
    int code = 0;
    // With 0.1 s a frame, presses in frames 1 and 2 give pictures in frames 4 and 5; eight frames,
    // 0 to 7, let both be taken before the run ends.
    const std::string log = RunTestPlayer(
        "--headless --fixed-step 10 --frames 8 --size 64x36 --input-script " +
            (dir.Path / "input.json").string() + " --screenshots " + (dir.Path / "shots").string() +
            " --screenshot-on \"Input primary press\" --screenshot-delay 0.3 --trace " +
            (dir.Path / "trace.jsonl").string(),
        code);
    ASSERT_EQ(code, 0) << log;
    std::vector<long long> presses, shots;
    for (const auto& line : AppTests::ReadTrace(dir.Path / "trace.jsonl"))
    {
        if (line.Message.starts_with("Input primary press"))
            presses.push_back(line.Frame);
        // The shortened name matches the numbered pictures event-00001 to event-00009, so an
        // unwanted third picture would show up in the list as well.
        if (line.Message.find("event-0000") != std::string::npos)
            shots.push_back(line.Frame);
    }
    // Settles first that both presses landed where they should, since the frames expected for the
    // pictures are counted from them.
    ASSERT_EQ(presses, (std::vector<long long>{1, 2})) << log;
    EXPECT_EQ(shots, (std::vector<long long>{4, 5}))
        << "each press's picture 0.3 s (three frames) later: " << log;
    // The trace only says that a picture was taken; this checks that the second one reached the
    // disk under its own number.
    EXPECT_TRUE(std::filesystem::exists(dir.Path / "shots" / "event-00002.png"));
}
