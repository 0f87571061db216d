/*
 * Checks the two head pose sources without a renderer. Scripted poses are parsed from JSON text or
 * a file, then read either with Sample at a chosen time or through Update followed by Pose. Broken
 * scripts must throw an error that names the source and the JSON path of the bad value. The mouse
 * look part feeds pointer deltas into one object, so its checks build on the yaw and pitch left by
 * the lines before them.
 */
#include "engine/core/Errors.h"
#include "engine/render/HeadPose.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using namespace Engine;

TEST(ScriptedHeadPose, InterpolatesLinearlyAndHoldsTheEnds)
{
    auto script = Render::ScriptedHeadPose::FromJson(
        R"([{"t":0,"yaw":0,"pitch":0},{"t":2,"yaw":90,"pitch":-20},{"t":3,"yaw":90,"pitch":10,"roll":5}])");
    // Times -1 and 10 lie outside the keys and must hold the first and last pose. At 2.5, half way
    // from t=2 to t=3, pitch goes from -20 to 10 and gives -5; roll, which counts as 0 where a key
    // leaves it out, gives 2.5.
    struct Case
    {
        double T;
        float Yaw, Pitch, Roll;
    };
    for (Case c : {Case{-1, 0, 0, 0}, Case{0, 0, 0, 0}, Case{1, 45, -10, 0}, Case{2, 90, -20, 0},
                   Case{2.5, 90, -5, 2.5f}, Case{10, 90, 10, 5}})
    {
        auto pose = script.Sample(c.T);
        EXPECT_NEAR(pose.Yaw, c.Yaw, 1e-4f) << c.T;
        EXPECT_NEAR(pose.Pitch, c.Pitch, 1e-4f) << c.T;
        EXPECT_NEAR(pose.Roll, c.Roll, 1e-4f) << c.T;
    }
    // The first argument is the script time itself: yaw 45 is the value at t=1, and adding the
    // 0.016 step would give 45.72.
    script.Update(1.0, 0.016f);
    EXPECT_NEAR(script.Pose().Yaw, 45.0f, 1e-4f);
}

TEST(ScriptedHeadPose, YawTakesTheShortWayRound)
{
    auto script =
        Render::ScriptedHeadPose::FromJson(R"([{"t":0,"yaw":170,"pitch":0},{"t":1,"yaw":-170,"pitch":0}])");
    // From 170 to -170 the short way is 20 degrees through 180, so a quarter of it gives 175. The
    // half way point may come out as 180 or -180, hence the abs.
    EXPECT_NEAR(std::abs(script.Sample(0.5).Yaw), 180.0f, 1e-3f);
    EXPECT_NEAR(script.Sample(0.25).Yaw, 175.0f, 1e-3f);
}

TEST(ScriptedHeadPose, BadScriptsAreClearErrors)
{
    struct Case
    {
        const char* Name;
        const char* Json;
        const char* Message;
    };
    const Case cases[] = {
        {"not json", "[{", "not valid JSON"},
        {"not an array", R"({"t":0})", "non-empty array"},
        {"empty", "[]", "non-empty array"},
        {"entry not an object", "[1]", "[0]: expected an object"},
        {"missing t", R"([{"yaw":0,"pitch":0}])", "missing \"t\""},
        {"missing pitch", R"([{"t":0,"yaw":0}])", "missing \"pitch\""},
        {"string yaw", R"([{"t":0,"yaw":"left","pitch":0}])", "\"yaw\" must be a number"},
        {"pitch past the pole", R"([{"t":0,"yaw":0,"pitch":120}])", "within -90..90"},
        {"time goes back", R"([{"t":1,"yaw":0,"pitch":0},{"t":0.5,"yaw":0,"pitch":0}])",
         "[1]: \"t\" must be later"},
        {"same time twice", R"([{"t":1,"yaw":0,"pitch":0},{"t":1,"yaw":5,"pitch":0}])", "must be later"},
        // Numbers beyond their field, each named by its place in the file.
        {"past a double", R"([{"t":0,"yaw":1e400,"pitch":0}])", "look.json: $: not valid JSON"},
        {"past a float", R"([{"t":0,"yaw":1e300,"pitch":0}])", "look.json: $[0].yaw: \"yaw\" must be within"},
        {"roll past a float", R"([{"t":0,"yaw":0,"pitch":0,"roll":-4e38}])",
         "$[0].roll: \"roll\" must be within"},
        {"time past a week", R"([{"t":1e12,"yaw":0,"pitch":0}])", "$[0].t: \"t\" must be within"},
        {"pitch located", R"([{"t":0,"yaw":0,"pitch":0},{"t":1,"yaw":0,"pitch":91}])",
         "look.json: $[1].pitch:"},
        {"nested", "[[[[[[[[[[]]]]]]]]]]", "look.json: $: nesting deeper than 8 levels"},
    };
    for (const auto& c : cases)
    {
        try
        {
            Render::ScriptedHeadPose::FromJson(c.Json, "look.json");
            ADD_FAILURE() << c.Name << ": accepted";
        }
        catch (const Render::HeadScriptError& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
            // Searching backwards from position 0 can only match at the start, so this tests that
            // the path begins with $.
            EXPECT_EQ(e.JsonPath.rfind("$", 0), 0u) << c.Name;
            EXPECT_NE(std::string(e.what()).find("look.json"), std::string::npos) << c.Name;
        }
    }
    EXPECT_THROW(Render::ScriptedHeadPose::FromFile("/no/such/head.json"), Core::ArgumentException);
}

TEST(ScriptedHeadPose, ReadsAFile)
{
    auto path = std::filesystem::temp_directory_path() / ("head-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << R"([{"t":0,"yaw":10,"pitch":5}])";
    EXPECT_NEAR(Render::ScriptedHeadPose::FromFile(path).Pose().Yaw, 10.0f, 1e-5f);
    std::filesystem::remove(path);
}

TEST(MouseLookHeadPose, DragTurnsTheViewAndPitchStopsShortOfThePoles)
{
    // Half a degree per pointer unit: 20 across gives yaw 10, and 10 down gives pitch 5.
    Render::MouseLookHeadPose look(0.5f);
    look.AddPointerDelta(20, 10); // right and down
    EXPECT_NEAR(look.Pose().Yaw, 10.0f, 1e-5f);
    EXPECT_NEAR(look.Pose().Pitch, 5.0f, 1e-5f);
    look.AddPointerDelta(0, 10000);
    EXPECT_NEAR(look.Pose().Pitch, 89.0f, 1e-5f);
    // 700 * 0.5 adds 350 to the yaw of 10, a full 360 that must be brought back into range.
    look.AddPointerDelta(700, 0); // yaw wraps
    EXPECT_LE(std::abs(look.Pose().Yaw), 180.0f);
    const auto before = look.Pose();
    // A NaN added to the yaw would stay in every later sum, so the pose must not take it in.
    look.AddPointerDelta(std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_EQ(look.Pose(), before);
}

} // namespace
