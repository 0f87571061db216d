/*
 * Runs decisions from entry to the next node: countdown, answers by touch, dwell and key, skips,
 * layout, fades, ill-fitting content and the processor's creation. A typical test enters a node,
 * moves the clock to just before and just after a deadline, and reads the outcome from the
 * loader's requests, the log and the processor's state. An answer starts three waits at one
 * moment: the release after 1 s and the hiding of the buttons after 2 s run on game time,
 * completion after 5 s on real time.
 */
#include "DecisionRig.h"

#include "engine/settings/MemorySettingsStore.h"
#include "services/MediaAssetResolver.h"
#include "story/state_machine/NodeProcessorFactory.h"

#include <cmath>
#include <limits>

using namespace DecisionTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using StateMachine::NodeProcessorState;

namespace
{

int Shown(const DecisionRig& r)
{
    // stoi accepts a leading minus, which the countdown needs below zero. A text that does not
    // start with a number throws and so fails the test.
    return std::stoi(r.TimerNumber->String());
}

std::size_t Listeners(const AnswerButton& b)
{
    // Above zero, a click on the button still reaches somebody; tests take zero as the sign of a
    // hidden or unused button.
    return b.Button->OnClick.Count();
}

// Fresh gaze is read when the handler awakes: switch it on in the working settings.
void SetFieldFreshGaze(DecisionRig& r)
{
    r.Rig.Handler->SetFreshGaze(true);
}

} // namespace

// ---- The countdown and the default choice ------------------------------------------------

TEST(DecisionCountdown, ShowsWholeSecondsGoesBelowZeroAndDefaultsAtTheTimer)
{
    struct Check
    {
        double At;
        int Shows;
    };
    // The number starts at the timer cut to a whole, drops about 0.3 s after entry and then once a
    // second. From 10 that gives 9 at 0.3, 8 at 1.3 and 0 at 9.3. From 7.9 it starts at 7, reaches
    // 0 at 6.3 and -1 at 7.3, still before the default answer at 7.9. Most checks lie 0.05 s to
    // one side of a drop.
    struct Case
    {
        float Timer;
        std::vector<Check> Checks;
    } cases[] = {
        {10.0f, {{0.0, 10}, {0.25, 10}, {0.35, 9}, {1.25, 9}, {1.35, 8}, {9.25, 1}, {9.35, 0}, {9.95, 0}}},
        {7.9f, {{0.0, 7}, {0.35, 6}, {7.25, 0}, {7.35, -1}, {7.85, -1}}},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        DecisionRig r;
        r.Enter(Decision("Q", {"Áno", "Nie"}, 2, c.Timer));
        ASSERT_EQ(r.State(), NodeProcessorState::Processing);
        for (const Check& check : c.Checks)
        {
            // Waiting for an offset from EnteredAt keeps frame rounding from adding up over the
            // checks. At 0.0 no frame runs, so the first number must be there as soon as the node
            // is entered.
            r.Seconds(r.EnteredAt + check.At - r.Now());
            EXPECT_EQ(Shown(r), check.Shows) << "timer " << c.Timer << " at " << check.At;
            EXPECT_TRUE(r.Loader->Requests.empty()) << "no answer before the timer at " << check.At;
        }
        EXPECT_TRUE(r.Ticking->IsPlaying());
        // The last checks are at 9.95 s and 7.85 s, well past the fade-in, so the volume has
        // settled at the rig's 0.6.
        EXPECT_NEAR(r.Ticking->Volume(), 0.6f, 1e-4f) << "faded in over 3 s";

        // The extra 0.02 s is a little over one frame, so the frame that reaches the timer has run
        // whichever way rounding falls. For 7.9 s that is frame 474, or 475 if the sum comes out a
        // hair short.
        r.Seconds(r.EnteredAt + c.Timer + 0.02 - r.Now());
        ASSERT_EQ(r.Loader->Requests.size(), 1u);
        const double answeredAfter = r.Loader->Requests[0].At - r.EnteredAt;
        EXPECT_GE(answeredAfter, c.Timer - 1e-4) << "timer " << c.Timer;
        EXPECT_LT(answeredAfter, c.Timer + 1.0 / 60.0 + 1e-4) << "on the frame the timer is reached";
        EXPECT_EQ(log.Count("answer 0 by timeout at Q", LogLevel::Info), 1u);
        EXPECT_FALSE(r.Timer->IsCounting());

        const int frozen = Shown(r);
        // Long enough for the video and sound fades to finish, and for a countdown still running
        // to drop once more.
        r.Seconds(1.0);
        EXPECT_EQ(Shown(r), frozen) << "the countdown stopped";
        EXPECT_FALSE(r.Ticking->IsPlaying()) << "the ticking fades out over 0.5 s, then stops";
        EXPECT_NEAR(r.Fade(), 1.0f, 1e-4f) << "the default answer fades the video like a click";
        EXPECT_NEAR(r.VideoSound->Volume(), 0.0f, 1e-4f);
        // 0.02, 1.0 and 4.1 s put the clock about 5.1 s after the answer, past the 5 s that
        // completion takes.
        r.RealSeconds(4.1);
        ASSERT_EQ(r.State(), NodeProcessorState::Completed);
        EXPECT_EQ(r.Processor->GetNextNode()->Name(), "A");
    }
}

