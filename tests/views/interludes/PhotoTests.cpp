/*
 * Plays photo sequences frame by frame and checks when pictures, sound, fades, savings, lives and
 * the next node take their turn. A test builds a PhotoRig, hands `Start` a node from `Photos` and
 * advances with `Until` or `StepFrame`, with times counted from the latest start. The processor
 * stays in Entering while the view plays, and the end of the sequence makes it Ready and lets the
 * story go on. End nodes additionally set the game-over timers, fade the video and take a life,
 * which the rig records as a retry or a restart.
 */
#include "InterludeRig.h"

#include "engine/core/Errors.h"

using namespace InterludeTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using ::StateGraph::StateNodeType;
using StateMachine::NodeProcessorState;

namespace
{

// When each frame's photo started coming up (alpha above 0), counted from the start, and
// whether the photo sound was playing then.
struct Arrival
{
    // Negative means the photo has not come up yet; a frame that never shows keeps this value and
    // fails the timing check.
    double At = -1.0;
    bool Sound = false;
};

// Steps the rig up to `until` and notes the first frame in which each photo is visible. The time
// is read after the step, so it is exact to one frame.
std::vector<Arrival> WatchArrivals(PhotoRig& r, double until)
{
    std::vector<Arrival> arrivals(r.Frames.size());
    // The small margin keeps rounding in the summed frame times from adding an extra frame.
    while (r.Since() < until - 1e-6)
    {
        r.StepFrame();
        for (std::size_t i = 0; i < r.Frames.size(); ++i)
            if (arrivals[i].At < 0.0 && r.Frames[i]->Color().A > 0.0f)
                arrivals[i] = {r.Since(), r.Sound->IsPlaying()};
    }
    return arrivals;
}

} // namespace

TEST(PhotoSequence, PhotosComeUpAtTheIntervalEachWithItsSoundAndAllFadeOutAtTheEnd)
{
    struct Case
    {
        float Interval;
        float Duration;
        // Interval 2 gives 2 x (2 x 0.5 + 0) = 2, then 4 and 6. At interval 1 a plain T x (0.5 +
        // i) would give the same times, but at 2 it would give 1, 3 and 5, so the second case
        // tells the formulas apart.
        std::vector<double> Starts;
    } cases[] = {
        {1.0f, 5.0f, {0.5, 1.5, 2.5}}, {2.0f, 8.0f, {2.0, 4.0, 6.0}}, // T x (T x 0.5 + i)
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        PhotoRig r(3, c.Interval);
        r.Start(r.Photos(c.Duration, 3, StateNodeType::MoveNext));
        for (auto* frame : r.Frames)
        {
            EXPECT_EQ(frame->Color().A, 0.0f) << "loaded but invisible";
            EXPECT_NE(frame->Sprite(), nullptr);
        }
        // The savings change is already there when `Start` returns, before any photo is visible.
        ASSERT_EQ(r.Funds->Changes.size(), 1u);
        EXPECT_EQ(r.Funds->Changes[0].Savings, 5500);
        EXPECT_EQ(r.Funds->Changes[0].Delta, 500);
        EXPECT_EQ(r.Funds->Changes[0].Delay, 3.0f);

        // Stops just short of the end, so the photos can still be checked at full alpha before the
        // fade-out.
        const auto arrivals = WatchArrivals(r, c.Duration - 0.05);
        // The accepted window reaches from the fade's start to two frames after it, plus a
        // millisecond.
        for (std::size_t i = 0; i < 3; ++i)
        {
            // The fade starts in the frame its delay is reached; it shows one frame of alpha after.
            EXPECT_NEAR(arrivals[i].At, c.Starts[i] + Step, Step + 1e-3)
                << "interval " << c.Interval << " photo " << i;
            EXPECT_TRUE(arrivals[i].Sound)
                << "interval " << c.Interval << " photo " << i << " comes with its sound";
        }
        for (auto* frame : r.Frames)
            EXPECT_NEAR(frame->Color().A, 1.0f, 1e-4f) << "photos stay up until the end";
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering);
        EXPECT_EQ(log.Count("Completed", LogLevel::Info), 0u);

        r.Until(c.Duration);
        EXPECT_EQ(log.Count("Completed", LogLevel::Info), 1u) << "at D";
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Ready) << "completed at D and left by the runner";
        r.StepFrame();
        EXPECT_NEAR(r.NextEnteredAt(), c.Duration + Step, 1e-3) << "the next node one frame later";
        // The fade-out runs on in the view after the node has been left, so the check waits a
        // little over half a second past the end.
        r.Until(c.Duration + 0.55);
        for (auto* frame : r.Frames)
        {
            EXPECT_NEAR(frame->Color().A, 0.0f, 1e-4f) << "all photos faded out";
            EXPECT_EQ(frame->Sprite(), nullptr) << "and let go of, so a collection can free them";
        }
        EXPECT_EQ(r.LivesLeft(), 3) << "an ordinary sequence costs no life";
        EXPECT_TRUE(r.Retries.empty());
        EXPECT_EQ(log.Count("decrese life count", LogLevel::Info), 0u);
        // The rig's timer holds -1 until something sets it; an End node would have written its
        // duration here.
        EXPECT_EQ(r.GameOver->GameOver, -1.0f) << "nor touches the game-over timers";
    }
}

