// The story map after two playthroughs of the demo along different answers, with one data
// folder: what both reached is kept, and the start screen's map shows both roads.
#include "PlayerRun.h"

#include "engine/settings/SqliteSettingsStore.h"
#include "game/StoryMapProgress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

std::set<std::string> Entered(const std::vector<TraceLine>& lines)
{
    std::set<std::string> nodes;
    for (const auto& line : lines)
        if (line.Message.starts_with("enter "))
            nodes.insert(line.Message.substr(6, line.Message.find(' ', 6) - 6));
    return nodes;
}

TEST(StoryMapPlaythroughs, TheMapAfterTwoPlaythroughsShowsBothRoads)
{
    if (const std::string problem = EnsureDemoMedia(); !problem.empty())
        GTEST_SKIP() << problem;
    TempFolder folder("story-map-roads");
    const std::string common = "--headless --fixed-step 30 --renderer null --content " +
                               DemoFolder().string() + " --data " + (folder.Path / "data").string();
    struct Road
    {
        const char* Options;
        const char* Trace;
    };
    // City flat, mortgage, roof repaired, refinanced; then suburb, parents, the storm (a lost
    // life, replayed from Ch2_Move), the roof repaired, the flat sold.
    const Road roads[] = {
        {"--scene Main_VideoPlayer --reset-progress --seconds 90 --autoplay --choices 0,0,0,0",
         "road1.jsonl"},
        {"--scene Main_VideoPlayer --seconds 130 --autoplay --choices 1,1,1,0,1", "road2.jsonl"}};
    std::set<std::string> both;
    for (const Road& road : roads)
    {
        int code = -1;
        const fs::path trace = folder.Path / road.Trace;
        const std::string output =
            RunPlayer(common + " " + road.Options + " --trace " + trace.string(), code);
        ASSERT_EQ(code, 0) << output;
        const auto lines = ReadTrace(trace);
        TraceCursor(lines).Next("GameOverHandler: shows \"VICTORY\"");
        for (const std::string& node : Entered(lines))
            both.insert(node);
    }
    // Every node but the two endings neither road took.
    std::set<std::string> expected = {
        "Ch1_Intro",   "Ch1_Q1",       "Ch1_CityFlat",    "Ch1_Suburb",  "Ch1_Q2",    "Ch1_Mortgage",
        "Ch1_Parents", "Ch1_Download", "Ch2_Title",       "Ch2_Move",    "Ch2_Q1",    "Ch2_Repair",
        "Ch2_Storm",   "Ch2_Photos",   "Ch2_StormPhotos", "Ch2_Release", "Ch3_Title", "Ch3_Bank",
        "Ch3_Q1",      "Ch3_Sell",     "Ch3_Finale"};
    ASSERT_EQ(both, expected);

    {
        Engine::Settings::SqliteSettingsStore store((folder.Path / "data" / "settings.db").string());
        GameManagers::StoryMapProgress progress(store);
        EXPECT_EQ(std::set<std::string>(progress.ReachedNodes().begin(), progress.ReachedNodes().end()),
                  expected);
        EXPECT_EQ(progress.ReachedNodes().front(), "Ch1_Intro");
        EXPECT_EQ(progress.FoundEndings(), (std::vector<std::string>{"Ch3_Finale", "Ch2_StormPhotos"}));
    }

    // The start screen's map button (720 x 1280, the button 575 units below the middle), then
    // the back button.
    std::ofstream(folder.Path / "taps.json")
        << R"([{"t":1.0,"touch":[360,1215]},{"t":2.0,"touch":[360,1170]}])";
    int code = -1;
    const fs::path trace = folder.Path / "map.jsonl";
    const std::string output =
        RunPlayer(common + " --scene Init --size 720x1280 --seconds 3 --input-script " +
                      (folder.Path / "taps.json").string() + " --trace " + trace.string(),
                  code);
    ASSERT_EQ(code, 0) << output;
    const auto lines = ReadTrace(trace);
    TraceCursor cursor(lines);
    cursor.Next("story map shows Navštívené miesta: 21 z 23   Nájdené konce: 2 z 4");
    const TraceLine* reached = cursor.Next("story map reached: ");
    ASSERT_NE(reached, nullptr);
    std::istringstream names(reached->Message.substr(std::string("story map reached: ").size()));
    std::set<std::string> shown;
    for (std::string name; names >> name;)
        shown.insert(name);
    EXPECT_EQ(shown, expected);
    cursor.Next("story map closed");
}

} // namespace
