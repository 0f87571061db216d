// --autoplay on the demo's start screen (the scene storyplayer opens by default): new game or
// continue, the dialog a stored checkpoint brings, the notice's mode button, each pressed by a
// tap through the input state; the story then starts where the choice leads.
#include "PlayerRun.h"

#include "engine/settings/SqliteSettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

struct StartCase
{
    const char* Name;
    std::string Checkpoint; // stored before the run; empty: none
    std::string Options;
    int ExitCode;
    std::vector<std::string> Road;   // in this order in the trace
    std::vector<std::string> Absent; // lines that must not appear
    std::string StoredCheckpoint;    // "CHECKPOINT" after the run
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.Name;
}

class StartScreenAutoplay : public ::testing::TestWithParam<StartCase>
{
protected:
    void SetUp() override
    {
        const std::string problem = EnsureDemoMedia();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }
    TempFolder Folder{"start-autoplay-" + std::string(GetParam().Name)};
};

TEST_P(StartScreenAutoplay, PressesTheStartScreensButtonsAsAPlayerWould)
{
    const StartCase& c = GetParam();
    const fs::path data = Folder.Path / "data";
    if (!c.Checkpoint.empty())
    {
        fs::create_directories(data);
        auto store = Engine::Settings::SqliteSettingsStore::OpenOrRecreate((data / "settings.db").string());
        store->SetString("CHECKPOINT", c.Checkpoint);
        store->SetInt("LIVES", 2);
        store->Save();
    }
    const fs::path trace = Folder.Path / "trace.jsonl";
    int code = -1;
    const std::string output = RunPlayer(
        "--headless --fixed-step 30 --renderer null --size 720x1280 --content " + DemoFolder().string() +
            " --data " + data.string() + " --trace " + trace.string() + " --autoplay " + c.Options,
        code);
    ASSERT_EQ(code, c.ExitCode) << output;
    const auto lines = ReadTrace(trace);
    TraceCursor at(lines);
    for (const std::string& expected : c.Road)
        EXPECT_NE(at.Next(expected), nullptr) << output;
    for (const TraceLine& line : lines)
    {
        for (const std::string& absent : c.Absent)
            EXPECT_FALSE(line.Message.starts_with(absent)) << line.Message;
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    }
    // Every press the autoplay made reached the game as a touch of the screen.
    const auto taps =
        std::count_if(lines.begin(), lines.end(),
                      [](const TraceLine& line) { return line.Message.starts_with("autoplay: taps "); });
    const auto presses = std::count_if(lines.begin(), lines.end(),
                                       [](const TraceLine& line)
                                       { return line.Message.starts_with("Input primary press at "); });
    EXPECT_EQ(presses, taps);
    auto store = Engine::Settings::SqliteSettingsStore::OpenOrRecreate((data / "settings.db").string());
    EXPECT_EQ(store->GetString("CHECKPOINT"), c.StoredCheckpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, StartScreenAutoplay,
    ::testing::Values(
        // No checkpoint: new game opens the notice without a dialog; phone mode, 5.5 s later the
        // main scene and the story's first node.
        StartCase{"NewGame",
                  "",
                  "--start new --mode phone --seconds 8",
                  0,
                  {"Loaded scene Init", "autoplay: on the start screen", "autoplay: new game",
                   "autoplay: phone mode", "start screen: phone mode chosen", "load scene Main_VideoPlayer",
                   "View mode phone", "Loaded scene Main_VideoPlayer", "enter Ch1_Intro TimelineNode"},
                  {"autoplay: new game (the stored checkpoint is given up)"},
                  "Ch1_Intro"},
        // A checkpoint: new game asks first; the autoplay accepts, the checkpoint goes and the
        // story starts from the beginning.
        StartCase{"NewGameOverACheckpoint",
                  "Ch1_CityFlat",
                  "--start new --mode phone --seconds 8",
                  0,
                  {"autoplay: new game (the stored checkpoint is given up)",
                   "autoplay: taps the new-game dialog", "autoplay: phone mode",
                   "Loaded scene Main_VideoPlayer", "enter Ch1_Intro TimelineNode"},
                  {"enter Ch1_CityFlat"},
                  "Ch1_Intro"},
        // Continue in headset mode: 10.5 s to the main scene, which resumes at the checkpoint.
        StartCase{"ContinueInHeadsetMode",
                  "Ch1_CityFlat",
                  "--start continue --mode headset --seconds 12",
                  0,
                  {"View mode phone: the start screen", "autoplay: continue", "autoplay: headset mode",
                   "start screen: headset mode chosen", "load scene Main_VideoPlayer", "View mode headset",
                   "enter Ch1_CityFlat TimelineNode"},
                  {"enter Ch1_Intro", "no checkpoint saved"},
                  "Ch1_CityFlat"},
        // Continue is disabled without a checkpoint: the run fails at once with the reason.
        StartCase{"ContinueWithoutACheckpoint",
                  "",
                  "--start continue --seconds 8",
                  1,
                  {"autoplay: --start continue, but no checkpoint is stored: continue is not enabled"},
                  {"load scene Main_VideoPlayer"},
                  ""},
        // Downloads of a story that ships its content: every chapter is on the device already.
        StartCase{"LocalChaptersAreDownloadedAlready",
                  "",
                  "--download 1,2,3 --start new --seconds 1",
                  0,
                  {"autoplay: chapter 1 (chapter1) is downloaded already",
                   "autoplay: chapter 2 (chapter2) is downloaded already",
                   "autoplay: chapter 3 (chapter3) is downloaded already", "autoplay: new game",
                   "autoplay: phone mode"},
                  {"autoplay: downloading"},
                  ""}),
    [](const auto& param) { return std::string(param.param.Name); });

} // namespace
