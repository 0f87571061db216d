// The demo's interludes played by the real storyplayer over content/demo (headless, fixed
// step), each run started at a stored node: the download-check card before chapter 2 passing
// on and the chapter 2 title card; the repair photos and the chapter 3 card; and the storm's
// losing photo ending costing a life and replaying at the checkpoint.
#include "DemoPlayerTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 60.0;

class DemoInterludes : public DemoPlayerTest
{
protected:
    // Plays the demo from `node` with `lives` stored, for `seconds`; the trace is returned.
    std::vector<TraceLine> PlayFrom(const std::string& node, int lives, double seconds,
                                    const std::string& choices)
    {
        StoreProgress(node, lives);
        int code = -1;
        auto trace = Play("--seconds " + std::to_string(seconds) + " --autoplay --choices " + choices, code);
        EXPECT_EQ(code, 0) << Output;
        return trace;
    }

    int StoredLives() { return Store()->GetInt("LIVES"); }
};

void NoFaults(const std::vector<TraceLine>& trace)
{
    for (const TraceLine& line : trace)
    {
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
        EXPECT_EQ(line.Message.find("Cannot get node processor"), std::string::npos) << line.Message;
        EXPECT_EQ(line.Message.find("could not be found"), std::string::npos) << line.Message;
    }
}

TEST_F(DemoInterludes, TheDownloadCheckPassesOnAndTheTitleCardPlaysItsTimerIntoChapterTwo)
{
    const auto trace = PlayFrom("Ch1_Mortgage", 3, 14.0, "0");
    TraceCursor at(trace);
    const TraceLine* scene = at.Next("enter Ch1_Mortgage TimelineNode");
    const TraceLine* check = at.Next("enter Ch1_Download CutNode");
    const TraceLine* title = at.Next("enter Ch2_Title CutNode");
    const TraceLine* release = at.Next("Release memory");
    const TraceLine* chapter2 = at.Next("enter Ch2_Move TimelineNode");
    const TraceLine* saved = at.Next("saving checkpoint Ch2_Move");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_GT(check->Time, scene->Time + 4.0);
    // Everything of chapter 2 is on the device: the size answer comes a frame later, the
    // cut completes in that frame and the runner moves on in the next.
    EXPECT_NEAR(title->Time - check->Time, 2 * Frame, 1.5 * Frame);
    EXPECT_DOUBLE_EQ(release->Time, title->Time);
    EXPECT_NEAR(chapter2->Time - title->Time, 4.0 + Frame, 1.5 * Frame) << "the card's timer of 4 s";
    EXPECT_DOUBLE_EQ(saved->Time, chapter2->Time);
    NoFaults(trace);
}

TEST_F(DemoInterludes, ThePhotoSequenceEndsAfterItsDurationAndTheStoryGoesOnToChapterThree)
{
    const auto trace = PlayFrom("Ch2_Repair", 3, 24.0, "0");
    TraceCursor at(trace);
    const TraceLine* photos = at.Next("enter Ch2_Photos StaticPhotoNode");
    const TraceLine* type = at.Next("MoveNext");
    const TraceLine* completed = at.Next("Completed");
    const TraceLine* release = at.Next("enter Ch2_Release MemoryReleaseNode");
    const TraceLine* title = at.Next("enter Ch3_Title CutNode");
    const TraceLine* bank = at.Next("enter Ch3_Bank TimelineNode");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_DOUBLE_EQ(type->Time, photos->Time);
    EXPECT_NEAR(completed->Time - photos->Time, 8.0, 1.5 * Frame) << "the node's duration";
    // The driver polls before the frame's delayed calls: it sees the completion in the next
    // frame and enters the next node in the one after.
    EXPECT_NEAR(release->Time - completed->Time, 2 * Frame, 0.5 * Frame);
    EXPECT_NEAR(bank->Time - title->Time, 5.0 + Frame, 1.5 * Frame) << "the default timer of 5 s";
    for (const TraceLine& line : trace)
        EXPECT_NE(line.Message, "decrese life count");
    EXPECT_EQ(StoredLives(), 3);
    NoFaults(trace);
}

TEST_F(DemoInterludes, TheLosingPhotoEndingCostsALifeAndReplaysAtTheCheckpoint)
{
    const auto trace = PlayFrom("Ch2_Storm", 2, 34.0, "0");
    TraceCursor at(trace);
    at.Next("enter Ch2_Storm TimelineNode");
    const TraceLine* photos = at.Next("enter Ch2_StormPhotos StaticPhotoNode");
    const TraceLine* type = at.Next("End");
    const TraceLine* completed = at.Next("Completed");
    const TraceLine* life = at.Next("decrese life count");
    const TraceLine* screen = at.Next("GameOverHandler: shows \"TRY HARDER!\"");
    const TraceLine* replay = at.Next("enter Ch2_Storm TimelineNode");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_DOUBLE_EQ(type->Time, photos->Time);
    EXPECT_NEAR(completed->Time - photos->Time, 10.0, 1.5 * Frame) << "the node's duration";
    EXPECT_DOUBLE_EQ(life->Time, completed->Time) << "the life is taken as the sequence ends";
    // The game-over screen shows as the life is taken; the photo node set its timer from the
    // node's duration, and the replay waits it out.
    EXPECT_NEAR(screen->Time, life->Time, 1.5 * Frame);
    EXPECT_NEAR(replay->Time - life->Time, 10.0 + Frame, 1.5 * Frame);
    EXPECT_EQ(StoredLives(), 1);
    NoFaults(trace);
}

} // namespace
