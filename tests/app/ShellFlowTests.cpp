// The app shell around the demo story, played by the real storyplayer (headless, fixed step
// of 30 frames a second): the victory screen's button leading through the menu's return path
// to the start screen, and the app sent to the background and back 200 times during play.
#include "DemoPlayerTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 30.0;

class ShellFlow : public DemoPlayerTest
{
protected:
    std::vector<TraceLine> Play(const std::string& options, int& code)
    {
        return DemoPlayerTest::Play("--fixed-step 30 --renderer null " + options, code);
    }

    std::string StoredCheckpoint() { return Store()->GetString("CHECKPOINT"); }
};

// The finished story: its victory screen's button (the gaze rests on it until the dwell
// selects it) returns through the menu: the display turns to portrait 3 s later and the start
// scene opens 4 s later.
TEST_F(ShellFlow, TheVictoryScreensButtonLeadsToTheStartScreen)
{
    StoreProgress("Ch3_Bank", 2);
    int code = -1;
    const auto trace = Play("--autoplay --seconds 30", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    at.Next("enter Ch3_Finale TimelineNode");
    const TraceLine* victory = at.Next("GameOverHandler: shows \"VICTORY\"");
    at.Next("autoplay: the story is finished; the victory screen's button by dwell");
    const TraceLine* returning = at.Next("menu: returning to the start screen");
    const TraceLine* portrait = at.Next("MenuView: display turned to portrait");
    const TraceLine* start = at.Next("Loaded scene Init");
    ASSERT_FALSE(HasFailure()) << Output;
    // The head turns (0.5 s) and the dwell fills (2 s) before the button is pressed.
    EXPECT_NEAR(returning->Time - victory->Time, 2.5, 4 * Frame);
    EXPECT_NEAR(portrait->Time - returning->Time, 3.0, 2 * Frame);
    EXPECT_NEAR(start->Time - returning->Time, 4.0, 2 * Frame);
    for (const TraceLine& line : trace)
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    EXPECT_EQ(StoredCheckpoint(), "") << "the finished story starts afresh";
}

// 200 trips to the background and back, each while the story plays: each return reloads the
// main scene, which resumes at the stored checkpoint and plays again. No crash, exit 0, the
// checkpoint kept.
TEST_F(ShellFlow, TwoHundredTripsToTheBackgroundDuringPlayKeepTheCheckpoint)
{
    StoreProgress("Ch2_Move", 3);
    constexpr int Trips = 200;
    // 0.8 s apart: after each reload the driver starts (0.5 s) and the scene's video plays.
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < Trips; ++i)
    {
        events.push_back({{"t", 1.0 + 0.8 * i}, {"app", "background"}});
        events.push_back({{"t", 1.1 + 0.8 * i}, {"app", "foreground"}});
    }
    std::ofstream(Folder.Path / "trips.json") << events.dump();
    int code = -1;
    // Game time stands still while the menu is open (0.1 s of each trip).
    const double seconds = 1.1 + 0.8 * (Trips - 1) - 0.1 * Trips + 2.0;
    const auto trace = Play("--input-script " + (Folder.Path / "trips.json").string() + " --seconds " +
                                std::to_string(seconds),
                            code);
    ASSERT_EQ(code, 0) << Output;
    const auto count = [&](const std::string& prefix)
    {
        return std::count_if(trace.begin(), trace.end(),
                             [&](const TraceLine& line) { return line.Message.starts_with(prefix); });
    };
    EXPECT_EQ(count("Application paused"), Trips);
    EXPECT_EQ(count("Reloading after pause"), Trips);
    // The first start and every reload resumed at the checkpoint and played its video.
    EXPECT_EQ(count("enter Ch2_Move TimelineNode"), Trips + 1);
    EXPECT_EQ(count("play video"), Trips + 1);
    EXPECT_EQ(count("no checkpoint saved"), 0);
    for (const TraceLine& line : trace)
    {
        EXPECT_NE(line.Level, "error") << line.Message;
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    }
    EXPECT_EQ(StoredCheckpoint(), "Ch2_Move");
}

} // namespace
