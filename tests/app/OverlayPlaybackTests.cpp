// The demo's overlays acting on their cues in a real headless run: the emoji, the info panel
// (with and without its emoji), the floor plans and timed emojis at their cue times after each
// scene's start, the view recentred as the scene opens, and a reset button selected by the
// gaze recentring the video where the player looks.
#include "DemoPlayerTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 60.0;

class DemoOverlays : public DemoPlayerTest
{
protected:
    std::vector<TraceLine> Play(const std::string& options)
    {
        int code = -1;
        auto trace = DemoPlayerTest::Play("--reset-progress " + options, code);
        EXPECT_EQ(code, 0) << Output;
        return trace;
    }

    // The next line from `from` on that starts with `prefix`, or null (a failure).
    const TraceLine* Next(const std::vector<TraceLine>& trace, std::size_t& from, std::string_view prefix)
    {
        for (; from < trace.size(); ++from)
            if (trace[from].Message.starts_with(prefix))
                return &trace[from++];
        ADD_FAILURE() << "no \"" << prefix << "\" in the rest of the trace";
        return nullptr;
    }

    TempFolder Folder{"overlay-playback"};
    std::string Output;
};

TEST_F(DemoOverlays, EveryOverlayCueOfTheFirstScenesActsAtItsTime)
{
    const auto trace = Play("--seconds 30 --autoplay --choices 0,0");
    std::size_t at = 0;
    struct Step
    {
        const char* Line;
        double AfterScene; // seconds after the scene's video started; < 0: not timed
    };
    const TraceLine* opened = Next(trace, at, "ResetCameraView: view recentred on heading 0");
    ASSERT_TRUE(opened) << Output;
    EXPECT_NEAR(opened->Time, 0.25 + Frame, 1.5 * Frame)
        << "the first recentring, 0.25 s after the scene opens";

    const struct Scene
    {
        const char* Name;
        std::vector<Step> Steps;
    } scenes[] = {
        {"Ch1_Intro",
         {{"EmojisHandler: emoji emoji_happy", 0.5},
          {"InfoPanelHandler: showing \"Máte našetrených 12 000 €. Kde budete bývať?\" with its emoji", 1.0},
          {"InfoPanelHandler: hiding", 4.0}}},
        {"Ch1_CityFlat",
         {{"FloorPlanViewHandler: showing the floor plans", 0.5},
          {"FloorPlanViewHandler: highlighting the first floor plan", 1.2},
          {"FloorPlanViewHandler: hiding the floor plans", 3.0}}},
        {"Ch1_Mortgage",
         {{"InfoPanelHandler: showing \"Hypotéka 180 000 € na 30 rokov.\"", 0.5},
          {"EmojisHandler: timed emoji emoji_money at +0", 2.0},
          {"EmojisHandler: timed emoji emoji_shock at +0.6", 2.0}}},
    };
    for (const Scene& scene : scenes)
    {
        ASSERT_TRUE(Next(trace, at, std::string("enter ") + scene.Name)) << Output;
        const TraceLine* playing = Next(trace, at, "play video");
        ASSERT_TRUE(playing);
        for (const Step& step : scene.Steps)
        {
            const TraceLine* line = Next(trace, at, step.Line);
            ASSERT_TRUE(line) << scene.Name;
            EXPECT_NEAR(line->Time - playing->Time, step.AfterScene, 1.5 * Frame)
                << scene.Name << ": " << step.Line;
        }
    }

    for (const TraceLine& line : trace)
        for (const char* wrong :
             {"skipped: the scene has no emoji overlay", "skipped: the scene has no info panel",
              "skipped: the scene has no floor plans", "no picture", "is not loaded", "was not preloaded",
              "is not in the catalog", "no clip"})
            EXPECT_EQ(line.Message.find(wrong), std::string::npos) << line.Message;
}

TEST_F(DemoOverlays, TheBackResetButtonRecentresTheVideoWhereThePlayerLooks)
{
    // Turned round to the button behind the player (0.5 m below the eyes, 2.6 m away) and
    // resting there: the dwell selects it, the countdown runs, the video is turned to 180.
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << R"([{"t": 0, "yaw": 180, "pitch": 10.9}])";
    const auto trace = Play("--seconds 10 --head-script " + look.string());
    std::size_t at = 0;
    ASSERT_TRUE(Next(trace, at, "ResetCameraView: view recentred on heading 180"))
        << "the scene-start recentring";
    const TraceLine* countdown = Next(trace, at, "ResetCameraView: view reset in 5");
    const TraceLine* recentred = Next(trace, at, "ResetCameraView: view recentred on heading 180");
    ASSERT_TRUE(countdown && recentred) << Output;
    EXPECT_NEAR(recentred->Time - countdown->Time, 5.0, 1.5 * Frame);
}

} // namespace

TEST_F(DemoOverlays, CaptionsOfTheFirstVoiceOverShowWhileItSpeaksOnlyWhenTurnedOn)
{
    const auto trace = Play("--renderer null --seconds 12 --captions on");
    std::size_t at = 0;
    ASSERT_TRUE(Next(trace, at, "enter Ch1_Intro")) << Output;
    const TraceLine* playing = Next(trace, at, "play video");
    ASSERT_TRUE(playing);
    // The scene's cue starts the voice-over 1.5 s in (its routine waits one frame); the
    // captions are the recipe's own Slovak text, a cue at a time, each hidden before the next.
    std::string spoken;
    double firstShown = -1.0, lastHidden = -1.0;
    bool showing = false;
    for (std::size_t i = at; i < trace.size(); ++i)
    {
        const std::string& message = trace[i].Message;
        if (message.starts_with("caption: "))
        {
            EXPECT_FALSE(showing) << "two cues at once: " << message;
            showing = true;
            spoken += (spoken.empty() ? "" : " ") + message.substr(9);
            if (firstShown < 0)
                firstShown = trace[i].Time;
        }
        else if (message == "caption hidden")
        {
            EXPECT_TRUE(showing);
            showing = false;
            lastHidden = trace[i].Time;
        }
    }
    EXPECT_EQ(spoken, "Vitajte. Máte prvú prácu, trochu úspor a veľký sen: vlastné bývanie.") << Output;
    EXPECT_NEAR(firstShown - playing->Time, 1.5 + Frame, 1.5 * Frame);
    EXPECT_FALSE(showing) << "the last cue is hidden when the clip ends";
    EXPECT_GT(lastHidden - firstShown, 3.0) << "the cues span the spoken line";

    for (const char* off : {"--captions off", ""})
    {
        const auto quiet = Play(std::string("--renderer null --seconds 12 ") + off);
        for (const TraceLine& line : quiet)
            EXPECT_FALSE(line.Message.starts_with("caption")) << off << ": " << line.Message;
    }
}