// A photo or the background still loading when the node is entered: nothing of the sequence
// starts (no empty frame, no timer, no savings change) until it is in, and then the sequence
// runs its whole time from there.
TEST(PhotoSequence, ASequenceWhosePicturesAreStillLoadingStartsWhenTheyArrive)
{
    struct Case
    {
        // Covers a photo that is not the first, the background, and a losing ending, whose timers
        // must wait as well.
        const char* Late;
        StateNodeType Type;
    } cases[] = {{"image/photo_2", StateNodeType::MoveNext},
                 {"texture/background", StateNodeType::MoveNext},
                 {"image/photo_1", StateNodeType::End}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Late);
        ScopedLogCapture log;
        PhotoRig r(3);
        // Has to be marked as loading before `Start`, since the view looks for its pictures when
        // the node is entered.
        r.Resolver.Loading.insert(c.Late);
        r.Start(r.Photos(5.0f, 3, c.Type));
        EXPECT_TRUE(r.View->IsWaitingForPictures());
        constexpr double Late = 1.5;
        r.Until(Late);
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "the node waits";
        for (auto* frame : r.Frames)
            EXPECT_EQ(frame->Sprite(), nullptr) << "no frame is filled while a picture is missing";
        EXPECT_TRUE(r.Funds->Changes.empty());
        EXPECT_EQ(r.GameOver->GameOver, -1.0f) << "nor are a losing ending's timers set";
        // Waiting must not be reported as a failed load.
        EXPECT_EQ(log.Count("is not loaded", LogLevel::Error), 0u);

        // One frame after the picture arrives the whole start happens together: frames filled,
        // savings changed and, for an End node, the timer set.
        r.Resolver.Loading.clear();
        r.StepFrame();
        EXPECT_FALSE(r.View->IsWaitingForPictures());
        for (auto* frame : r.Frames)
            EXPECT_NE(frame->Sprite(), nullptr);
        ASSERT_EQ(r.Funds->Changes.size(), 1u);
        if (c.Type == StateNodeType::End)
        {
            EXPECT_EQ(r.GameOver->GameOver, 5.0f);
        }
        // The end is measured from here, not from the node's entry: with pictures arriving at
        // about 1.5 s, a 5 s sequence completes at about 6.5 s.
        const double began = r.Since();
        r.Until(began + 5.0 - Step);
        EXPECT_EQ(log.Count("Completed", LogLevel::Info), 0u) << "the sequence runs its time from its start";
        r.Until(began + 5.0 + Step);
        EXPECT_EQ(log.Count("Completed", LogLevel::Info), 1u);
        EXPECT_EQ(log.Count("is not loaded", LogLevel::Error), 0u);
    }
}

TEST(PhotoSequence, OnlyAnEndNodeFadesTheVideoAndCostsALife)
{
    for (StateNodeType type : {StateNodeType::MoveNext, StateNodeType::Start, StateNodeType::Finish})
    {
        PhotoRig r;
        r.Start(r.Photos(5.0f, 2, type));
        // Half a second past the end, so a life taken or a video fade at the end would have shown
        // by now.
        r.Until(5.5);
        EXPECT_EQ(r.LivesLeft(), 3) << ::StateGraph::ToString(type);
        EXPECT_TRUE(r.Retries.empty() && r.Restarts.empty()) << ::StateGraph::ToString(type);
        EXPECT_NEAR(r.VideoFade->CurrentFadeValue(), 0.0f, 1e-4f) << ::StateGraph::ToString(type);
    }
}

