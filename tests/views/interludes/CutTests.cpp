/*
 * Plays the cut screen from entry to exit through a CutRig and checks what the player would see
 * and hear at given moments. The timed tests start a node and move game time forward with Until,
 * while the download tests hold the size operation themselves and finish it when the answer is to
 * arrive. The last tests call the handler and the processor directly, with stale answers and bad
 * input. Several checks stand between two frames, which proves that a change happens at once and
 * not in the next update.
 */
#include "InterludeRig.h"

#include "engine/core/Errors.h"

using namespace InterludeTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using StateMachine::NodeProcessorState;

namespace
{

// Matches `part` anywhere in a line, so the tests need not know the full wording of a message.
bool AnyLine(const ScopedLogCapture& log, const std::string& part)
{
    for (const std::string& line : log.Lines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

// ---- The timed title card --------------------------------------------------------------------

TEST(CutCard, ATimerOfSixFadesTheTextAndVideoFromThreeToSixThenHidesTheCardAndMovesOn)
{
    CutRig r;
    r.Start(r.Cut(6));
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering);
    EXPECT_EQ(r.Title->String(), "Kapitola 2\nNový domov");
    EXPECT_FALSE(r.MenuCollider->Enabled()) << "the menu button is disabled for a timed cut";
    // FakeHud stores -1 for a call that is not animated, so a single 0 stands for one animated
    // fade to zero.
    EXPECT_EQ(r.Hud->Fades, std::vector<float>{0.0f}) << "the HUD fades all its elements out, animated";
    EXPECT_EQ(r.Lives->Hides, std::vector<float>{1.0f});
    EXPECT_EQ(r.Funds->Hides, std::vector<float>{1.0f});
    EXPECT_TRUE(r.Sparks->IsPlaying());
    EXPECT_TRUE(r.White->IsPlaying());

    r.StepFrame();
    EXPECT_TRUE(r.Sounds[0]->IsPlaying()) << "the start sound starts at once";
    EXPECT_EQ(r.Sounds[0]->Clip(), r.Resolver.Clips["audio/start"]);

    // Rows must rise in time, as Until only moves forward. 1.95 and 2.05 lie one frame either side
    // of the middle sound's start at 2 s, 2.95 and 4.5 lie before and inside the fade from 3 to 6
    // s, and the wide range at 4.5 leaves the easing curve open.
    struct Check
    {
        double At;
        bool MiddlePlaying;
        float TextMin, TextMax, FadeMin, FadeMax, TrailMin, TrailMax;
    } checks[] = {
        {1.95, false, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.74f},
        {2.05, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.74f},
        {2.95, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f, 0.75f},
        {4.5, true, 0.05f, 0.95f, 0.05f, 0.95f, 0.75f, 0.75f},
        {5.95, true, 0.9f, 1.0f, 0.9f, 1.0f, 0.75f, 0.75f},
    };
    for (const Check& c : checks)
    {
        r.Until(c.At);
        EXPECT_EQ(r.Sounds[1]->IsPlaying(), c.MiddlePlaying) << "middle sound at " << c.At;
        EXPECT_GE(r.TextAlpha(), c.TextMin) << "text at " << c.At;
        EXPECT_LE(r.TextAlpha(), c.TextMax) << "text at " << c.At;
        EXPECT_GE(r.VideoFade->CurrentFadeValue(), c.FadeMin) << "video at " << c.At;
        EXPECT_LE(r.VideoFade->CurrentFadeValue(), c.FadeMax) << "video at " << c.At;
        EXPECT_GE(r.TrailAlpha(), c.TrailMin - 1e-4f) << "trail at " << c.At;
        EXPECT_LE(r.TrailAlpha(), c.TrailMax + 1e-4f) << "trail at " << c.At;
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "still in the cut at " << c.At;
        EXPECT_FALSE(r.Sounds[2]->IsPlaying()) << "no end sound before the end, at " << c.At;
    }

    // The world step completes the cut and the runner's poll in the same frame leaves it, so the
    // state reads Ready and not Completed.
    r.Until(6.0);
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Ready) << "completed at 6 s and left by the runner";
    EXPECT_NEAR(r.TextAlpha(), 1.0f, 0.02f) << "the text is fully visible only at the end";
    EXPECT_NEAR(r.VideoFade->CurrentFadeValue(), 1.0f, 1e-4f);
    EXPECT_FALSE(r.Sparks->IsPlaying());
    EXPECT_FALSE(r.White->IsPlaying());
    r.StepFrame();
    EXPECT_NEAR(r.NextEnteredAt(), 6.05, 1e-3) << "the next node starts one frame after the cut's end";
    EXPECT_TRUE(r.Sounds[2]->IsPlaying()) << "the end sound plays as the card fades out";

    // Eleven frames after the cut's end: 0.5 s of fade-out and one frame of margin.
    r.Until(6.55);
    EXPECT_NEAR(r.TextAlpha(), 0.0f, 1e-4f) << "the card fades out over 0.5 s";
    EXPECT_NEAR(r.TrailAlpha(), 0.0f, 1e-4f);
    EXPECT_FALSE(r.Sounds[1]->IsPlaying()) << "the middle sound faded out and stopped";
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Ready);
}

