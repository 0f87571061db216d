// Plays the demo's every path with the real player through `storyctl explore`, and copies of
// the demo broken the two ways an author most often breaks a story.
#include "StoryctlRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using StoryctlTests::RunStoryctl;
using StoryctlTests::ToolRun;

ToolRun Explore(const fs::path& content, const fs::path& out)
{
    return RunStoryctl("explore '" + content.string() + "' --out '" + out.string() +
                       "' --jobs 4 --quiet --player '" + STORYPLAYER_PATH + "'");
}

fs::path Demo()
{
    return StoryctlTests::DemoFolder();
}

class ExploreDemo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(Demo() / "generated"))
            GTEST_SKIP() << "no demo media: run content/demo/make-media";
        _dir = fs::temp_directory_path() / ("storyctl_explore_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(_dir);
    }

    // A copy of the demo with its media (a link would be refused: it leaves the content root).
    fs::path Copy()
    {
        const fs::path copy = _dir / "content";
        fs::copy(Demo(), copy, fs::copy_options::recursive);
        return copy;
    }

    nlohmann::json Report() { return nlohmann::json::parse(std::ifstream(_dir / "out/report.json")); }

    fs::path _dir;
};

TEST_F(ExploreDemo, EveryPathOfTheDemoPlaysToItsEnding)
{
    ToolRun run = Explore(Demo(), _dir / "out");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    auto report = Report();
    EXPECT_TRUE(report["ok"].get<bool>());
    for (auto& node : report["nodes"])
        EXPECT_TRUE(node["reached"].get<bool>()) << node["name"];
    for (auto& path : report["paths"])
    {
        EXPECT_EQ(path["status"], "finished") << path.dump();
        EXPECT_TRUE(path["errors"].empty()) << path.dump();
    }
    // Both answers of the first question are taken by some path.
    std::set<int> first;
    for (auto& path : report["paths"])
        if (!path["answers"].empty())
            first.insert(path["answers"][0].get<int>());
    EXPECT_EQ(first.size(), 2u);
    EXPECT_TRUE(fs::exists(_dir / "out/report.html"));
}

TEST_F(ExploreDemo, ATimelineMissingFailsThePathsThroughIt)
{
    const fs::path copy = Copy();
    fs::remove(copy / "timeline/ch1_suburb.timeline.json");
    ToolRun run = Explore(copy, _dir / "out");
    EXPECT_EQ(run.Exit, 1) << run.Out;
    bool failed = false;
    const auto report = Report();
    for (auto& path : report["paths"])
        for (auto& scene : path["scenes"])
            if (scene["node"] == "Ch1_Suburb")
                failed = failed || path["status"] != "finished";
    EXPECT_TRUE(failed) << run.Out;
}

TEST_F(ExploreDemo, AnEndingNoPathReachesIsReported)
{
    const fs::path copy = Copy();
    auto story = nlohmann::ordered_json::parse(std::ifstream(copy / "story.json"));
    auto lost = story["nodes"][0];
    for (auto& node : story["nodes"])
        if (node["name"] == "Ch1_Wait")
            lost = node;
    lost["name"] = "Ch1_Nowhere";
    story["nodes"].push_back(lost);
    std::ofstream(copy / "story.json") << story.dump(2);
    // The story is checked against the catalog like every content file: refresh it as an author does.
    ASSERT_EQ(RunStoryctl("catalog build '" + copy.string() + "' --quiet").Exit, 0);
    ToolRun run = Explore(copy, _dir / "out");
    EXPECT_EQ(run.Exit, 1) << run.Out;
    EXPECT_NE(run.Out.find("reached by no path: Ch1_Nowhere"), std::string::npos) << run.Out;
    const auto report = Report();
    for (auto& ending : report["endings"])
        EXPECT_EQ(ending["found"].get<bool>(), ending["name"] != "Ch1_Nowhere") << ending.dump();
}

} // namespace

namespace
{

// `storyctl new`, its media recipe, and every path of the new story played by the player.
TEST(StoryctlNew, ANewStoryPlaysToItsEndings)
{
    if (std::system(
            "command -v ffmpeg >/dev/null && command -v espeak-ng >/dev/null && command -v sox >/dev/null") !=
        0)
        GTEST_SKIP() << "the media recipe needs ffmpeg, espeak-ng and sox (scripts/bootstrap)";
    const fs::path dir = fs::temp_directory_path() / ("storyctl_new_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path story = dir / "story";
    const std::string storyctl = std::string("'") + STORYCTL_PATH + "'";
    ASSERT_EQ(std::system((storyctl + " new '" + story.string() + "' >/dev/null").c_str()), 0);
    // A second new into the same folder would overwrite the author's work.
    EXPECT_NE(std::system((storyctl + " new '" + story.string() + "' 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("'" + (story / "make-media").string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system((storyctl + " validate '" + story.string() + "' >/dev/null").c_str()), 0);
    ToolRun run = Explore(story, dir / "out");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    auto report = nlohmann::json::parse(std::ifstream(dir / "out/report.json"));
    ASSERT_EQ(report["endings"].size(), 2u);
    for (auto& ending : report["endings"])
        EXPECT_TRUE(ending["found"].get<bool>()) << ending.dump();
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

} // namespace
