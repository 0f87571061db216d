// The published demo played end to end, headless, against nginx (scripts/serve-content on a
// free port of 127.0.0.1) as a phone plays a story from a CDN: storyctl publish writes the
// folder, the start screen downloads the chapters with their progress, a new game runs in
// phone mode through the menu and back to the start screen, and a second run continues at
// the checkpoint the first one stored without fetching anything again. These runs carry the
// ctest label e2e (ctest -L e2e).
#include "PlayerRun.h"
#include "ServedFolder.h"

#include "engine/settings/SqliteSettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 30.0;

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/sbin/nginx"))
            GTEST_SKIP() << "nginx is not installed (scripts/bootstrap)";
        const std::string problem = EnsureDemoMedia();
        if (!problem.empty())
            GTEST_SKIP() << problem;
        const std::string publish = (BuildDir() / "tools/storyctl/storyctl").string() + " publish " +
                                    DemoFolder().string() + " " + (Folder.Path / "published").string() +
                                    " > " + (Folder.Path / "publish.log").string() + " 2>&1";
        ASSERT_EQ(std::system(publish.c_str()), 0) << ReadFile(Folder.Path / "publish.log");
        Server = std::make_unique<TestServer::ServedFolder>(SourceDir() / "scripts/serve-content",
                                                            Folder.Path / "published");
        ASSERT_EQ(Server->Url().rfind("http://127.0.0.1:", 0), 0u) << "serve-content did not start";
    }

    // A headless phone-shaped run of the published story; the trace is returned.
    std::vector<TraceLine> Play(const std::string& data, const std::string& options, int& code)
    {
        const fs::path trace = Folder.Path / (data + ".jsonl");
        fs::remove(trace);
        Output = RunPlayer("--headless --fixed-step 30 --renderer null --size 720x1280 --content " +
                               DemoFolder().string() + " --content-url " + Server->Url() + " --data " +
                               (Folder.Path / data).string() + " --trace " + trace.string() + " " + options,
                           code);
        return ReadTrace(trace);
    }

    std::unique_ptr<Engine::Settings::ISettingsStore> Store(const std::string& data)
    {
        fs::create_directories(Folder.Path / data);
        return Engine::Settings::SqliteSettingsStore::OpenOrRecreate(
            (Folder.Path / data / "settings.db").string());
    }

    static void ExpectNoErrors(const std::vector<TraceLine>& trace, const std::string& output)
    {
        for (const TraceLine& line : trace)
            EXPECT_NE(line.Level, "error") << line.Message << "\n" << output;
    }

    TempFolder Folder{"end-to-end"};
    std::unique_ptr<TestServer::ServedFolder> Server;
    std::string Output;
};