TEST(DecisionAnswer, ATouchCancelsTheDefaultChoiceAndRunsTheAnswerRoad)
{
    ScopedLogCapture log;
    DecisionRig r;
    auto node = Decision("Q", {"Áno", "Nie"}, 2);
    r.Enter(node);
    r.Seconds(3.0);
    r.Touch(r.Right);
    ASSERT_EQ(r.Loader->Requests.size(), 1u);
    // The request is made in the frame of the answer, so its time is the zero point for the waits
    // below. After 3 s and the touch it is about 3.03.
    const double s = r.Loader->Requests[0].At;
    EXPECT_FLOAT_EQ(r.Loader->Requests[0].Delay, 1.0f);
    EXPECT_EQ(log.Count("answer 1 by touch at Q", LogLevel::Info), 1u);
    EXPECT_EQ(node->Decision, 1);
    EXPECT_FALSE(r.Panel->IsDefaultChoicePending());
    EXPECT_FALSE(r.Left.Collider->Enabled()) << "no other answer can be given";

    // 1.9 s lies between the release at 1 s and the hide at 2 s, so one wait shows the first done
    // and the second still to come.
    r.Seconds(s + 1.9 - r.Now());
    EXPECT_GT(Listeners(r.Right), 0u) << "the buttons stay until 2 s after the answer";
    ASSERT_EQ(r.Loader->Releases.size(), 1u);
    EXPECT_NEAR(r.Loader->Releases[0] - s, 1.0, 1.0 / 60.0 + 1e-4) << "previous scene released 1 s after";
    EXPECT_NEAR(r.Fade(), 1.0f, 1e-4f);
    EXPECT_NEAR(r.VideoSound->Volume(), 0.0f, 1e-4f);

    r.Seconds(0.2);
    EXPECT_EQ(Listeners(r.Right), 0u) << "hidden buttons answer nothing";
    EXPECT_EQ(Listeners(r.Left), 0u);

    // Completion counts real time, but at time scale 1 both clocks advance alike, so game time
    // serves here. 4.9 and 5.05 s lie on either side of the deadline.
    r.Seconds(s + 4.9 - r.Now());
    EXPECT_EQ(r.State(), NodeProcessorState::Processing) << "never earlier than 5 s after the answer";
    r.Seconds(0.15);
    ASSERT_EQ(r.State(), NodeProcessorState::Completed);
    EXPECT_EQ(r.Processor->GetNextNode()->Name(), "B");

    // About 8 s have passed since entry. Going on to 11 s takes the clock past the 10 s timer,
    // where a countdown still pending would have answered a second time.
    r.Seconds(r.EnteredAt + 11.0 - r.Now());
    EXPECT_EQ(r.Loader->Requests.size(), 1u) << "no second answer at the time-out";
    EXPECT_EQ(log.Count("answer 0 by timeout at Q"), 0u);
}

TEST(DecisionAnswer, AGazeDwellAnswersAndIsLoggedAsDwell)
{
    ScopedLogCapture log;
    DecisionRig r;
    // Three answers are needed, since with two the middle button is not shown. The middle is entry
    // 2 of the panel's list, hence answer 2 in the log.
    r.Enter(Decision("Q", {"Áno", "Nie", "Neviem"}, 3));
    r.Look(DecisionRig::MiddleYaw);
    r.Seconds(0.7);
    EXPECT_EQ(log.Count("answer 2 by dwell at Q", LogLevel::Info), 1u);
    ASSERT_EQ(r.Loader->Requests.size(), 1u);
}

