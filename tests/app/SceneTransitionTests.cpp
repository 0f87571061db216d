// Scenes that start without a gap, read from the trace of the real storyplayer over
// content/demo (headless, fixed step): from the Ch3_Bank checkpoint the autoplay answers Ch3_Q1
// with its second answer (Ch3_Sell, not the default one prepared first), and Ch3_Sell's plain
// ending leads to Ch3_Finale. With the lookahead the next scene's first picture is handed to
// the video texture in the frame its node is entered, after a decision and after a plain
// ending; without it the picture comes frames later. The content loader's lines come in the
// same order both ways, and the story's game times are the same. The story's first scene
// (Ch3_Bank, where it resumes) is prepared during the driver's start delay, so its picture
// too comes in the frame it is entered.
#include "DemoPlayerTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

struct SceneStart
{
    const TraceLine* Entered = nullptr;
    const TraceLine* FirstPicture = nullptr;
    const TraceLine* Loaded = nullptr;
    const TraceLine* Prepared = nullptr;
};

class SceneTransition : public DemoPlayerTest
{
protected:
    // Each run starts at the Ch3_Bank checkpoint (a run that reaches the end starts the story over).
    std::vector<TraceLine> Play(const std::string& options)
    {
        StoreProgress("Ch3_Bank", 2);
        int code = -1;
        auto trace =
            DemoPlayerTest::Play("--renderer null --seconds 20 --autoplay --choices 1 " + options, code);
        EXPECT_EQ(code, 0) << Output;
        return trace;
    }

    // The loader's lines of one scene's start, in their order.
    static SceneStart StartOf(TraceCursor& at, const std::string& node, const std::string& clip)
    {
        SceneStart start;
        start.Entered = at.Next("enter " + node + " TimelineNode");
        at.Next("content: loading video video/" + clip);
        // The picture comes with the clip's assignment, before the loader announces it, with
        // the lookahead; after the announcement's "Preparing video" without it.
        const std::vector<TraceLine>& lines = at.Lines();
        const std::size_t from = at.Position();
        for (std::size_t i = from; i < lines.size() && !start.FirstPicture; ++i)
            if (lines[i].Message == "video frame 0 of " + clip + " ready")
                start.FirstPicture = &lines[i];
        start.Loaded = at.Next("content: video loaded video/" + clip);
        at.Next("Preparing video");
        start.Prepared = at.Next("Video prepared");
        at.Next("play video");
        return start;
    }

    TempFolder Folder{"scene-transition"};
    std::string Output;
};

TEST_F(SceneTransition, TheNextScenesFirstPictureComesInTheFrameItsNodeIsEntered)
{
    struct Run
    {
        const char* Name;
        std::string Options;
        bool Lookahead;
        std::vector<TraceLine> Trace;
        SceneStart Bank, Sell, Finale;
    };
    std::vector<Run> runs = {{"with lookahead", "", true, {}, {}, {}, {}},
                             {"without lookahead", "--no-lookahead", false, {}, {}, {}, {}}};
    for (Run& run : runs)
    {
        SCOPED_TRACE(run.Name);
        run.Trace = Play(run.Options);
        TraceCursor at(run.Trace);
        run.Bank = StartOf(at, "Ch3_Bank", "ch3_bank");
        at.Next("answer 1 by ");
        if (run.Lookahead)
            // Only the default answer's scene fitted the budget; it closes when the other is chosen.
            at.Next("content: closed video/ch3_finale prepared ahead");
        run.Sell = StartOf(at, "Ch3_Sell", "ch3_sell");
        run.Finale = StartOf(at, "Ch3_Finale", "ch3_finale");
        ASSERT_FALSE(HasFailure()) << Output;
        ASSERT_TRUE(run.Bank.FirstPicture && run.Sell.FirstPicture && run.Finale.FirstPicture) << Output;

        for (const SceneStart* start : {&run.Bank, &run.Sell, &run.Finale})
        {
            if (run.Lookahead)
            {
                EXPECT_EQ(start->FirstPicture->Frame, start->Entered->Frame) << start->Entered->Message;
            }
            else
            {
                EXPECT_GT(start->FirstPicture->Frame, start->Entered->Frame) << start->Entered->Message;
            }
        }
        for (const TraceLine& line : run.Trace)
        {
            EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
            if (!run.Lookahead)
            {
                EXPECT_EQ(line.Message.find("prepared ahead"), std::string::npos) << line.Message;
            }
        }
    }
    // The lookahead changes the frame the picture comes in, not the story's clock.
    const Run& with = runs[0];
    const Run& without = runs[1];
    for (auto scene : {&Run::Bank, &Run::Sell, &Run::Finale})
    {
        const SceneStart& a = with.*scene;
        const SceneStart& b = without.*scene;
        EXPECT_DOUBLE_EQ(a.Entered->Time, b.Entered->Time) << a.Entered->Message;
        EXPECT_DOUBLE_EQ(a.Loaded->Time, b.Loaded->Time) << a.Entered->Message;
        EXPECT_DOUBLE_EQ(a.Prepared->Time, b.Prepared->Time) << a.Entered->Message;
    }
}

} // namespace
