// The demo story played end to end by the real storyplayer over content/demo (headless, fixed
// step): the first chapter's road from a new game through two decisions to the losing ending
// and the replay at the checkpoint, read back from the trace with the game time of each line;
// resuming at a stored checkpoint; and the story services over bad content.
#include "DemoPlayerTest.h"

#include "content/StoryServices.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Captions.h"
#include "engine/render/Screenshot.h"
#include "engine/settings/SqliteSettingsStore.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/ui/Image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 60.0;

class DemoStory : public DemoPlayerTest
{
};

// The head looks up at the question until Ch1_Q2 has opened (a second and a half after it
// opens when it is entered at the checkpoint Ch1_CityFlat), then turns down onto its middle
// answer (waiting) and rests there: the demo's fresh gaze counts a dwell only on an answer the
// gaze moved onto. The head script's clock holds with the game clock while content loads.
std::string LookUpThenAtTheMiddleAnswer(double turnAt)
{
    return "[{\"t\": 0, \"yaw\": 0, \"pitch\": -15}, {\"t\": " + std::to_string(turnAt) +
           ", \"yaw\": 0, \"pitch\": -15}, {\"t\": " + std::to_string(turnAt + 0.3) +
           ", \"yaw\": 0, \"pitch\": 8.7}]";
}
constexpr double TurnAtFromTheCheckpoint = 6.0;
const char* const GazeOnTheMiddleAnswer = "fresh gaze: the gaze moved onto DecisionPanel/MiddleButton";