TEST(DecisionAnswer, CompletesFiveRealSecondsAfterTheAnswerWhileTheGameIsPaused)
{
    DecisionRig r;
    r.Enter(Decision("Q", {"Áno", "Nie"}, 2));
    r.Touch(r.Left);
    ASSERT_EQ(r.Loader->Requests.size(), 1u);
    // Paused right after the answer, so game time stands still at that moment. From here Seconds
    // would not return, which is why the waits use RealSeconds.
    r.Rig.World.Clock().SetTimeScale(0.0f);
    r.RealSeconds(4.9);
    EXPECT_EQ(r.State(), NodeProcessorState::Processing);
    r.RealSeconds(0.15);
    EXPECT_EQ(r.State(), NodeProcessorState::Completed) << "real time: a paused game does not hold it";
    EXPECT_TRUE(r.Loader->Releases.empty()) << "the release waits for game time";
    EXPECT_GT(Listeners(r.Left), 0u) << "so does the 2-second hide";
    EXPECT_EQ(r.Processor->GetNextNode()->Name(), "A");
}

TEST(DecisionAnswer, NumberKeysGiveTheAnswerShownForThemAndNothingElse)
{
    struct Case
    {
        std::size_t Answers;
        Engine::Input::Key Key;
        int Expected; // -1: no answer
    };
    using Engine::Input::Key;
    // Digit n gives answer n - 1. The last two rows press a number one above what is on offer: 3
    // with two answers and 4 with three.
    for (const Case& c : {Case{2, Key::Digit1, 0}, Case{2, Key::Digit2, 1}, Case{3, Key::Digit3, 2},
                          Case{2, Key::Digit3, -1}, Case{3, Key::Digit4, -1}})
    {
        ScopedLogCapture log;
        DecisionRig r;
        std::vector<std::string> texts{"Áno", "Nie", "Neviem"};
        // Cuts the list to the first c.Answers texts, so texts and options agree and no mismatch
        // affects the result.
        texts.resize(c.Answers);
        auto node = Decision("Q", texts, c.Answers);
        r.Enter(node);
        r.Seconds(1.0);
        // Next changes the input of the coming frame, so press and release take a frame each. The
        // release matters in the Digit1 row, where the later press has to count as a new one.
        r.Rig.Next([&c](Engine::Input::InputState& in) { in.KeyEvent(c.Key, true); });
        r.Step();
        r.Rig.Next([&c](Engine::Input::InputState& in) { in.KeyEvent(c.Key, false); });
        r.Step();
        if (c.Expected < 0)
        {
            EXPECT_TRUE(r.Loader->Requests.empty())
                << c.Answers << " answers, key " << Engine::Input::KeyName(c.Key);
            // Nothing has been answered in these rows, so the press of Digit1 below would be a
            // valid first answer.
            continue;
        }
        EXPECT_EQ(log.Count("answer " + std::to_string(c.Expected) + " by key at Q", LogLevel::Info), 1u)
            << c.Answers << " answers, key " << Engine::Input::KeyName(c.Key);
        EXPECT_EQ(node->Decision, c.Expected);
        ASSERT_EQ(r.Loader->Requests.size(), 1u);
        // A second press after the answer answers nothing more.
        r.Rig.Next([](Engine::Input::InputState& in) { in.KeyEvent(Key::Digit1, true); });
        r.Step();
        EXPECT_EQ(r.Loader->Requests.size(), 1u);
    }
}

TEST(DecisionUntimed, TheQuestionWaitsWithoutCountdownOrDefault)
{
    struct Case
    {
        const char* Name;
        bool Service;
        bool Stored;
    };
    // Each row turns on one of two switches alone. In the second the pacing service is installed
    // as well, with Untimed false, so the stored 1 has to be enough by itself.
    for (const Case& c : {Case{"--untimed", true, false}, Case{"stored setting", false, true}})
    {
        ScopedLogCapture log;
        DecisionRig r;
        Views::DecisionPacing pacing{.Untimed = c.Service};
        Engine::Settings::MemorySettingsStore store;
        if (c.Stored)
            store.SetInt(Views::DecisionPacing::UntimedSettingKey, 1);
        r.Rig.World.SetService<Views::DecisionPacing>(&pacing);
        r.Rig.World.SetService<Engine::Settings::ISettingsStore>(&store);
        auto node = Decision("Q", {"Áno", "Nie"}, 2, 5.0f);
        r.Enter(node);
        // Twelve times the node's 5 s timer, so a default answer that was merely late would show
        // up too.
        r.Seconds(60.0);
        EXPECT_EQ(r.State(), NodeProcessorState::Processing) << c.Name;
        EXPECT_TRUE(r.Loader->Requests.empty()) << c.Name << ": no default answer";
        EXPECT_EQ(log.Count("by timeout"), 0u) << c.Name;
        EXPECT_FALSE(r.Timer->IsCounting()) << c.Name;
        EXPECT_FALSE(r.Panel->IsDefaultChoicePending()) << c.Name;
        r.Touch(r.Right);
        EXPECT_EQ(log.Count("answer 1 by touch at Q", LogLevel::Info), 1u) << c.Name << ": answers as usual";
        // Both objects are made after the rig and destroyed before it. The world has to let go of
        // them here, or it would hold pointers to dead objects while the rig is torn down.
        r.Rig.World.SetService<Engine::Settings::ISettingsStore>(nullptr);
        r.Rig.World.SetService<Views::DecisionPacing>(nullptr);
    }
}

