// --autoplay: the head pose it aims with and its turn, its options, and the real storyplayer
// playing the demo story with it along different roads, answering by dwell, touch and the
// countdown, read back from the trace.
#include "PlayerRun.h"

#include "app/Autoplay.h"
#include "app/PlayerOptions.h"
#include "engine/core/Transform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace AppTests;
using Engine::Render::HeadPose;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 60.0;

// ---- aiming ------------------------------------------------------------------------------

struct AimCase
{
    const char* Name;
    glm::vec3 RigEuler; // (pitch, yaw, roll) degrees
    glm::vec3 Eye;
    glm::vec3 Target;
    float Yaw;
    float Pitch;
};

void PrintTo(const AimCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PoseTowardCases : public ::testing::TestWithParam<AimCase>
{
};

TEST_P(PoseTowardCases, LooksAtTheTarget)
{
    const AimCase& c = GetParam();
    const glm::quat rig = Engine::Core::QuatFromEuler(c.RigEuler);
    const HeadPose pose = App::PoseToward(rig, c.Eye, c.Target);
    EXPECT_NEAR(pose.Yaw, c.Yaw, 0.05f);
    EXPECT_NEAR(pose.Pitch, c.Pitch, 0.05f);
    // The view the renderer and the gaze ray use then points at the target.
    const glm::vec3 forward = rig * pose.Rotation() * glm::vec3(0, 0, 1);
    if (glm::length(c.Target - c.Eye) > 0.0f)
    {
        EXPECT_GT(glm::dot(forward, glm::normalize(c.Target - c.Eye)), 0.99999f);
    }
}

INSTANTIATE_TEST_SUITE_P(Autoplay, PoseTowardCases,
                         ::testing::Values(
                             // The demo's middle answer: 0.46 m below the eyes, 3 m ahead.
                             AimCase{"BelowAhead", {0, 0, 0}, {0, 0, 0}, {0, -0.46f, 3}, 0.0f, 8.717f},
                             AimCase{"RightAndUp", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 45.0f, -35.264f},
                             AimCase{"Behind", {0, 0, 0}, {0, 0, 0}, {0, 0, -2}, 180.0f, 0.0f},
                             // The rig turned right: the same target ahead of the rig needs no head turn.
                             AimCase{"TurnedRig", {0, 90, 0}, {0, 0, 0}, {5, 0, 0}, 0.0f, 0.0f},
                             AimCase{
                                 "EyeAwayFromOrigin", {0, 0, 0}, {1, 1.6f, 0}, {0, 1.6f, 1}, -45.0f, 0.0f},
                             AimCase{"TargetAtTheEye", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0.0f, 0.0f}),
                         [](const auto& param) { return std::string(param.param.Name); });

// The turn eases from the pose the head has to the target in the turn time, rests there,
// and eases back to the underlying track when released; frame by frame on real time.
TEST(AutoplayHeadPose, TurnsRestsAndTurnsBack)
{
    App::AutoplayHeadPose head(std::make_unique<Engine::Render::FixedHeadPose>(HeadPose{170.0f, 0.0f, 0.0f}));
    head.Update(0.0, 0.0f);
    EXPECT_EQ(head.Pose(), (HeadPose{170.0f, 0.0f, 0.0f}));

    head.TurnTo({-170.0f, 10.0f, 0.0f}, 0.5f);
    double t = 0.0;
    auto step = [&](int frames)
    {
        for (int i = 0; i < frames; ++i)
            head.Update(t += 0.05, 0.05f);
    };
    step(5); // half way
    EXPECT_FALSE(head.Resting());
    // The short way round, through 180, not back through 0.
    EXPECT_NEAR(std::remainder(head.Pose().Yaw - 180.0f, 360.0f), 0.0f, 0.01f);
    EXPECT_NEAR(head.Pose().Pitch, 5.0f, 0.01f);
    step(5);
    EXPECT_TRUE(head.Resting());
    EXPECT_NEAR(std::remainder(head.Pose().Yaw + 170.0f, 360.0f), 0.0f, 0.01f);
    EXPECT_NEAR(head.Pose().Pitch, 10.0f, 0.01f);
    step(20); // rests as long as it is held
    EXPECT_NEAR(head.Pose().Pitch, 10.0f, 0.01f);

    head.Release(0.5f);
    step(2);
    EXPECT_GT(head.Pose().Pitch, 0.5f); // still on the way back
    step(8);
    EXPECT_FALSE(head.Holding());
    EXPECT_NEAR(std::remainder(head.Pose().Yaw - 170.0f, 360.0f), 0.0f, 0.01f);
    EXPECT_NEAR(head.Pose().Pitch, 0.0f, 0.01f);
}

TEST(AutoplayHeadPose, WithoutATrackHoldsTheHeadStill)
{
    App::AutoplayHeadPose head;
    head.Update(1.0, 1.0f / 60.0f);
    EXPECT_EQ(head.Pose(), HeadPose{});
    head.Release(0.5f); // nothing held: nothing changes
    head.Update(2.0, 1.0f / 60.0f);
    EXPECT_EQ(head.Pose(), HeadPose{});
}

// ---- options ---------------------------------------------------------------------------

struct OptionsCase
{
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Message; // in the message when the exit code is not 0
    std::vector<int> Choices = {};
    App::AutoplaySelect Select = App::AutoplaySelect::Dwell;
    std::vector<int> Downloads = {};
    App::AutoplayStart Start = App::AutoplayStart::None;
};

void PrintTo(const OptionsCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AutoplayOptions : public ::testing::TestWithParam<OptionsCase>
{
};

TEST_P(AutoplayOptions, AreCheckedBeforeAnythingOpens)
{
    const OptionsCase& c = GetParam();
    const App::ParseResult result = App::ParseOptions(c.Arguments);
    ASSERT_EQ(result.ExitCode, c.ExitCode) << result.Message;
    if (c.ExitCode != 0)
    {
        EXPECT_FALSE(result.Options);
        EXPECT_NE(result.Message.find(c.Message), std::string::npos) << result.Message;
        return;
    }
    ASSERT_TRUE(result.Options);
    EXPECT_TRUE(result.Options->Autoplay);
    EXPECT_EQ(result.Options->Choices, c.Choices);
    EXPECT_EQ(result.Options->Select, c.Select);
    EXPECT_EQ(result.Options->Downloads, c.Downloads);
    EXPECT_EQ(result.Options->Start, c.Start);
}

INSTANTIATE_TEST_SUITE_P(
    Autoplay, AutoplayOptions,
    ::testing::Values(
        OptionsCase{"Defaults", {"--autoplay"}, 0, ""},
        OptionsCase{"Choices", {"--autoplay", "--choices", "1,0,2"}, 0, "", {1, 0, 2}},
        OptionsCase{"Touch",
                    {"--autoplay", "--select", "touch", "--choices", "3"},
                    0,
                    "",
                    {3},
                    App::AutoplaySelect::Touch},
        OptionsCase{
            "Timeout", {"--autoplay", "--select", "timeout"}, 0, "", {}, App::AutoplaySelect::Timeout},
        OptionsCase{"NotANumber", {"--autoplay", "--choices", "1,x"}, 2, "got \"x\""},
        OptionsCase{"Negative", {"--autoplay", "--choices", "0,-1"}, 2, ">= 0, got \"-1\""},
        OptionsCase{"Fraction", {"--autoplay", "--choices", "1.5"}, 2, "got \"1.5\""},
        OptionsCase{"Plus", {"--autoplay", "--choices", "+1"}, 2, "got \"+1\""},
        OptionsCase{"Spaces", {"--autoplay", "--choices", "1, 2"}, 2, "got \" 2\""},
        OptionsCase{"EmptyEntry", {"--autoplay", "--choices", "1,,2"}, 2, "separated by commas"},
        OptionsCase{"TrailingComma", {"--autoplay", "--choices", "1,"}, 2, "separated by commas"},
        OptionsCase{"Empty", {"--autoplay", "--choices", ""}, 2, "separated by commas"},
        OptionsCase{"TooLarge", {"--autoplay", "--choices", "99999999999"}, 2, "too large"},
        OptionsCase{"UnknownMethod", {"--autoplay", "--select", "blink"}, 2, "--select"},
        OptionsCase{"ChoicesWithoutAutoplay", {"--choices", "1"}, 2, "--autoplay"},
        OptionsCase{"SelectWithoutAutoplay", {"--select", "touch"}, 2, "--autoplay"},
        // The start screen: chapters to download first, then new game or continue.
        OptionsCase{"StartScreen",
                    {"--autoplay", "--download", "3,1", "--start", "new", "--mode", "headset"},
                    0,
                    "",
                    {},
                    App::AutoplaySelect::Dwell,
                    {3, 1},
                    App::AutoplayStart::NewGame},
        OptionsCase{"Continue",
                    {"--autoplay", "--start", "continue"},
                    0,
                    "",
                    {},
                    App::AutoplaySelect::Dwell,
                    {},
                    App::AutoplayStart::Continue},
        OptionsCase{"UnknownStart", {"--autoplay", "--start", "resume"}, 2, "--start"},
        OptionsCase{"StartWithoutAutoplay", {"--start", "new"}, 2, "--autoplay"},
        OptionsCase{"DownloadWithoutAutoplay", {"--download", "1"}, 2, "--autoplay"},
        OptionsCase{"ChapterZero", {"--autoplay", "--download", "0"}, 2, "chapters 1 to 3, got 0"},
        OptionsCase{"ChapterFour", {"--autoplay", "--download", "1,4"}, 2, "chapters 1 to 3, got 4"},
        OptionsCase{"ChapterTwice", {"--autoplay", "--download", "1,2,1"}, 2, "names chapter 1 twice"},
        OptionsCase{"ChapterNotANumber", {"--autoplay", "--download", "1,x"}, 2, "got \"x\""},
        OptionsCase{"ChapterNegative", {"--autoplay", "--download", "-1"}, 2, "got \"-1\""},
        OptionsCase{"ChapterEmptyEntry", {"--autoplay", "--download", "1,,2"}, 2, "separated by commas"},
        OptionsCase{"NoChapters", {"--autoplay", "--download", ""}, 2, "separated by commas"}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- the demo story, played by the autoplay ----------------------------------------------

struct RoadCase
{
    const char* Name;
    std::string Options;
    // In this order in the trace: scenes entered, the autoplay's answers and the panel's.
    std::vector<std::string> Road;
    std::vector<std::string> Errors = {}; // error lines that must appear
    std::vector<std::string> Absent = {}; // lines that must not appear
    std::string HeadScript = {};          // the track the autoplay turns on top of
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AutoplayRoads : public ::testing::TestWithParam<RoadCase>
{
protected:
    void SetUp() override
    {
        const std::string problem = EnsureDemoMedia();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }

    TempFolder Folder{"autoplay-" + std::string(GetParam().Name)};
};

// The panel's answer that follows the autoplay's `autoplay <node>: answer <i> by <method>`.
std::string PanelAnswer(const std::string& autoplayLine)
{
    const std::string rest = autoplayLine.substr(std::string("autoplay ").size());
    const std::size_t colon = rest.find(": ");
    return rest.substr(colon + 2) + " at " + rest.substr(0, colon);
}

TEST_P(AutoplayRoads, ReachTheScenesTheirAnswersLeadTo)
{
    const RoadCase& c = GetParam();
    const fs::path trace = Folder.Path / "trace.jsonl";
    std::string options = c.Options;
    if (!c.HeadScript.empty())
    {
        std::ofstream(Folder.Path / "head.json") << c.HeadScript;
        options += " --head-script " + (Folder.Path / "head.json").string();
    }
    int code = -1;
    const std::string output =
        RunPlayer("--headless --fixed-step --reset-progress --scene Main_VideoPlayer --content " +
                      DemoFolder().string() + " --data " + (Folder.Path / "data").string() + " --trace " +
                      trace.string() + " --autoplay " + options,
                  code);
    ASSERT_EQ(code, 0) << output;
    const auto lines = ReadTrace(trace);

    std::size_t at = 0;
    for (const std::string& expected : c.Road)
    {
        while (at < lines.size() && !lines[at].Message.starts_with(expected))
            ++at;
        ASSERT_LT(at, lines.size()) << "no \"" << expected << "\" in its place in the trace\n" << output;
        ++at;
    }

    // Each answer the autoplay starts arrives as the panel's answer by the same method, as a
    // person's would: a dwell after the turn (0.5 s) and the 2-second dwell, a touch when the
    // turn has brought the gaze onto the button, the default when the countdown ends.
    int answers = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const TraceLine& started = lines[i];
        if (!started.Message.starts_with("autoplay ") || started.Level != "info")
            continue;
        ++answers;
        const std::string expected = PanelAnswer(started.Message);
        const TraceLine* answer = nullptr;
        const TraceLine* press = nullptr;
        const TraceLine* entered = nullptr;
        for (std::size_t j = i; j-- > 0 && !entered;)
            if (lines[j].Message.starts_with("enter ") && lines[j].Message.ends_with(" DecisionNode"))
                entered = &lines[j];
        for (std::size_t j = i + 1; j < lines.size() && !answer; ++j)
        {
            if (lines[j].Message.starts_with("Input primary press"))
                press = &lines[j];
            if (lines[j].Message.starts_with("answer "))
                answer = &lines[j];
        }
        if (!answer)
            continue; // the run ended first; the road above says whether that was expected
        EXPECT_EQ(answer->Message, expected);
        ASSERT_TRUE(entered);
        // The autoplay notices the question within a frame.
        EXPECT_LE(started.Frame - entered->Frame, 1);
        const double took = answer->Time - started.Time;
        if (expected.find(" by dwell ") != std::string::npos)
        {
            EXPECT_GE(took, 2.0 - Frame) << expected;
            EXPECT_LE(took, 2.0 + 0.5 + 3 * Frame) << expected;
            EXPECT_EQ(press, nullptr) << "a dwell needs no press: " << expected;
        }
        else if (expected.find(" by touch ") != std::string::npos)
        {
            EXPECT_LE(took, 0.5 + 3 * Frame) << expected;
            ASSERT_NE(press, nullptr) << expected;
            EXPECT_EQ(press->Frame, answer->Frame) << "the touch gave the answer in the frame it landed";
        }
        else
        {
            EXPECT_EQ(press, nullptr) << expected;
            EXPECT_GE(took, 14.0) << "the countdown, not the autoplay, answered: " << expected;
        }
    }
    EXPECT_GT(answers, 0);

    for (const std::string& error : c.Errors)
    {
        bool found = false;
        for (const TraceLine& line : lines)
            found = found || (line.Level == "error" && line.Message.find(error) != std::string::npos);
        EXPECT_TRUE(found) << error;
    }
    for (const TraceLine& line : lines)
    {
        for (const std::string& absent : c.Absent)
            EXPECT_FALSE(line.Message.starts_with(absent)) << line.Message;
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
        EXPECT_EQ(line.Message.find("No decision is waiting"), std::string::npos) << line.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DemoStory, AutoplayRoads,
    ::testing::Values(RoadCase{"CityFlatAndMortgageByDwell",
                               "--choices 0,0 --seconds 24.5",
                               {"enter Ch1_Intro TimelineNode", "enter Ch1_Q1 DecisionNode",
                                "autoplay Ch1_Q1: answer 0 by dwell", "answer 0 by dwell at Ch1_Q1",
                                "enter Ch1_CityFlat TimelineNode", "enter Ch1_Q2 DecisionNode",
                                "autoplay Ch1_Q2: answer 0 by dwell", "answer 0 by dwell at Ch1_Q2",
                                "enter Ch1_Mortgage TimelineNode"},
                               {},
                               {"enter Ch1_Suburb", "enter Ch1_Parents"}},
                      RoadCase{"SuburbAndParentsByTouch",
                               "--choices 1,1 --select touch --seconds 20.5",
                               {"enter Ch1_Intro TimelineNode", "enter Ch1_Q1 DecisionNode",
                                "autoplay Ch1_Q1: answer 1 by touch", "answer 1 by touch at Ch1_Q1",
                                "enter Ch1_Suburb TimelineNode", "enter Ch1_Q2 DecisionNode",
                                "autoplay Ch1_Q2: answer 1 by touch", "answer 1 by touch at Ch1_Q2",
                                "enter Ch1_Parents TimelineNode"},
                               {},
                               {"enter Ch1_CityFlat", "enter Ch1_Mortgage"}},
                      // The middle one of three answers; a choice beyond the first question's two answers
                      // is reported and answered with 0.
                      RoadCase{"MiddleAnswerAfterAChoiceOutOfRange",
                               "--choices 4,2 --seconds 19",
                               {"enter Ch1_Q1 DecisionNode", "autoplay Ch1_Q1: answer 0 by dwell",
                                "answer 0 by dwell at Ch1_Q1", "enter Ch1_CityFlat TimelineNode",
                                "enter Ch1_Q2 DecisionNode", "autoplay Ch1_Q2: answer 2 by dwell",
                                "answer 2 by dwell at Ch1_Q2"},
                               {"autoplay Ch1_Q1: the choice 4 is not one of its 2 answers; answering 0"}},
                      // The head script looks away to the right: the turn starts from there.
                      RoadCase{"FromAHeadLookingAway",
                               "--choices 1 --seconds 8",
                               {"enter Ch1_Q1 DecisionNode", "autoplay Ch1_Q1: answer 1 by dwell",
                                "answer 1 by dwell at Ch1_Q1"},
                               {},
                               {},
                               R"([{"t": 0, "yaw": 90, "pitch": 0}])"},
                      // The countdown can only choose the default: a choice of 1 is reported.
                      RoadCase{"CityFlatByTimeout",
                               "--choices 1 --select timeout --seconds 30",
                               {"enter Ch1_Q1 DecisionNode", "autoplay Ch1_Q1: answer 0 by timeout",
                                "answer 0 by timeout at Ch1_Q1", "enter Ch1_CityFlat TimelineNode"},
                               {"autoplay Ch1_Q1: the countdown can only give answer 0, not the choice 1"},
                               {"enter Ch1_Suburb", "Input primary press"}}),
    [](const auto& param) { return std::string(param.param.Name); });

} // namespace