TEST_F(EndToEnd, AWholeSessionFromTheStartScreenAndAContinueAtItsCheckpoint)
{
    // Escape opens and closes the menu while the intro plays (script time stands still while
    // content loads, so the presses land in the story on any machine).
    std::ofstream(Folder.Path / "escape.json") << R"([{"t": 8, "key": "Escape"}, {"t": 9, "key": "Escape"}])";
    int code = -1;
    const auto first =
        Play("data",
             "--autoplay --download 1,2,3 --start new --mode phone --choices 0,0 --leave-at Ch2_Q1 "
             "--seconds 120 --input-script " +
                 (Folder.Path / "escape.json").string(),
             code);
    ASSERT_EQ(code, 0) << Output;
    {
        TraceCursor at(first);
        at.Next("content from " + Server->Url());
        at.Next("Loaded scene Init");
        for (const std::string chapter : {"1", "2", "3"})
        {
            // Between the confirm and the widget's check: the progress up to 100 % (a line for
            // each tenth the bar passes when it is read; a fast server may pass several at
            // once) and the check ("Checking size" may come in the frame of the last one).
            const TraceLine* from =
                at.Next("autoplay: downloading chapter " + chapter + " (chapter" + chapter + ")");
            const TraceLine* to =
                at.Next("autoplay: chapter " + chapter + " (chapter" + chapter + ") downloaded");
            ASSERT_TRUE(from && to) << Output;
            std::vector<std::string> between;
            for (const TraceLine* line = from; line != to; ++line)
                between.push_back(line->Message);
            for (const std::string& expected :
                 {"download chapter" + chapter + " 100 %", std::string("Checking size")})
                EXPECT_NE(std::find(between.begin(), between.end(), expected), between.end())
                    << expected << " while chapter " << chapter << " downloads";
        }
        at.Next("autoplay: new game");
        at.Next("autoplay: phone mode");
        at.Next("start screen: phone mode chosen");
        at.Next("load scene Main_VideoPlayer");
        at.Next("enter Ch1_Intro TimelineNode");
        at.Next("play video");
        at.Next("menu: open");
        at.Next("menu: closed");
        at.Next("answer 0 by dwell at Ch1_Q1");
        at.Next("enter Ch1_CityFlat TimelineNode");
        at.Next("answer 0 by dwell at Ch1_Q2");
        // The chapter is on the device: the download gate lets the story on.
        at.Next("enter Ch1_Download CutNode");
        at.Next("enter Ch2_Title CutNode");
        at.Next("enter Ch2_Move TimelineNode");
        at.Next("saving checkpoint Ch2_Move");
        at.Next("enter Ch2_Q1 DecisionNode");
        at.Next("autoplay: leaves the story at Ch2_Q1 through the menu");
        const TraceLine* returning = at.Next("menu: returning to the start screen");
        const TraceLine* start = at.Next("Loaded scene Init");
        ASSERT_FALSE(HasFailure()) << Output;
        EXPECT_NEAR(start->Time - returning->Time, 4.0, 2 * Frame);
    }
    for (const TraceLine& line : first)
        EXPECT_FALSE(line.Message.starts_with("Some errors")) << line.Message;
    ExpectNoErrors(first, Output);
    EXPECT_EQ(Store("data")->GetString("CHECKPOINT"), "Ch2_Move");

    // The same device again: the chapters are in its cache, continue is enabled and the story
    // resumes at the stored checkpoint; nothing is fetched from the server.
    const auto second =
        Play("data", "--autoplay --download 1,2,3 --start continue --mode phone --seconds 10", code);
    ASSERT_EQ(code, 0) << Output;
    {
        TraceCursor at(second);
        for (const std::string chapter : {"1", "2", "3"})
            at.Next("autoplay: chapter " + chapter + " (chapter" + chapter + ") is downloaded already");
        at.Next("autoplay: continue");
        at.Next("load scene Main_VideoPlayer");
        at.Next("enter Ch2_Move TimelineNode");
        at.Next("play video");
    }
    for (const TraceLine& line : second)
    {
        EXPECT_FALSE(line.Message.starts_with("download: verified")) << line.Message;
        EXPECT_FALSE(line.Message.starts_with("autoplay: downloading")) << line.Message;
        EXPECT_FALSE(line.Message.starts_with("enter Ch1_")) << line.Message;
    }
    ExpectNoErrors(second, Output);
}

// A chapter not on the device: the download gate stays on its card, and the menu (its button is
// live over the card) leads back to the start screen: the message, portrait at 3 s, "Init" at 4 s.
TEST_F(EndToEnd, TheDownloadGateCardLeadsThroughTheMenuToTheStartScreen)
{
    {
        auto store = Store("gate");
        store->SetString("CHECKPOINT", "Ch1_Download");
        store->SetInt("LIVES", 3);
        store->Save();
    }
    int code = -1;
    const auto trace = Play(
        "gate", "--autoplay --download 1 --start continue --mode phone --leave-at Ch1_Download --seconds 20",
        code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    at.Next("autoplay: chapter 1 (chapter1) downloaded");
    at.Next("autoplay: continue");
    const TraceLine* gate = at.Next("enter Ch1_Download CutNode");
    const TraceLine* leave = at.Next("autoplay: leaves the story at Ch1_Download through the menu");
    at.Next("menu: open");
    const TraceLine* returning = at.Next("menu: returning to the start screen");
    const TraceLine* portrait = at.Next("MenuView: display turned to portrait");
    const TraceLine* start = at.Next("Loaded scene Init");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_GE(leave->Time - gate->Time, 1.0 - Frame) << "the card stays while the chapter is missing";
    EXPECT_NEAR(portrait->Time - returning->Time, 3.0, 2 * Frame);
    EXPECT_NEAR(start->Time - returning->Time, 4.0, 2 * Frame);
    for (const TraceLine& line : trace)
        EXPECT_FALSE(line.Message.starts_with("enter Ch2_")) << line.Message;
    ExpectNoErrors(trace, Output);
}

} // namespace