TEST(DecisionAnswer, WithFreshGazeAGazeRestingWhereAnAnswerAppearsSelectsNothingUntilItMovesAwayAndBack)
{
    ScopedLogCapture log;
    DecisionRig r;
    SetFieldFreshGaze(r);
    r.Look(DecisionRig::MiddleYaw);
    // The gaze settles on the middle before the question comes, so the answer appears under a gaze
    // that is already there.
    r.Seconds(0.5);
    r.Enter(Decision("Q", {"Áno", "Nie", "Neviem"}, 3));
    // Six dwell times, yet well short of the 10 s default answer, which would make a request of
    // its own.
    r.Seconds(3.0);
    EXPECT_TRUE(r.Loader->Requests.empty()) << "the gaze was there before the answer";
    r.Look(DecisionRig::AwayYaw);
    // A few frames are enough for the ray to leave the button; the look back then starts a new
    // dwell of 0.5 s.
    r.Seconds(0.1);
    r.Look(DecisionRig::MiddleYaw);
    r.Seconds(0.7);
    EXPECT_EQ(log.Count("answer 2 by dwell at Q", LogLevel::Info), 1u);
}

// ---- Skips --------------------------------------------------------------------------------

TEST(DecisionSkip, LeadsToTheLastAnswerOfTheNodeOrToItsFirstOption)
{
    DecisionRig r;
    auto node = Decision("Q", {"Áno", "Nie", "Neviem"}, 3);
    r.Enter(node);
    r.Touch(r.Middle);
    r.RealSeconds(5.1);
    ASSERT_EQ(r.State(), NodeProcessorState::Completed);
    EXPECT_EQ(r.Processor->GetNextNode()->Name(), "C");
    r.Processor->ExitCurrentNode();
    EXPECT_EQ(r.State(), NodeProcessorState::Ready);

    r.Seconds(3.0);
    r.Enter(node);
    // The skip completes the node within the call: no frame runs and the 5 s wait does not apply.
    r.Processor->SkipNode();
    EXPECT_EQ(r.State(), NodeProcessorState::Completed);
    EXPECT_EQ(r.Processor->GetNextNode()->Name(), "C") << "the answer of the last visit";
    r.Processor->ExitCurrentNode();

    // A new node straight after an answer of 2. If the answer were kept in the processor and not
    // in the node, this skip would point past the two options here.
    auto fresh = Decision("Fresh", {"Áno", "Nie"}, 2);
    r.Enter(fresh);
    r.Processor->SkipNode();
    EXPECT_EQ(r.Processor->GetNextNode()->Name(), "A") << "never answered: the first option";
}

TEST(DecisionSkip, TheLeftoverDefaultChoiceIsIgnoredAndLeavesTheNextSceneAlone)
{
    ScopedLogCapture log;
    DecisionRig r;
    auto node = Decision("Q", {"Áno", "Nie"}, 2);
    r.Enter(node);
    r.Seconds(1.0);
    r.Processor->SkipNode();
    EXPECT_TRUE(r.Panel->IsDefaultChoicePending()) << "a skip leaves the panel and its countdown running";
    r.Processor->GetNextNode();
    r.Processor->ExitCurrentNode();

    // With the second before the skip this makes 11 s. The countdown ends at 10, and the panel
    // needs a little under a second to fade out, so it is closed by the time of the checks.
    r.Seconds(10.0);
    EXPECT_EQ(log.Count("No decision is waiting for an answer; ignoring the panel's answer 0 (timeout)"), 1u);
    EXPECT_EQ(log.Count("answer 0 by timeout at Q"), 0u);
    EXPECT_TRUE(r.Loader->Requests.empty()) << "nothing of the scene now playing is released";
    EXPECT_FLOAT_EQ(r.Fade(), 0.0f) << "the next scene is not faded to black";
    EXPECT_FLOAT_EQ(r.VideoSound->Volume(), 1.0f) << "nor silenced";
    EXPECT_FLOAT_EQ(r.Background->Alpha(), 0.0f) << "the leftover panel has closed";
    EXPECT_EQ(r.State(), NodeProcessorState::Ready);
    EXPECT_EQ(node->Decision, 0);
}