TEST(CutCard, TheVoiceOverPlaysOneSecondAfterTheStartOnlyWhenTheNodeHasOne)
{
    struct Case
    {
        std::string Clip;
        bool Plays;
    } cases[] = {{"audio/voice", true}, {"", false}};
    for (const Case& c : cases)
    {
        CutRig r;
        r.Start(r.Cut(4, c.Clip));
        // 0.95 and 1.05 are one frame either side of the 1 s mark.
        r.Until(0.95);
        EXPECT_FALSE(r.VoiceSource->IsPlaying()) << "'" << c.Clip << "' before 1 s";
        r.Until(1.05);
        EXPECT_EQ(r.VoiceSource->IsPlaying(), c.Plays) << "'" << c.Clip << "' after 1 s";
        if (c.Plays)
        {
            EXPECT_EQ(r.VoiceSource->Clip(), r.Resolver.Clips["audio/voice"]);
        }
        r.Until(3.0);
        EXPECT_EQ(r.VoiceSource->IsPlaying(), c.Plays) << "'" << c.Clip << "' at 3 s";
    }
}

TEST(CutCard, AZeroTimeScalePausesARunningCut)
{
    CutRig r;
    r.Start(r.Cut(6));
    // Four seconds is inside the fade from 3 to 6 s, so both values are on the move and progress
    // during the pause would show.
    r.Until(4.0);
    const float text = r.TextAlpha();
    const float fade = r.VideoFade->CurrentFadeValue();
    r.World.Clock().SetTimeScale(0.0f);
    // Counted in frames, since Until waits for game time and would loop without end while the
    // scale is zero.
    for (int i = 0; i < 400; ++i) // 20 s of real time
        r.StepFrame();
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering);
    EXPECT_FLOAT_EQ(r.TextAlpha(), text);
    EXPECT_FLOAT_EQ(r.VideoFade->CurrentFadeValue(), fade);
    EXPECT_TRUE(r.Sparks->IsPlaying());
    r.World.Clock().SetTimeScale(1.0f);
    r.Until(6.1);
    EXPECT_NEAR(r.NextEnteredAt(), 6.05, 1e-3) << "six seconds of game time, whatever the pause";
}

TEST(CutCard, ReleasingMemoryLogsOnceAndGivesTheChapterBackAndSkipChangesNothing)
{
    for (bool release : {true, false})
    {
        ScopedLogCapture log;
        CutRig r;
        auto node = r.Cut(3);
        node->ReleaseMemory = release;
        r.Start(node);
        r.Processor->SkipNode();
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "a cut cannot be skipped";
        r.Until(3.1);
        EXPECT_EQ(log.Count("Release memory", LogLevel::Info), release ? 1u : 0u);
        EXPECT_EQ(r.Loader->ChapterReleases, release ? 1 : 0);
        EXPECT_GT(r.NextEnteredAt(), 0.0) << "the cut still ends on its timer";
    }
}

// ---- The download gate ------------------------------------------------------------------------

TEST(CutDownloadGate, ContentOnTheDevicePassesOnInTheFrameOfTheAnswerWithoutShowingTheText)
{
    CutRig r;
    std::shared_ptr<Engine::Assets::SizeOperation> pending;
    std::string asked;
    // The query hands out an unfinished operation and keeps a reference to it, so the test decides
    // when the answer comes.
    r.Handler->SetDownloadSizeQuery(
        [&](const std::string& label)
        {
            asked = label;
            pending = std::make_shared<Engine::Assets::SizeOperation>();
            return pending;
        });
    r.Start(r.Cut(5, {}, true, ::StateGraph::Chapter::Chapter2));
    EXPECT_EQ(asked, "chapter2");
    r.StepFrame();
    r.StepFrame();
    ASSERT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "waits for the answer";

    // The bytes are set before Finish, because Finish delivers the answer at once and the handler
    // acts on the size inside that call. Zero bytes means nothing is left to download.
    pending->SetBytes(0);
    pending->Finish(Engine::Assets::OperationStatus::Succeeded);
    // No frame has run since the answer, so the runner has not polled yet and the state is still
    // Completed, not Ready.
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Completed) << "in the frame of the answer";
    EXPECT_EQ(r.Title->String(), "") << "the node's text is never shown";
    EXPECT_EQ(r.TextAlpha(), 0.0f);
    EXPECT_TRUE(r.Hud->Fades.empty()) << "no HUD fade, no timer, no video fade";
    // The first frame lets the runner leave the cut, the second enters the next node.
    r.StepFrame();
    r.StepFrame();
    EXPECT_GT(r.NextEnteredAt(), 0.0);
    EXPECT_TRUE(r.Sounds[2]->IsPlaying()) << "completion always hides the card, with its end sound";
    EXPECT_EQ(r.VideoFade->CurrentFadeValue(), 0.0f);
}