TEST(PhotoSequence, AnEndNodeWithTwoLivesSetsTheTimersFadesOutAndTakesALifeAtTheEnd)
{
    ScopedLogCapture log;
    PhotoRig r(2);
    r.Start(r.Photos(10.0f, 2, StateNodeType::End, false));
    EXPECT_TRUE(log.Contains("End", LogLevel::Info)) << "the node type is logged";
    EXPECT_FLOAT_EQ(r.GameOver->LifeCount, 6.0f) << "the lives line 6 s after the screen shows";
    EXPECT_FLOAT_EQ(r.GameOver->GameOver, 10.0f) << "the replay 10 s after it";
    EXPECT_FLOAT_EQ(r.Game->AudioDelay(), 6.0f);

    // For D = 10 the event falls at 6 s, so by 6.5 s a listener on it would already have taken a
    // life.
    r.Until(6.5);
    EXPECT_EQ(r.LivesLeft(), 2) << "the event at D - 4 has no listener: no life yet";
    // Just before the last half second, which starts at 9.5 s.
    r.Until(9.45);
    EXPECT_LT(r.VideoFade->CurrentFadeValue(), 0.01f) << "the video fades out only over the last 0.5 s";
    r.Until(9.95);
    EXPECT_EQ(r.LivesLeft(), 2);
    EXPECT_TRUE(r.Retries.empty());

    r.Until(10.0);
    EXPECT_NEAR(r.VideoFade->CurrentFadeValue(), 1.0f, 1e-4f);
    ASSERT_EQ(r.Retries.size(), 1u) << "one life taken when the sequence ends";
    EXPECT_NEAR(r.Retries[0].At - r.Started, 10.0, 1e-3);
    EXPECT_EQ(r.Retries[0].Node, "Checkpoint") << "the story resumes at the checkpoint";
    EXPECT_EQ(r.LivesLeft(), 1);
    EXPECT_TRUE(r.Restarts.empty());
    EXPECT_EQ(log.Count("decrese life count", LogLevel::Info), 1u);
    const auto lines = log.Lines(LogLevel::Info);
    // If "Completed" were missing, the search would give the end of the list and the comparison
    // would fail, so this also proves the line is there.
    const auto completed = std::find(lines.begin(), lines.end(), "Completed");
    EXPECT_LT(completed - lines.begin(),
              std::find(lines.begin(), lines.end(), "decrese life count") - lines.begin())
        << "the sequence ends before the life is taken";
    r.Until(11.0);
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Ready) << "a losing ending without outputs is left";
    EXPECT_EQ(r.View->PhotoViewCompleted().Count(), 1u) << "only the completion subscription stays";
}

// Counterpart of the two-life case: the same ending is recorded as a restart, with no retry at the
// checkpoint.
TEST(PhotoSequence, AnEndNodeWithTheLastLifeSendsTheStoryBackToTheBeginning)
{
    PhotoRig r(1);
    r.Start(r.Photos(10.0f, 1, StateNodeType::End, false));
    r.Until(10.0);
    EXPECT_TRUE(r.Retries.empty());
    ASSERT_EQ(r.Restarts.size(), 1u);
    EXPECT_NEAR(r.Restarts[0] - r.Started, 10.0, 1e-3);
}

TEST(PhotoSequence, MorePhotosThanFramesShowsThoseThatFitReportsTheRestAndStillEnds)
{
    ScopedLogCapture log;
    PhotoRig r(3, 1.0f, 2);
    r.Start(r.Photos(4.0f, 4, StateNodeType::MoveNext));
    EXPECT_TRUE(log.Contains("StaticPhotoViewHandler on Photos has 2 frames for 4 photos; not shown: "
                             "image/photo_3, image/photo_4",
                             LogLevel::Error));
    EXPECT_EQ(r.View->ShownPhotos(), 2u);
    // At interval 1 the two shown photos start at 0.5 and 1.5 s, so both are fully up by now.
    r.Until(3.0);
    for (auto* frame : r.Frames)
        EXPECT_NEAR(frame->Color().A, 1.0f, 1e-4f);
    r.Until(4.1);
    EXPECT_GT(r.NextEnteredAt(), 0.0) << "the story goes on";
}

// An End visit adds a second subscription for taking the life and must drop it on leaving. If it
// stayed, the counts would grow with each visit and later endings would cost several lives.
TEST(PhotoSequence, RepeatedVisitsKeepOneSubscriptionEach)
{
    // Nine lives outlast the three losing visits and leave 6.
    PhotoRig r(9);
    for (int visit = 0; visit < 3; ++visit)
    {
        for (StateNodeType type : {StateNodeType::End, StateNodeType::MoveNext})
        {
            r.Start(r.Photos(2.0f, 1, type, false));
            EXPECT_EQ(r.View->PhotoViewCompleted().Count(), type == StateNodeType::End ? 2u : 1u);
            r.Until(2.2);
            EXPECT_EQ(r.View->PhotoViewCompleted().Count(), 1u) << "visit " << visit;
        }
    }
    EXPECT_EQ(r.LivesLeft(), 6) << "each losing visit cost exactly one life";
}

TEST(PhotoSequence, ContractErrorsSkipAndTimeScale)
{
    PhotoRig r;
    EXPECT_THROW(r.Processor->EnterNode(std::shared_ptr<StateMachine::StaticPhotoNode>()),
                 Engine::Core::ArgumentNullException);
    EXPECT_THROW(Views::StaticPhotoNodeProcessor(Engine::Core::Handle<Component>(), nullptr, {}),
                 Engine::Core::ArgumentNullException);
    r.Start(r.Photos(3.0f, 1, StateNodeType::MoveNext));
    r.Processor->SkipNode();
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "a photo sequence cannot be skipped";
    r.Until(1.0);
    r.World.Clock().SetTimeScale(0.0f);
    // Counts frames and not time, because game time stands still at scale 0 and waiting for a
    // moment would never end.
    for (int i = 0; i < 200; ++i)
        r.StepFrame();
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "a paused clock pauses the sequence";
    r.World.Clock().SetTimeScale(1.0f);
    // The paused frames add no game time, so the 3 s sequence is still over by 3.1 s.
    r.Until(3.1);
    EXPECT_GT(r.NextEnteredAt(), 0.0);
}