TEST(DecisionSkip, AnEarlierVisitsWaitDoesNotCompleteTheNextDecision)
{
    DecisionRig r;
    r.Enter(Decision("First", {"Áno", "Nie"}, 2));
    r.Touch(r.Left);
    r.Processor->SkipNode();
    r.Processor->ExitCurrentNode();
    r.Enter(Decision("Second", {"Áno", "Nie"}, 2));
    // 5.5 s reaches past the first answer's wait but stays below the second node's 10 s timer, so
    // a completion seen here would have come from the first visit.
    r.RealSeconds(5.5);
    EXPECT_EQ(r.State(), NodeProcessorState::Processing) << "the first answer's 5-second wait belongs to it";
}

// ---- The panel ------------------------------------------------------------------------------

TEST(DecisionPanel, LaysOutTwoAndThreeAnswersAtTheirYaws)
{
    // SideYaw is the turn of the side buttons' Main rects, mirrored left and right: 10 degrees
    // with two answers, 33 when the middle button stands between them.
    struct Case
    {
        std::vector<std::string> Answers;
        bool MiddleShown;
        float SideYaw;
    } cases[] = {
        {{"Áno", "Nie"}, false, 10.0f},
        {{"Áno", "Nie", "Neviem"}, true, 33.0f},
    };
    for (const Case& c : cases)
    {
        DecisionRig r;
        r.Enter(Decision("Q", c.Answers, c.Answers.size()));
        r.Step();
        EXPECT_EQ(r.Middle.Main->Object().ActiveSelf(), c.MiddleShown) << c.Answers.size() << " answers";
        EXPECT_NEAR(r.Left.Yaw(), -c.SideYaw, 1e-3f);
        EXPECT_NEAR(r.Right.Yaw(), c.SideYaw, 1e-3f);
        EXPECT_NEAR(r.Middle.Yaw(), 0.0f, 1e-3f) << "the middle keeps its rotation";
        EXPECT_EQ(r.Left.Caption->String(), c.Answers[0]);
        EXPECT_EQ(r.Right.Caption->String(), c.Answers[1]);
        // With two answers the middle button is inactive, and there is no third text to compare
        // its caption with.
        if (c.MiddleShown)
        {
            EXPECT_EQ(r.Middle.Caption->String(), c.Answers[2]);
        }
        EXPECT_EQ(r.QuestionText->String(), "Co urobíš?");
    }
}

TEST(DecisionPanel, EscapedLineBreaksBecomeLineBreaksInTheNodesOwnList)
{
    DecisionRig r;
    // The literal holds a backslash followed by an n, and the panel turns the pair into one line
    // feed. The change is made in the node's own list, so a later visit starts from the converted
    // text.
    auto node = Decision("Q", {"Zaplatiť\\nhneď", "Počkať"}, 2);
    r.Enter(node);
    EXPECT_EQ((*node->Questions)[0], "Zaplatiť\nhneď");
    EXPECT_EQ(r.Left.Caption->String(), "Zaplatiť\nhneď");
    EXPECT_EQ((*node->Questions)[1], "Počkať");
}