TEST(CutDownloadGate, MissingOrUnknownContentShowsTheTextWithinHalfASecondAndNeverCompletes)
{
    enum class Answer
    {
        Bytes,
        Failed,
        NoContentSystem,
    };
    struct Case
    {
        Answer Kind;
        bool Warns;
    } cases[] = {{Answer::Bytes, false}, {Answer::Failed, true}, {Answer::NoContentSystem, true}};
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        CutRig r;
        std::shared_ptr<Engine::Assets::SizeOperation> pending;
        // Without a query the handler has nobody to ask, which is the third case; `pending` then
        // stays null.
        if (c.Kind != Answer::NoContentSystem)
            r.Handler->SetDownloadSizeQuery(
                [&](const std::string&)
                {
                    pending = std::make_shared<Engine::Assets::SizeOperation>();
                    return pending;
                });
        r.Start(r.Cut(5, {}, true, ::StateGraph::Chapter::Chapter3));
        r.StepFrame();
        if (c.Kind == Answer::Bytes)
        {
            // A size above zero means content is still missing, which is an ordinary answer and so
            // logs no warning.
            pending->SetBytes(123456);
            pending->Finish(Engine::Assets::OperationStatus::Succeeded);
        }
        else if (c.Kind == Answer::Failed)
            pending->Finish(Engine::Assets::OperationStatus::Failed, "the server did not answer");
        const int kind = static_cast<int>(c.Kind);
        EXPECT_EQ(r.Title->String(), "Kapitola 2\nNový domov") << "case " << kind;
        EXPECT_EQ(AnyLine(log, "could not be found"), c.Warns) << "case " << kind;
        // The answer came at 0.05 s at the latest, and the fade-in may take 0.5 s from there.
        r.Until(0.55);
        EXPECT_NEAR(r.TextAlpha(), 1.0f, 1e-4f) << "case " << kind << ": shown within 0.5 s";
        EXPECT_TRUE(r.MenuCollider->Enabled()) << "case " << kind << ": the menu button is the way out";
        // Far past the node's timer of 5 s, so a timer started by mistake would have ended the
        // cut.
        r.Until(60.0);
        EXPECT_EQ(r.Processor->State(), NodeProcessorState::Entering) << "case " << kind;
        EXPECT_EQ(r.Current(), "Title") << "case " << kind << ": the player stays on the card";
        EXPECT_LT(r.NextEnteredAt(), 0.0) << "case " << kind;
    }
}

TEST(CutDownloadGate, AnAnswerForAnEarlierCheckDoesNotActOnALaterCut)
{
    CutRig r;
    std::vector<std::shared_ptr<Engine::Assets::SizeOperation>> asked;
    r.Handler->SetDownloadSizeQuery(
        [&](const std::string&)
        {
            asked.push_back(std::make_shared<Engine::Assets::SizeOperation>());
            return asked.back();
        });
    // Calls the handler directly, with no node or runner, so that two checks can overlap; the
    // second replaces the first.
    r.Handler->StartDownloadCheck(::StateGraph::Chapter::Chapter2, "first", "");
    r.Handler->StartDownloadCheck(::StateGraph::Chapter::Chapter2, "second", "");
    int finished = 0;
    r.Handler->OnCutFinished().Subscribe([&] { ++finished; });
    asked[0]->Finish(Engine::Assets::OperationStatus::Succeeded);
    EXPECT_EQ(finished, 0);
    // The current answer still works after the stale one: ten bytes are missing, so the second
    // text is shown.
    asked[1]->SetBytes(10);
    asked[1]->Finish(Engine::Assets::OperationStatus::Succeeded);
    EXPECT_EQ(r.Title->String(), "second");
}

// ---- Contract errors and the subscription ------------------------------------------------------

TEST(CutContract, BadInputRaisesNamedErrorsAndDisposeUnsubscribes)
{
    CutRig r;
    EXPECT_THROW(r.Processor->EnterNode(std::shared_ptr<StateMachine::CutNode>()),
                 Engine::Core::ArgumentNullException);
    // A try block instead of EXPECT_THROW, since the parameter name and the message are examined
    // too; a different exception type escapes the catch and fails the test.
    try
    {
        r.Handler->CheckChapterAvailability(static_cast<::StateGraph::Chapter>(7), "x");
        ADD_FAILURE() << "no error for chapter 7";
    }
    catch (const Engine::Core::ArgumentOutOfRangeException& e)
    {
        EXPECT_EQ(e.ParamName(), "chapter");
        EXPECT_NE(std::string(e.what()).find('7'), std::string::npos) << e.what();
    }
    EXPECT_THROW(Views::CutNodeProcessor(Engine::Core::Handle<Component>()),
                 Engine::Core::ArgumentNullException);

    // Other kinds of node are ignored by the contract form.
    r.Processor->EnterNode(Next("Other"));
    EXPECT_EQ(r.Processor->State(), NodeProcessorState::Ready);
    EXPECT_EQ(r.Processor->GetNextNode(), nullptr);

    // The one subscription belongs to the processor: its Dispose alone brings the count to zero.
    EXPECT_EQ(r.Handler->OnCutFinished().Count(), 1u);
    r.Processor->Dispose();
    EXPECT_EQ(r.Handler->OnCutFinished().Count(), 0u);
}