// A new game: the intro plays, Ch1_Q1 times out to its default answer, the city flat plays
// with its savings cues, the gaze turns onto the middle answer of Ch1_Q2 (waiting), the losing
// ending plays with its voice-over's length as the game-over delay, the game-over screen shows
// its title and, after the voice-over, the lives left, and the story replays from the
// checkpoint when the screen's timer has run out.
TEST_F(DemoStory, NewGamePlaysTheFirstChapterToTheLosingEndingAndReplaysAtTheCheckpoint)
{
    // The middle answer button sits 0.46 m below the eyes, 3 m ahead. Ch1_Q2 opens about 33.6 s
    // in: the head turns onto it 1.4 s later.
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << LookUpThenAtTheMiddleAnswer(35.0);
    int code = -1;
    const auto trace = Play("--seconds 60 --reset-progress --head-script " + look.string(), code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    const TraceLine* start = at.Next("no checkpoint saved");
    const TraceLine* intro = at.Next("enter Ch1_Intro TimelineNode");
    const TraceLine* saved = at.Next("saving checkpoint Ch1_Intro");
    const TraceLine* preparing = at.Next("Preparing video");
    const TraceLine* prepared = at.Next("Video prepared");
    const TraceLine* playing = at.Next("play video");
    const TraceLine* question1 = at.Next("enter Ch1_Q1 DecisionNode");
    const TraceLine* answer1 = at.Next("answer 0 by timeout at Ch1_Q1");
    const TraceLine* city = at.Next("enter Ch1_CityFlat TimelineNode");
    const TraceLine* figure = at.Next("FundsCanvasHandler: savings ");
    const TraceLine* cityPlaying = at.Next("play video");
    const TraceLine* badge = at.Next("FundsCanvasHandler: badge ");
    const TraceLine* badgeSound = at.Next("FundsCanvasHandler: plays the removing sound");
    const TraceLine* counting = at.Next("FundsCanvasHandler: counts ");
    const TraceLine* question2 = at.Next("enter Ch1_Q2 DecisionNode");
    const TraceLine* gazeOn = at.Next(GazeOnTheMiddleAnswer);
    const TraceLine* answer2 = at.Next("answer 2 by dwell at Ch1_Q2");
    const TraceLine* wait = at.Next("enter Ch1_Wait TimelineNode");
    const TraceLine* gameOver = at.Next("game over delay ");
    const TraceLine* waitPlaying = at.Next("play video");
    const TraceLine* screen = at.Next("GameOverHandler: shows \"TRY HARDER!\"");
    const TraceLine* livesLine = at.Next("GameOverHandler: shows \"lives left: 2\"");
    const TraceLine* hearts = at.Next("LifeCountHandler: lives 2 of 3 on");
    const TraceLine* hidden = at.Next("GameOverHandler: hides the screen");
    const TraceLine* replay = at.Next("enter Ch1_Intro TimelineNode");
    const TraceLine* savedAgain = at.Next("saving checkpoint Ch1_Intro");
    ASSERT_FALSE(HasFailure()) << Output;

    // The driver starts 0.5 s after the scene; each step follows the one it waits for.
    EXPECT_NEAR(start->Time, 0.5, 0.1);
    EXPECT_NEAR(intro->Time - start->Time, Frame, 1e-3);
    EXPECT_DOUBLE_EQ(saved->Time, intro->Time);
    // Loads and preparations hold the fixed-step clock, so each ends one frame after it began.
    EXPECT_NEAR(preparing->Time - intro->Time, Frame, 1e-3);
    EXPECT_NEAR(prepared->Time - preparing->Time, 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(playing->Time, prepared->Time);
    // The intro's timeline is 4 s; the runner enters the next node a frame or two later.
    EXPECT_NEAR(question1->Time - playing->Time, 4.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(answer1->Time - question1->Time, 20.0, Frame); // the default countdown
    EXPECT_NEAR(city->Time - answer1->Time, 5.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(question2->Time - cityPlaying->Time, 4.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(gazeOn->Time - question2->Time, 35.3 - 33.6, 0.5) << "the head script's turn";
    EXPECT_NEAR(answer2->Time - gazeOn->Time, 2.0, 3 * Frame); // the gaze dwell
    EXPECT_NEAR(wait->Time - answer2->Time, 5.0 + 2 * Frame, 1.5 * Frame);

    // The ending's audio delay is its voice-over's length.
    auto voiceOver =
        Engine::Media::LoadAudioClip((DemoFolder() / "generated/audio/vo_ch1_wait.wav").string());
    ASSERT_TRUE(voiceOver.Clip) << voiceOver.Error;
    EXPECT_NEAR(std::stod(gameOver->Message.substr(std::string("game over delay ").size())),
                voiceOver.Clip->Length(), 1e-4);
    EXPECT_NEAR(gameOver->Time - wait->Time, Frame, 1e-3);
    // The savings figure is set as the scene starts; the badge of the first cue (at 2 s) runs
    // 1.75 s before the figure counts.
    EXPECT_EQ(figure->Message, "FundsCanvasHandler: savings 12000");
    EXPECT_EQ(badge->Message, "FundsCanvasHandler: badge -4000");
    EXPECT_NEAR(badge->Time - cityPlaying->Time, 2.0, 2 * Frame);
    EXPECT_NEAR(badgeSound->Time - badge->Time, 0.0, 1.5 * Frame);
    EXPECT_EQ(counting->Message, "FundsCanvasHandler: counts 12000 to 8000");
    EXPECT_NEAR(counting->Time - badge->Time, 1.75, 2 * Frame);

    // A lost life: the scene ends 4 s after it started and the game-over screen shows; the
    // lives line and the hearts follow after the voice-over, and the replay comes when the
    // screen's timer (the voice-over's length + 5 s) has run out, as the screen hides.
    const double voLength = voiceOver.Clip->Length();
    EXPECT_NEAR(screen->Time - waitPlaying->Time, 4.0 + 2 * Frame, 2.5 * Frame);
    EXPECT_NEAR(livesLine->Time - screen->Time, voLength, 1.5 * Frame);
    EXPECT_NEAR(hearts->Time - screen->Time, voLength, 1.5 * Frame);
    EXPECT_NEAR(hidden->Time - screen->Time, voLength + 5.0, 1.5 * Frame);
    EXPECT_NEAR(replay->Time - screen->Time, voLength + 5.0, 2.5 * Frame);
    EXPECT_GE(replay->Time, hidden->Time);
    EXPECT_DOUBLE_EQ(savedAgain->Time, replay->Time);

    // The losing ending's still is not held from the start: it is loaded while the scene
    // before the decision that leads there plays, is in when the ending is entered, and goes
    // back once the story has left the ending, before the replay.
    auto index = [&](const std::string& message)
    {
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i].Message == message)
                return static_cast<long>(i);
        return -1L;
    };
    auto lineOf = [&](const TraceLine* line) { return static_cast<long>(line - trace.data()); };
    const long stillAsked = index("content: loading picture texture/ch1_wait_end ahead");
    const long stillReleased = index("content: released picture texture/ch1_wait_end");
    EXPECT_GT(stillAsked, lineOf(city)) << "not before the scene that can lead to it";
    EXPECT_LT(stillAsked, lineOf(question2));
    EXPECT_GT(stillReleased, lineOf(wait));
    EXPECT_LT(stillReleased, lineOf(replay));
    EXPECT_EQ(index("content: video video/ch1_wait waits for its scene's pictures"), -1L)
        << "the still came ahead, the scene did not wait for it";

    for (const TraceLine& line : trace)
    {
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
        EXPECT_NE(line.Level, "error") << line.Message;
    }
}

// The null renderer collects every frame and draws none: the story, the gaze and the answers
// run as with GLES, so both play the same nodes in the same order. No GL context is made and
// screenshots are refused.
TEST_F(DemoStory, TheNullRendererEntersTheSameNodesAsGles)
{
    auto enteredNodes = [&](const std::string& renderer, std::vector<TraceLine>& trace)
    {
        int code = -1;
        trace = Play("--seconds 26 --reset-progress --autoplay --choices 1,0 --renderer " + renderer, code);
        EXPECT_EQ(code, 0) << renderer << ":\n" << Output;
        std::vector<std::string> entered;
        for (const TraceLine& line : trace)
            if (line.Message.starts_with("enter "))
                entered.push_back(line.Message);
        return entered;
    };
    std::vector<TraceLine> glesTrace, nullTrace;
    const std::vector<std::string> gles = enteredNodes("gles", glesTrace);
    const std::vector<std::string> none = enteredNodes("null", nullTrace);
    ASSERT_GE(gles.size(), 5u) << "the run should pass both decisions";
    EXPECT_EQ(none, gles);
    for (const TraceLine& line : nullTrace)
        EXPECT_FALSE(line.Message.starts_with("Display ") &&
                     line.Message != "Display none: the null renderer draws no pictures")
            << line.Message;

    int code = -1;
    const std::string refused = RunPlayer(
        "--headless --renderer null --frames 1 --screenshots " + (Folder.Path / "shots").string(), code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(refused.find("--screenshots refused: the null renderer draws no pictures"), std::string::npos)
        << refused;
}

// The main scene opened by name gets what the flow gives it: the story's media first, then
// the scene, and the story plays (no director without its timeline).
TEST_F(DemoStory, TheMainSceneOpenedByNamePlaysLikeTheFlowsOwn)
{
    int code = -1;
    const auto trace = Play("--seconds 8 --reset-progress --renderer null --scene Main_VideoPlayer", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    EXPECT_NE(at.Next("Story media loaded"), nullptr) << Output;
    EXPECT_NE(at.Next("load scene Main_VideoPlayer"), nullptr) << Output;
    EXPECT_NE(at.Next("scene Main_VideoPlayer loaded"), nullptr) << Output;
    EXPECT_NE(at.Next("enter Ch1_Intro TimelineNode"), nullptr) << Output;
    EXPECT_NE(at.Next("play video"), nullptr) << Output;
    for (const TraceLine& line : trace)
        EXPECT_EQ(line.Message.find("has no timeline"), std::string::npos) << line.Message;
}

// A lost life from the checkpoint at Ch1_CityFlat: the losing ending Ch1_Wait, the game-over
// screen, then the replay. The losing ending's fade to black runs behind the screen; the
// replayed scene clears its picture and nothing dims it until its own ending dims it behind
// the next question.
TEST_F(DemoStory, TheReplayAfterALostLifeIsNeverDimmedByTheLosingEnding)
{
    StoreProgress("Ch1_CityFlat", 3);
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << LookUpThenAtTheMiddleAnswer(TurnAtFromTheCheckpoint); // the middle answer: wait
    int code = -1;
    const auto trace = Play("--seconds 40 --head-script " + look.string(), code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    const TraceLine* losing = at.Next("enter Ch1_Wait TimelineNode");
    const TraceLine* replay = at.Next("enter Ch1_CityFlat TimelineNode");
    const TraceLine* replayPrepared = at.Next("Video prepared");
    const TraceLine* question = at.Next("enter Ch1_Q2 DecisionNode");
    ASSERT_FALSE(HasFailure()) << Output;

    std::vector<std::string> replayFades;
    for (const TraceLine& line : trace)
        if (line.Time >= replay->Time && line.Time <= question->Time &&
            line.Message.starts_with("video fade to "))
            replayFades.push_back(line.Message + " at " + std::to_string(line.Time - replayPrepared->Time));
    ASSERT_EQ(replayFades.size(), 2u) << ::testing::PrintToString(replayFades);
    EXPECT_TRUE(replayFades[0].starts_with("video fade to 0 over 1 s")) << replayFades[0];
    EXPECT_TRUE(replayFades[1].starts_with("video fade to 0.77 over 1 s"))
        << "the replay's own decision dimming: " << replayFades[1];
    // The losing ending did darken the picture before: its blend and sound fade ran.
    EXPECT_GT(replay->Time - losing->Time, 4.0);
}

// The last life lost: the screen says "GAME OVER" with no life left, the hearts go off with the
// game-over sound, and after the screen's timer the story starts from the beginning with the
// stored progress reset.
TEST_F(DemoStory, TheLastLifeLostShowsGameOverAndStartsTheStoryFromTheBeginning)
{
    StoreProgress("Ch1_CityFlat", 1);
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << LookUpThenAtTheMiddleAnswer(TurnAtFromTheCheckpoint);
    int code = -1;
    const auto trace = Play("--seconds 34 --head-script " + look.string(), code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    const TraceLine* city = at.Next("enter Ch1_CityFlat TimelineNode");
    at.Next("LifeCountHandler: lives 1 of 3 on");
    const TraceLine* question = at.Next("enter Ch1_Q2 DecisionNode");
    const TraceLine* gazeOn = at.Next(GazeOnTheMiddleAnswer);
    const TraceLine* answer = at.Next("answer 2 by dwell at Ch1_Q2");
    at.Next("enter Ch1_Wait TimelineNode");
    const TraceLine* screen = at.Next("GameOverHandler: shows \"GAME OVER\"");
    const TraceLine* livesLine = at.Next("GameOverHandler: shows \"lives left: 0\"");
    const TraceLine* sound = at.Next("LifeCountHandler: plays the game-over sound");
    const TraceLine* hearts = at.Next("LifeCountHandler: lives 0 of 3 on");
    const TraceLine* restart = at.Next("enter Ch1_Intro TimelineNode");
    const TraceLine* saved = at.Next("saving checkpoint Ch1_Intro");
    const TraceLine* full = at.Next("LifeCountHandler: lives 3 of 3 on");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_NEAR(city->Time, 0.5, 0.1);
    EXPECT_GT(gazeOn->Time, question->Time);
    EXPECT_NEAR(answer->Time - gazeOn->Time, 2.0, 3 * Frame) << "the gaze dwell";

    auto voiceOver =
        Engine::Media::LoadAudioClip((DemoFolder() / "generated/audio/vo_ch1_wait.wav").string());
    ASSERT_TRUE(voiceOver.Clip) << voiceOver.Error;
    const double voLength = voiceOver.Clip->Length();
    EXPECT_NEAR(livesLine->Time - screen->Time, voLength, 1.5 * Frame);
    EXPECT_DOUBLE_EQ(sound->Time, hearts->Time);
    EXPECT_NEAR(restart->Time - screen->Time, voLength + 5.0, 2.5 * Frame);
    EXPECT_DOUBLE_EQ(saved->Time, restart->Time);
    EXPECT_NEAR(full->Time - restart->Time, Frame, 1.5 * Frame);

    auto store =
        Engine::Settings::SqliteSettingsStore::OpenOrRecreate((Folder.Path / "data/settings.db").string());
    EXPECT_EQ(store->GetInt("LIVES"), 3);
    EXPECT_EQ(store->GetString("CHECKPOINT"), "Ch1_Intro");
    for (const TraceLine& line : trace)
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
}

// Fresh gaze, as the demo has it: Ch1_Q2 opens with its middle answer where the head already
// rests. Nothing is chosen while the gaze stays; it looks away and back, and the dwell of the
// return selects the answer 2 s after the gaze arrived.
TEST_F(DemoStory, AGazeRestingWhereAnAnswerAppearsSelectsNothingUntilItMovesAwayAndBack)
{
    StoreProgress("Ch1_CityFlat", 3);
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << R"([{"t": 0, "yaw": 0, "pitch": 8.7}, {"t": 9, "yaw": 0, "pitch": 8.7},
        {"t": 9.3, "yaw": 0, "pitch": -15}, {"t": 10, "yaw": 0, "pitch": -15}, {"t": 10.3, "yaw": 0, "pitch": 8.7}])";
    int code = -1;
    const auto trace = Play("--seconds 16 --renderer null --head-script " + look.string(), code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    const TraceLine* question = at.Next("enter Ch1_Q2 DecisionNode");
    const TraceLine* resting =
        at.Next("fresh gaze: DecisionPanel/MiddleButton came under the resting gaze; no dwell until the gaze "
                "comes back onto it");
    const TraceLine* back = at.Next(GazeOnTheMiddleAnswer);
    const TraceLine* answer = at.Next("answer ");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_LT(resting->Time - question->Time, 1.0) << "the answer appears as the question opens";
    EXPECT_GT(back->Time - question->Time, 4.0) << "more than the 2 s dwell passed under the resting gaze";
    EXPECT_EQ(answer->Message.substr(0, std::string("answer 2 by dwell at Ch1_Q2").size()),
              "answer 2 by dwell at Ch1_Q2");
    EXPECT_NEAR(answer->Time - back->Time, 2.0, 3 * Frame) << "the dwell of the return";
}

// Phone mode, Ch1_Q2 open with the view centre on its middle answer: a tap on the screen's
// corner menu button opens the menu and answers nothing (the tap is the button's, not a click
// of what the view centre rests on). The menu is closed again by Escape and the question is
// then answered as before, by the dwell of a gaze that moves onto the answer.
TEST_F(DemoStory, ATapOnTheCornerMenuButtonDuringAQuestionOpensTheMenuAndAnswersNothing)
{
    StoreProgress("Ch1_CityFlat", 3);
    const fs::path look = Folder.Path / "look.json";
    const fs::path input = Folder.Path / "input.json";
    // The head turns onto the middle answer at 6.3 s; the tap (1280x720 window, the button's
    // centre 90 px from the right, 60 px from the top) comes 0.3 s later, well inside the dwell.
    std::ofstream(look) << LookUpThenAtTheMiddleAnswer(TurnAtFromTheCheckpoint);
    std::ofstream(input) << R"([{"t": 6.6, "touch": [1190, 60]}, {"t": 8, "key": "Escape"}])";
    int code = -1;
    // Bounded by frames: game time stands still while the menu is open.
    const auto trace = Play("--frames 2400 --mode phone --renderer null --head-script " + look.string() +
                                " --input-script " + input.string(),
                            code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    const TraceLine* question = at.Next("enter Ch1_Q2 DecisionNode");
    const TraceLine* open = at.Next("menu: open");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_GT(open->Frame, question->Frame);
    // The first answer of all: the dwell's, after the menu has been and gone.
    const auto answer =
        std::find_if(trace.begin(), trace.end(),
                     [](const TraceLine& line) { return line.Message.starts_with("answer "); });
    ASSERT_NE(answer, trace.end()) << Output;
    EXPECT_TRUE(answer->Message.starts_with("answer 2 by dwell at Ch1_Q2")) << answer->Message;
    EXPECT_GT(answer->Frame, open->Frame);
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                            [](const TraceLine& line)
                            {
                                return line.Message == "player: the press went to Menu/MenuButton on the "
                                                       "screen; nothing in the world is clicked";
                            }))
        << Output;
}

// The final ending: Ch3_Q1's default answer leads to Ch3_Finale, whose end shows the victory
// screen; the story is finished, so the store holds a fresh playthrough again.
TEST_F(DemoStory, TheFinalEndingShowsTheVictoryScreen)
{
    StoreProgress("Ch3_Bank", 2);
    int code = -1;
    const auto trace = Play("--seconds 36", code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    at.Next("enter Ch3_Bank TimelineNode");
    at.Next("DecisionsHandler: shows the question ");
    at.Next("answer 0 by timeout at Ch3_Q1");
    const TraceLine* finale = at.Next("enter Ch3_Finale TimelineNode");
    const TraceLine* badge = at.Next("FundsCanvasHandler: badge +");
    const TraceLine* victory = at.Next("GameOverHandler: shows \"VICTORY\" and \"Hra je úspešne ukončená\"");
    ASSERT_FALSE(HasFailure()) << Output;
    EXPECT_GT(badge->Time, finale->Time);
    // The finale's timeline is 4 s; the screen shows when the runner leaves the scene.
    EXPECT_NEAR(victory->Time - finale->Time, 4.0 + 2 * Frame, 2.5 * Frame);
    for (const TraceLine& line : trace)
    {
        EXPECT_FALSE(line.Message.starts_with("GameOverHandler: hides")) << "the victory screen stays";
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    }
    auto store =
        Engine::Settings::SqliteSettingsStore::OpenOrRecreate((Folder.Path / "data/settings.db").string());
    EXPECT_EQ(store->GetInt("LIVES"), 3);
    EXPECT_EQ(store->GetString("CHECKPOINT"), "");
}

struct StoredProgressCase
{
    const char* Name;
    std::string Checkpoint;
    std::string Expected;          // the first line of the story's start
    std::string NotExpected;       // a line that must not appear
    std::vector<std::string> Then; // later lines, in order
};

class StoredProgress : public DemoStory, public ::testing::WithParamInterface<StoredProgressCase>
{
};

TEST_P(StoredProgress, StartsWhereTheStoreSays)
{
    StoreProgress(GetParam().Checkpoint, 2);
    int code = -1;
    const auto trace = Play("--seconds 2", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    const TraceLine* first = at.Next(GetParam().Expected);
    ASSERT_TRUE(first) << Output;
    EXPECT_NEAR(first->Time, 0.5, 0.1);
    for (const std::string& then : GetParam().Then)
        EXPECT_TRUE(at.Next(then)) << Output;
    for (const TraceLine& line : trace)
    {
        EXPECT_FALSE(line.Message.starts_with(GetParam().NotExpected)) << line.Message;
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DemoStory, StoredProgress,
    ::testing::Values(
        StoredProgressCase{
            "NewGame", "", "enter Ch1_Intro TimelineNode", "saving checkpoint Ch1_CityFlat", {}},
        StoredProgressCase{
            "AtACheckpoint", "Ch1_CityFlat", "enter Ch1_CityFlat TimelineNode", "no checkpoint saved", {}},
        StoredProgressCase{"AtADecision", "Ch1_Q2", "enter Ch1_Q2 DecisionNode", "no checkpoint saved", {}},
        // A node the story no longer has: reported, and the story starts from the beginning.
        StoredProgressCase{
            "AtANodeThatIsGone",
            "Ch9_Gone",
            "Ch9_Gone node not found",
            "no checkpoint saved",
            {"Warning: the saved checkpoint Ch9_Gone is no longer in the story; starting from the "
             "beginning (the lives stay)",
             "enter Ch1_Intro TimelineNode"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- the story services over bad content -----------------------------------------------

struct ContentFile
{
    std::string Path;
    std::string Text;
};

struct BadContentCase
{
    const char* Name;
    std::vector<ContentFile> Files;
    bool GraphLoads;
    std::vector<std::string> Errors; // log lines at error level that must appear
    bool GoodMediaResolves = false;  // audio/good and timeline/good are in the folder
};

// A valid 16-bit mono WAV of `frames` silent samples at 8 kHz.
std::string Wav(std::uint32_t frames)
{
    auto word = [](std::string& out, std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::string out = "RIFF";
    word(out, 36 + frames * 2, 4);
    out += "WAVEfmt ";
    word(out, 16, 4);
    word(out, 1, 2);
    word(out, 1, 2);
    word(out, 8000, 4);
    word(out, 16000, 4);
    word(out, 2, 2);
    word(out, 16, 2);
    out += "data";
    word(out, frames * 2, 4);
    out.append(frames * 2, '\0');
    return out;
}

// A 1x1 red RGBA PNG.
std::string OnePixelPng()
{
    return std::string(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
        "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00"
        "\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        70);
}

class StoryServicesContent : public ::testing::TestWithParam<BadContentCase>
{
};

const char* const SmallStory = R"({"startNode": "A", "nodes": [
  {"kind": "TimelineNode", "name": "A", "nodeType": "End", "endTexture": "texture/gone",
   "ports": [{"name": "Input", "direction": "input"}]}]})";

TEST_P(StoryServicesContent, ReportsWhatItCannotUseAndNeverHangs)
{
    TempFolder folder("story-services");
    for (const ContentFile& file : GetParam().Files)
    {
        fs::create_directories((folder.Path / file.Path).parent_path());
        std::ofstream(folder.Path / file.Path, std::ios::binary) << file.Text;
    }
    Engine::Core::ScopedLogCapture log;
    Engine::Core::World world;
    auto built = Engine::Assets::BuildCatalog(folder.Path.string());
    ASSERT_TRUE(built.Ok());
    Engine::Assets::AssetSystemOptions options;
    options.ContentRoot = folder.Path.string();
    options.CacheRoot = (folder.Path / "cache").string();
    options.LocalOnly = true;
    Engine::Assets::AssetSystem assets(world, std::move(*built.Value), options);
    {
        Content::StoryServices services(world, &assets, folder.Path);
        EXPECT_EQ(services.Graph() != nullptr, GetParam().GraphLoads);
        EXPECT_EQ(services.LoadGraph(Engine::Core::AssetRef{"story"}) != nullptr, GetParam().GraphLoads);
        EXPECT_EQ(services.LoadGraph(Engine::Core::AssetRef{}) != nullptr, GetParam().GraphLoads)
            << "its own story";
        EXPECT_EQ(services.LoadGraph(Engine::Core::AssetRef{"another/story"}), nullptr);

        bool done = false;
        services.Preload([&] { done = true; });
        // The loads run on the asset workers: step the frame until their completions arrive.
        for (int frame = 0; frame < 10000 && !done; ++frame)
        {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done) << "the preload never ended";

        // Nothing that failed resolves, and asking again does not repeat the error line.
        EXPECT_EQ(services.FindAudioClip(Engine::Core::AssetRef{"audio/broken"}), nullptr);
        EXPECT_EQ(services.FindTexture(Engine::Core::AssetRef{"texture/gone"}), nullptr);
        const std::size_t errors = log.Lines(Engine::Core::LogLevel::Error).size();
        services.FindTexture(Engine::Core::AssetRef{"texture/gone"});
        EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Error).size(), errors);
        EXPECT_EQ(services.FindVideoClip(Engine::Core::AssetRef{""}), nullptr);

        if (GetParam().GoodMediaResolves)
        {
            auto clip = services.FindAudioClip(Engine::Core::AssetRef{"audio/good"});
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->Name(), "good");
            EXPECT_NEAR(clip->Length(), 0.5f, 1e-3f);
            // Its captions beside it; a sound without, or one not of the catalog, has none.
            auto captions = services.FindCaptions(*clip);
            ASSERT_TRUE(captions);
            ASSERT_EQ(captions->Cues().size(), 1u);
            EXPECT_EQ(captions->Cues()[0].Text, "Dobrý");
            auto uncaptioned = services.FindAudioClip(Engine::Core::AssetRef{"audio/plain"});
            ASSERT_TRUE(uncaptioned);
            EXPECT_FALSE(services.FindCaptions(*uncaptioned));
            EXPECT_FALSE(services.FindCaptions(*Engine::Media::AudioClip::Sine("good", 440.0f, 0.1f)));
            // A director whose scene names its timeline by reference gets it when it awakes.
            Engine::Timeline::RegisterTimelineDirectorComponents(Engine::Core::ComponentRegistry::Instance());
            auto& scene = world.CreateScene("Bound");
            auto& object = scene.CreateObject("Scene");
            object.SetActive(false);
            auto& director = object.AddComponent<Engine::Timeline::TimelineDirector>();
            Engine::Core::ComponentRegistry::Instance()
                .Find("TimelineDirector")
                ->FindField("_timeline")
                ->Set(director, Engine::Core::Value(Engine::Core::AssetRef{"timeline/good"}));
            // Images get the preloaded sprite they name when they awake; one naming nothing keeps none.
            auto& sprite = object.AddComponent<Engine::Ui::Image>();
            sprite.SetSpriteReference(Engine::Core::AssetRef{"ui/good"});
            auto& plain = object.AddComponent<Engine::Ui::Image>();
            EXPECT_FALSE(director.Asset());
            object.SetActive(true);
            ASSERT_TRUE(director.Asset());
            EXPECT_DOUBLE_EQ(director.Duration(), 2.0);
            ASSERT_TRUE(sprite.Sprite());
            EXPECT_FALSE(plain.Sprite());
            world.UnloadScene(scene);
        }
    }
    const auto errors = log.Lines(Engine::Core::LogLevel::Error);
    for (const std::string& error : GetParam().Errors)
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const std::string& line)
                                { return line.find(error) != std::string::npos; }))
            << error;
    EXPECT_EQ(world.FindService<Timeline::IMediaAssetResolver>(), nullptr);
    EXPECT_EQ(world.FindService<Timeline::ICaptionSource>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    StoryServices, StoryServicesContent,
    ::testing::Values(
        BadContentCase{"NoStoryGraph", {}, false, {"no story graph another/story"}},
        BadContentCase{"BrokenStoryGraph",
                       {{"story.json", R"({"nodes": [{"kind": "Nonsense"}]})"}},
                       false,
                       {"cannot be used; the story cannot start"}},
        BadContentCase{"StillNotInTheCatalog",
                       {{"story.json", SmallStory}},
                       true,
                       {"texture/gone is named by the story but not in the catalog"}},
        BadContentCase{"SoundThatDoesNotDecode",
                       {{"story.json", SmallStory}, {"audio/broken.wav", "RIFF....WAVEnot really"}},
                       true,
                       {"audio/broken could not be loaded"}},
        BadContentCase{"TimelineThatDoesNotParse",
                       {{"story.json", SmallStory}, {"timeline/a.timeline.json", R"({"duration": -1})"}},
                       true,
                       {"timeline/a could not be loaded"}},
        BadContentCase{"GoodMediaBesideBroken",
                       {{"story.json", SmallStory},
                        {"audio/good.wav", Wav(4000)},
                        {"audio/good.vtt", "WEBVTT\n\n00:00.100 --> 00:00.400\nDobrý\n"},
                        {"audio/plain.wav", Wav(800)},
                        {"audio/broken.wav", "RIFF....WAVEnot really"},
                        {"audio/broken.vtt", "captions, honestly"},
                        {"timeline/good.timeline.json", R"({"duration": 2, "markers": []})"},
                        {"ui/good.sprite.png", OnePixelPng()}},
                       true,
                       {"audio/broken could not be loaded",
                        "cannot decode audio/broken.vtt: audio/broken.vtt:1: not WebVTT"},
                       true}),
    [](const auto& param) { return std::string(param.param.Name); });

// The window's title is the story's: story.json's, else the catalog's, else the app's name.
TEST(StoryTitle, TheStoryNamesTheWindowBeforeItsCatalogDoes)
{
    struct Case
    {
        const char* StoryTitle;   // null: story.json has none
        const char* CatalogTitle; // null: the catalog has none
        const char* Shown;        // null: the window keeps "storyplayer"
    } cases[] = {
        {"Príbeh", "Katalóg", "Príbeh"}, {nullptr, "Katalóg", "Katalóg"}, {nullptr, nullptr, nullptr}};
    for (const Case& c : cases)
    {
        TempFolder folder("story-title");
        fs::create_directories(folder.Path / "content");
        auto story = nlohmann::json::parse(SmallStory);
        if (c.StoryTitle)
            story["title"] = c.StoryTitle;
        std::ofstream(folder.Path / "content/story.json") << story.dump();
        Engine::Assets::CatalogBuildOptions options;
        options.Title = c.CatalogTitle ? c.CatalogTitle : "";
        auto built = Engine::Assets::BuildCatalog((folder.Path / "content").string(), options);
        ASSERT_TRUE(built.Ok());
        ASSERT_TRUE(Engine::Assets::WriteCatalogFile(
            *built.Value, (folder.Path / "content/catalog.json").string(), nullptr));
        int code = -1;
        const std::string out =
            RunPlayer("--headless --renderer null --fixed-step --frames 2 --content " +
                          (folder.Path / "content").string() + " --data " + (folder.Path / "data").string(),
                      code);
        if (c.Shown)
            EXPECT_NE(out.find(std::string("Window title: ") + c.Shown + "\n"), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("Window title"), std::string::npos) << out;
    }
}

} // namespace

// The start scene driven by touches as a player would: new game without a checkpoint opens the
// notice, phone mode fades the overlay and loads the main scene 5.5 s after the tap, and the
// story starts at its first node. "CB" = 0 is stored for the phone.
TEST_F(DemoStory, TheStartScreenLeadsFromNewGameInPhoneModeIntoTheStory)
{
    // 720x1280 portrait: new game at (360, 410), the phone-mode button at (360, 900).
    const fs::path script = Folder.Path / "input.json";
    std::ofstream(script) << R"([{"t": 1.0, "touch": [360, 410]}, {"t": 2.0, "touch": [360, 900]}])";
    int code = -1;
    const auto trace =
        Play("--seconds 40 --reset-progress --renderer null --size 720x1280 --scene Init --input-script " +
                 script.string(),
             code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    EXPECT_NE(at.Next("Loaded scene Init"), nullptr) << Output;
    const TraceLine* chosen = at.Next("start screen: phone mode chosen");
    ASSERT_NE(chosen, nullptr) << Output;
    const TraceLine* load = at.Next("load scene Main_VideoPlayer");
    ASSERT_NE(load, nullptr) << Output;
    // 0.5 s of overlay fade, then the phone's 5 s.
    EXPECT_NEAR(load->Time - chosen->Time, 5.5, 2 * Frame) << Output;
    EXPECT_NE(at.Next("Loaded scene Main_VideoPlayer"), nullptr) << Output;
    EXPECT_NE(at.Next("enter Ch1_Intro TimelineNode"), nullptr) << Output;

    auto store =
        Engine::Settings::SqliteSettingsStore::OpenOrRecreate((Folder.Path / "data/settings.db").string());
    EXPECT_EQ(store->GetInt("CB"), 0);
}

// The main scene's menu: Escape opens and closes it; the app sent to the background opens it,
// and back in the foreground the main scene reloads and the story resumes at the checkpoint it
// stored. Game time stands still while the menu is open; the run's 20 game seconds end well after the script.
TEST_F(DemoStory, TheMenuOpensOnEscapeAndTheAppReloadsTheMainSceneAfterThePause)
{
    const fs::path script = Folder.Path / "input.json";
    // The script runs on the unscaled clock (the menu stops game time), held while content
    // loads as the game clock is: the presses land in the playing story on any machine.
    std::ofstream(script) << R"([{"t": 3, "key": "Escape"}, {"t": 4, "key": "Escape"},
                                 {"t": 6, "app": "background"}, {"t": 7, "app": "foreground"}])";
    int code = -1;
    const auto trace =
        Play("--seconds 20 --reset-progress --renderer null --scene Main_VideoPlayer --input-script " +
                 script.string(),
             code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    EXPECT_NE(at.Next("enter Ch1_Intro TimelineNode"), nullptr) << Output;
    EXPECT_NE(at.Next("menu: open"), nullptr) << Output;
    EXPECT_NE(at.Next("menu: closed"), nullptr) << Output;
    EXPECT_NE(at.Next("Application paused"), nullptr) << Output;
    EXPECT_NE(at.Next("menu: open"), nullptr) << Output;
    EXPECT_NE(at.Next("Application resumed"), nullptr) << Output;
    EXPECT_NE(at.Next("Reloading after pause"), nullptr) << Output;
    EXPECT_NE(at.Next("Loaded scene Main_VideoPlayer"), nullptr) << Output;
    EXPECT_NE(at.Next("enter Ch1_Intro TimelineNode"), nullptr) << Output;
    // Only the first start found no checkpoint: the reload found the stored one.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const TraceLine& line) { return line.Message == "no checkpoint saved"; }),
              1)
        << Output;
}

// The menu's buttons take the gaze as the answers do. Opened while the player looks aside
// (yaw 40), the panel opens in front of the view, the view centre between its buttons; the
// gaze then moves onto a button (the demo's fresh gaze counts only a gaze that arrives), and a
// dwell of 2 s clicks it, on the real clock while game time stands still.
TEST_F(DemoStory, TheMenuButtonsAreClickedByRestingTheGazeOnThem)
{
    struct Case
    {
        const char* Name;
        float Pitch; // degrees, down positive: where the button sits in front of the view
        const char* Expected;
        bool ViewReset;
        bool Twice; // opened again: the button clicked last time is clickable again
    };
    const Case cases[] = {
        {"POKRAČOVAŤ", -5.2f, "menu: closed", false, true},
        {"VYCENTROVAŤ POHĽAD", 4.0f, "menu: closed", true, false},
        {"HLAVNÉ MENU", 11.9f, "menu: returning to the start screen", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const fs::path input = Folder.Path / "input.json";
        const fs::path head = Folder.Path / "head.json";
        std::ofstream(input) << (c.Twice ? R"([{"t": 3, "key": "Escape"}, {"t": 7, "key": "Escape"}])"
                                         : R"([{"t": 3, "key": "Escape"}])");
        // Between the buttons (pitch 0) while the menu opens at 3 s, onto the button at 3.5 s;
        // away at 6.5 s and back at 7.5 s, after the second opening at 7 s. Each move takes a
        // microsecond, so no frame sees the head on a button it passes over.
        std::ofstream(head) << R"([{"t": 0, "yaw": 40, "pitch": 0}, {"t": 3.499999, "yaw": 40, "pitch": 0},)"
                            << R"({"t": 3.5, "yaw": 40, "pitch": )" << c.Pitch << "},"
                            << R"({"t": 6.499999, "yaw": 40, "pitch": )" << c.Pitch << "},"
                            << R"({"t": 6.5, "yaw": 40, "pitch": 0}, {"t": 7.499999, "yaw": 40, "pitch": 0},)"
                            << R"({"t": 7.5, "yaw": 40, "pitch": )" << c.Pitch << "},"
                            << R"({"t": 100, "yaw": 40, "pitch": )" << c.Pitch << "}]";
        int code = -1;
        // Bounded by frames, not game seconds: game time stands still while a menu stays open. The
        // bound is generous: while content loads the scripts wait and frames go on.
        const auto trace =
            Play("--frames 4000 --reset-progress --renderer null --scene Main_VideoPlayer --input-script " +
                     input.string() + " --head-script " + head.string(),
                 code);
        ASSERT_EQ(code, 0) << Output;
        TraceCursor at(trace);
        ASSERT_NE(at.Next("menu: open"), nullptr) << Output;
        const TraceLine* onto = at.Next("fresh gaze: the gaze moved onto MenuAnchor/MenuPanel/");
        ASSERT_NE(onto, nullptr) << Output;
        const TraceLine* done = at.Next(c.Expected);
        ASSERT_NE(done, nullptr) << Output;
        EXPECT_NEAR((done->Frame - onto->Frame) * Frame, 2.0, 3 * Frame) << "the gaze's dwell";
        if (c.Twice)
        {
            ASSERT_NE(at.Next("menu: open"), nullptr) << Output;
            const TraceLine* ontoAgain = at.Next("fresh gaze: the gaze moved onto MenuAnchor/MenuPanel/");
            ASSERT_NE(ontoAgain, nullptr) << Output;
            const TraceLine* closedAgain = at.Next(c.Expected);
            ASSERT_NE(closedAgain, nullptr) << Output;
            EXPECT_NEAR((closedAgain->Frame - ontoAgain->Frame) * Frame, 2.0, 3 * Frame)
                << "the gaze's dwell";
        }
        const bool reset =
            std::any_of(trace.begin(), trace.end(),
                        [](const TraceLine& line) { return line.Message == "menu: view reset"; });
        EXPECT_EQ(reset, c.ViewReset) << Output;
    }
}

// The desktop player's display is the window: the start screen turns the default landscape
// frame to portrait, fits its panel into the safe area (--safe-area, given for the window as it
// opens, turns with it) and, once the phone's overlay has faded, turns it to landscape.
TEST_F(DemoStory, TheStartScreenTurnsTheDisplayAndFitsItsPanelIntoTheSafeArea)
{
    struct Case
    {
        const char* Name;
        const char* Option;
        const char* Line;
    };
    const Case cases[] = {
        {"no notch", "",
         "New safe area applied to MainPanel: x=0, y=0, w=720, h=1280 on full extents w=720, h=1280"},
        {"notch on the left of the landscape window", "--safe-area 80,0,1200,720",
         "New safe area applied to MainPanel: x=0, y=0, w=720, h=1200 on full extents w=720, h=1280"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Portrait 720x1280 after the turn: new game at (360, 410), the phone-mode button at (360, 900).
        const fs::path script = Folder.Path / "input.json";
        std::ofstream(script) << R"([{"t": 1.0, "touch": [360, 410]}, {"t": 2.0, "touch": [360, 900]}])";
        int code = -1;
        const auto trace =
            Play(std::string("--seconds 4 --reset-progress --renderer null --scene Init --size 1280x720 ") +
                     c.Option + " --input-script " + script.string(),
                 code);
        ASSERT_EQ(code, 0) << Output;
        TraceCursor at(trace);
        EXPECT_NE(at.Next("Display turned to Portrait: 720x1280"), nullptr) << Output;
        EXPECT_NE(at.Next(c.Line), nullptr) << Output;
        EXPECT_NE(at.Next("Screen sleep timeout never"), nullptr) << "the notice keeps the display awake";
        const TraceLine* chosen = at.Next("start screen: phone mode chosen");
        ASSERT_NE(chosen, nullptr) << Output;
        const TraceLine* turned = at.Next("Display turned to Landscape: 1280x720");
        ASSERT_NE(turned, nullptr) << Output;
        EXPECT_NEAR(turned->Time - chosen->Time, 0.5, 2 * Frame) << "after the overlay's fade";
    }
}
namespace
{

using DemoDebugOverlay = DemoStory;

// The scenes show their places' titles; the node's id is drawn over the frame only with
// --debug-overlay, in a strip at the top's middle, and nothing else of the frame changes.
TEST_F(DemoDebugOverlay, TheNodeIdIsDrawnOnlyWhenAskedFor)
{
    std::optional<Engine::Render::Image> shots[2];
    for (int withOverlay = 0; withOverlay < 2; ++withOverlay)
    {
        const fs::path dir = Folder.Path / ("shots" + std::to_string(withOverlay));
        int code = 0;
        Play("--seconds 1.5 --reset-progress --scene Main_VideoPlayer --size 640x360 --screenshots " +
                 dir.string() +
                 " --screenshot-every 100000 --screenshot-on \"enter Ch1_Intro\" --screenshot-delay 0.5" +
                 (withOverlay ? " --debug-overlay" : ""),
             code);
        ASSERT_EQ(code, 0) << Output;
        shots[withOverlay] = Engine::Render::ReadPng(dir / "event-00001.png");
        ASSERT_TRUE(shots[withOverlay].has_value()) << Output;
    }
    int stripChanged = 0, stripPixels = 0, restChanged = 0, restPixels = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const auto a = shots[0]->At(x, y), b = shots[1]->At(x, y);
            const bool changed = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
            const bool inStrip = y >= 14 && y < 50 && x >= 145 && x < 495;
            (inStrip ? stripPixels : restPixels) += 1;
            (inStrip ? stripChanged : restChanged) += changed ? 1 : 0;
        }
    EXPECT_GT(stripChanged, stripPixels / 2) << "the id's dark strip at the top";
    EXPECT_LT(restChanged, restPixels / 100) << "the rest of the frame is the same picture";
}

} // namespace