TEST(DecisionPanel, StagedFadesPlayAtEveryShowAndHide)
{
    DecisionRig r;
    // Two visits on one rig, because the second starts from what the first left behind: an accent
    // or text not back at alpha 0 would fail the early checks.
    for (int visit = 0; visit < 2; ++visit)
    {
        r.Enter(Decision("Q" + std::to_string(visit), {"Áno", "Nie"}, 2));
        // The stages are read at 0.15, 0.45 and 0.95 s: the background rising before the accent,
        // then the background full with the glow on its way, then the text and the timer's number
        // full.
        r.Seconds(0.15);
        EXPECT_GT(r.Background->Alpha(), 0.2f) << "visit " << visit;
        EXPECT_FLOAT_EQ(r.Accent->Alpha(), 0.0f);
        EXPECT_FLOAT_EQ(r.QuestionText->Alpha(), 0.0f);
        r.Seconds(0.3);
        EXPECT_FLOAT_EQ(r.Background->Alpha(), 1.0f);
        EXPECT_GT(r.Glow->Alpha(), 0.2f);
        EXPECT_FLOAT_EQ(r.QuestionText->Alpha(), 0.0f) << "the text comes last";
        r.Seconds(0.5);
        EXPECT_FLOAT_EQ(r.QuestionText->Alpha(), 1.0f);
        EXPECT_FLOAT_EQ(r.TimerNumber->Alpha(), 1.0f);

        r.Touch(r.Left);
        // Counted from the answer in the second frame of the touch. The order is reversed: at 0.35
        // s the text is gone and the background still full, at 0.95 s the background and the
        // number are gone as well.
        r.Seconds(0.35);
        EXPECT_FLOAT_EQ(r.QuestionText->Alpha(), 0.0f) << "the text goes first";
        EXPECT_FLOAT_EQ(r.Background->Alpha(), 1.0f);
        r.Seconds(0.6);
        EXPECT_FLOAT_EQ(r.Background->Alpha(), 0.0f);
        EXPECT_FLOAT_EQ(r.TimerNumber->Alpha(), 0.0f);
        // With the 0.95 s already passed this goes beyond the completion at 5 s and the hide at 2
        // s, so the next visit finds the processor and the panel free.
        r.RealSeconds(5.0);
        ASSERT_EQ(r.State(), NodeProcessorState::Completed);
        r.Processor->ExitCurrentNode();
    }
}

TEST(DecisionPanel, HudIsForcedBrightDuringTheQuestionAndFollowsTheGazeAfter)
{
    DecisionRig r;
    auto expect = [&](float text, float life, float bar, const std::string& what)
    {
        EXPECT_NEAR(r.HudText->Alpha(), text, 1e-4f) << what;
        EXPECT_NEAR(r.HudLife->Alpha(), life, 1e-4f) << what;
        EXPECT_NEAR(r.HudBar->Alpha(), bar, 1e-4f) << what;
    };
    r.Hud->ShowHUD(0.0f);
    // 0.6 s lets a fade between two states finish, so the checks compare settled alphas and not
    // values on the way.
    r.Seconds(0.6);
    expect(0.7f, 0.7f, 0.2f, "resting");
    r.Look(DecisionRig::HudYaw);
    r.Seconds(0.6);
    expect(1.0f, 1.0f, 0.9f, "gazed at");
    r.Look(DecisionRig::AwayYaw);
    r.Seconds(0.6);
    expect(0.7f, 0.7f, 0.2f, "gaze left");

    r.Enter(Decision("Q", {"Áno", "Nie"}, 2));
    // The threshold changes on entry, before a frame has run, and is back at 30 once the question
    // has been answered.
    EXPECT_FLOAT_EQ(r.Tracking->CurrentAngleThreshold(), 90.0f);
    r.Seconds(0.6);
    expect(1.0f, 1.0f, 0.9f, "forced bright by the question");
    // Looking at the HUD and away again makes it gain and lose the gaze during the question; at
    // other times the two would brighten and dim it.
    r.Look(DecisionRig::HudYaw);
    r.Seconds(0.6);
    r.Look(DecisionRig::AwayYaw);
    r.Seconds(0.6);
    expect(1.0f, 1.0f, 0.9f, "gaze changes nothing during the question");

    // The gaze rests on the HUD when the countdown runs out.
    r.Look(DecisionRig::HudYaw);
    // The check comes about 0.1 s after the default answer. The gaze already resting on the HUD
    // does not brighten it again: the bar reads its original 0.8, not 0.9.
    r.Seconds(r.EnteredAt + 10.1 - r.Now());
    ASSERT_EQ(r.Loader->Requests.size(), 1u);
    expect(1.0f, 1.0f, 0.8f, "after the question, under the gaze: the default alphas");
    EXPECT_FLOAT_EQ(r.Tracking->CurrentAngleThreshold(), 30.0f);
    r.Look(DecisionRig::AwayYaw);
    r.Seconds(0.6);
    expect(0.7f, 0.7f, 0.2f, "gaze-controlled again");
}

// ---- Content that does not fit the panel ---------------------------------------------------

TEST(DecisionContent, MismatchedAnswersAreReportedAndPlayedAsFarAsTheyCan)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // The number offered is the smallest of the texts, the options and the three buttons: 3 texts
    // with 2 options give 2, 4 with 4 give 3, and a node without texts or without options gives 0.
    struct Case
    {
        const char* Name;
        std::vector<std::string> Answers;
        std::size_t Options;
        float Timer;
        bool Left, Right, Middle; // which answers are offered
        const char* Error;
        const char* Next; // null: the story ends there
    } cases[] = {
        {"ThreeTextsTwoOptions",
         {"a", "b", "c"},
         2,
         10.0f,
         true,
         true,
         false,
         "has 3 answer texts and 2 options",
         "A"},
        {"OneAnswer", {"a"}, 1, 10.0f, true, false, false, "has 1 answer texts and 1 options", "A"},
        {"FourAnswers", {"a", "b", "c", "d"}, 4, 10.0f, true, true, true, "Offering 3 answers", "A"},
        {"NoTexts", {}, 2, 10.0f, false, false, false, "Offering 0 answers", "A"},
        {"NoOptions",
         {"a", "b"},
         0,
         10.0f,
         false,
         false,
         false,
         "has no options; the story ends here",
         nullptr},
        {"NaNTimer", {"a", "b"}, 2, NaN, true, true, false, "which is no number of seconds", "A"},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        DecisionRig r;
        auto node = Decision(c.Name, c.Answers, c.Options, c.Timer);
        r.Enter(node);
        r.Step();
        // With nothing to offer, the node completes without waiting for the player, so the
        // countdown and collider checks are for the other rows.
        const bool offered = c.Left || c.Right || c.Middle;
        if (offered)
        {
            EXPECT_EQ(r.Left.Collider->Enabled(), c.Left) << c.Name;
            EXPECT_EQ(r.Right.Collider->Enabled(), c.Right) << c.Name;
            EXPECT_EQ(r.Middle.Collider->Enabled(), c.Middle) << c.Name;
            EXPECT_EQ(Listeners(r.Right) > 0, c.Right)
                << c.Name << ": a button without an answer answers nothing";
            // A NaN timer is played as 20 s. Without this replacement the cast to int below would
            // have no defined result.
            const float timer = std::isfinite(c.Timer) ? c.Timer : 20.0f;
            EXPECT_EQ(Shown(r), static_cast<int>(timer)) << c.Name;
            r.Seconds(timer + 0.05);
            EXPECT_EQ(log.Count(std::string("answer 0 by timeout at ") + c.Name), 1u) << c.Name;
            r.RealSeconds(5.1);
        }
        else if (r.Loader->Requests.size() == 1)
        {
            // Not the usual 1 s: no answer was given, and the next node can follow at once.
            EXPECT_FLOAT_EQ(r.Loader->Requests[0].Delay, 0.0f)
                << c.Name << ": released before the next scene loads";
        }
        ASSERT_EQ(r.State(), NodeProcessorState::Completed) << c.Name;
        StateMachine::NodePtr next = r.Processor->GetNextNode();
        if (c.Next)
        {
            ASSERT_NE(next, nullptr) << c.Name;
            EXPECT_EQ(next->Name(), c.Next) << c.Name;
        }
        else
        {
            EXPECT_EQ(next, nullptr) << c.Name;
        }
        // Looks for the text in the error lines of this row, so other errors beside it do not
        // matter.
        bool reported = false;
        for (const std::string& line : log.Lines(LogLevel::Error))
            reported |= line.find(c.Error) != std::string::npos;
        EXPECT_TRUE(reported) << c.Name << ": expected an error containing \"" << c.Error << "\"";
    }
}

// ---- The processor contract ------------------------------------------------------------------

TEST(DecisionProcessor, IgnoresOtherKindsAndRefusesNull)
{
    DecisionRig r;
    // Passing a NodePtr selects the overload that accepts nodes of different kinds; it leaves the
    // state alone for another kind and for null. The DecisionNode overload further down throws on
    // null instead, before the state changes.
    r.Processor->EnterNode(StateMachine::NodePtr(Scene("Timeline")));
    EXPECT_EQ(r.State(), NodeProcessorState::Ready);
    EXPECT_TRUE(r.QuestionText->String().empty()) << "the panel is untouched";
    EXPECT_FALSE(r.Panel->IsDefaultChoicePending());
    r.Processor->EnterNode(StateMachine::NodePtr());
    EXPECT_EQ(r.State(), NodeProcessorState::Ready);
    EXPECT_THROW(r.Processor->EnterNode(std::shared_ptr<StateMachine::DecisionNode>()),
                 Engine::Core::ArgumentNullException);
    EXPECT_EQ(r.State(), NodeProcessorState::Ready);
    r.Processor->ReleaseAssets();
    EXPECT_EQ(r.Processor->GetNextNode(), nullptr);

    r.Enter(Decision("Q", {"Áno", "Nie"}, 2));
    // The question is still open and its scene still playing, so releasing assets must neither end
    // the one nor unload the other.
    r.Processor->ReleaseAssets();
    EXPECT_EQ(r.State(), NodeProcessorState::Processing);
    EXPECT_TRUE(r.Loader->Requests.empty());
}

TEST(DecisionProcessor, TheFactoryBuildsItFromTheSceneSettings)
{
    DecisionRig r;
    Engine::Settings::MemorySettingsStore store;
    StateMachine::NodeProcessorBuilders builders;
    Views::RegisterDecisionNodeProcessor(builders);

    StateMachine::NodeProcessorFactorySettings settings;
    settings.SettingsStore = &store;
    settings.DecisionsHandler = r.Panel->SelfHandle();
    settings.AddressablesManager = r.Loader->SelfHandle();
    StateMachine::NodeProcessorFactory factory(settings, builders);
    auto node = Decision("Q", {"Áno", "Nie"}, 2);
    StateMachine::INodeProcessor* processor = nullptr;
    ASSERT_TRUE(factory.TryGetNodeProcessor(*node, processor));
    // Enters through the factory's processor, since r.Enter would use the rig's own. That one is
    // over the same panel but has entered no node, so the single request comes from the new
    // processor.
    processor->EnterNode(node);
    r.Touch(r.Right);
    EXPECT_EQ(r.Loader->Requests.size(), 1u) << "the loader from the settings is asked";

    ScopedLogCapture log;
    // With a settings store but no handler there is no panel to show a decision on, so the factory
    // turns the node down and logs why.
    StateMachine::NodeProcessorFactorySettings empty;
    empty.SettingsStore = &store;
    StateMachine::NodeProcessorFactory without(empty, builders);
    EXPECT_FALSE(without.TryGetNodeProcessor(*node, processor));
    EXPECT_TRUE(log.Contains("No DecisionsHandler is set; decisions cannot be played", LogLevel::Error));
}

namespace
{
// The ticking named by "_audioClip" comes from the world's media asset resolver when the timer
// awakes; a reference the resolver lacks, or no resolver, leaves the source silent.
TEST(TimerUIView, FetchesItsTickingFromTheResolverWhenItAwakes)
{
    // Knows one clip under one name and gives null for other references. It is declared before the
    // loop and so outlives the worlds that hold a pointer to it.
    struct Resolver : Timeline::IMediaAssetResolver
    {
        std::shared_ptr<Engine::Media::AudioClip>
        FindAudioClip(const Engine::Core::AssetRef& reference) override
        {
            return reference.Reference == "audio/tick" ? Tick : nullptr;
        }
        std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef&) override
        {
            return nullptr;
        }
        std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef&) override
        {
            return nullptr;
        }
        std::shared_ptr<Engine::Media::AudioClip> Tick =
            Engine::Media::AudioClip::Sine("tick", 880.0f, 0.25f);
    } resolver;
    const struct
    {
        const char* Name;
        const char* Reference;
        bool Installed;
        bool GetsClip;
    } cases[] = {
        {"held", "audio/tick", true, true},
        {"not held", "audio/other", true, false},
        {"no resolver", "audio/tick", false, false},
    };
    auto& registry = Engine::Core::ComponentRegistry::Instance();
    Engine::Media::RegisterMediaComponents(registry);
    Views::RegisterDecisionComponents(registry);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A bare world and not the rig, because the rig hands its timer a clip directly. It is new
        // for each case, so the service of an earlier case does not linger.
        Engine::Core::World world;
        if (c.Installed)
            world.SetService<Timeline::IMediaAssetResolver>(&resolver);
        auto& timer = world.CreateScene("Question").CreateObject("Timer");
        // The object stays inactive while components are added and fields set, so the view wakes
        // at SetActive(true) with its source, its reference and the service in place. On an active
        // object it would wake before _audioClip is set.
        timer.SetActive(false);
        auto& ticking = timer.AddComponent<Engine::Media::AudioSource>();
        auto& view = timer.AddComponent<Views::TimerUIView>();
        SetField(view, "_audioSource", Ref(ticking));
        SetField(view, "_audioClip", Engine::Core::Value(Engine::Core::AssetRef{c.Reference}));
        timer.SetActive(true);
        // Compares pointers: the source has to hold the resolver's own clip, not another one that
        // sounds the same.
        EXPECT_EQ(ticking.Clip(), c.GetsClip ? resolver.Tick : nullptr);
    }
}
} // namespace
