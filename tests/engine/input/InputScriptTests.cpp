/*
 * Parses timed input events from JSON and plays them into an input state as the world steps, then
 * checks on which frame the game sees them. Most runs use 0.1 s frames, so an event at 0.3 belongs
 * to frame 3. Parse turns text into a script and Install ties that script to a world and its
 * clock; the lifecycle test instead calls Feed by hand with times of its own. The error tests hold
 * the parser to messages that give the source, the path of the bad value and the reason.
 */
#include "engine/core/World.h"
#include "engine/input/InputScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Engine;
using Input::InputScript;
using Input::InputScriptError;
using Input::InputState;
using Input::Key;

// Records, frame by frame, what the game would see of the script's input.
struct ScriptRun
{
    // The order of these members matters: the input is attached to the world, and the playback is
    // installed with both, so each needs the ones above it.
    Core::World World{Core::ClockMode::FixedStep, 0.1f};
    InputState& Input = InputState::Attach(World);
    InputScript::Playback Playback;

    explicit ScriptRun(std::string_view json, Input::ScriptClock clock = Input::ScriptClock::Unscaled)
        : Playback(InputScript::Install(World, Input, InputScript::Parse(json), clock))
    {
    }

    // The frame numbers (1-based) on which `probe` held true, over `frames` frames.
    template <class Probe> std::vector<int> FramesWhere(int frames, Probe probe)
    {
        // Numbers count from this call, not from the start of the world, so they match script
        // times only on a run that has not been stepped yet.
        std::vector<int> seen;
        for (int f = 1; f <= frames; ++f)
        {
            World.Step();
            // Asked after the step has finished. Edges are still visible then, because they last
            // until the next frame begins.
            if (probe(Input))
                seen.push_back(f);
        }
        return seen;
    }
};

TEST(InputScript, FeedsEventsOnTheFrameTheirTimeIsReached)
{
    ScriptRun run(R"([{"t": 0.3, "key": "X"}, {"t": 0.5, "key": "P", "action": "down"},
                      {"t": 0.7, "key": "P", "action": "up"}])");
    std::vector<int> xDown, xUp, pHeld;
    for (int f = 1; f <= 9; ++f)
    {
        run.World.Step();
        if (run.Input.GetKeyDown(Key::X))
            xDown.push_back(f);
        if (run.Input.GetKeyUp(Key::X))
            xUp.push_back(f);
        if (run.Input.GetKey(Key::P))
            pHeld.push_back(f);
    }
    EXPECT_EQ(xDown, std::vector<int>({3}));    // t = 0.3 is frame 3 at 0.1 s a frame
    EXPECT_EQ(xUp, std::vector<int>({4}));      // a press is released the next frame
    EXPECT_EQ(pHeld, std::vector<int>({5, 6})); // down at 0.5, up at 0.7
    EXPECT_TRUE(run.Playback.Script->Finished());
}

TEST(InputScript, AppEventsReachTheLifecycleHandlerOnTheirFrameAndNeverTheInput)
{
    InputState input;
    // The later event is written first. The handler must hear background (true) at 1 and
    // foreground (false) at 2, so the order comes from the times and not from the text.
    auto script = InputScript::Parse(R"([{"t": 2, "app": "foreground"}, {"t": 1, "app": "background"}])");
    std::vector<bool> seen;
    script.SetAppLifecycleHandler([&](bool background) { seen.push_back(background); });
    for (double t : {0.5, 1.0, 1.5, 2.0, 2.5})
    {
        input.BeginFrame();
        script.Feed(t, input);
        // The lifecycle events share the script with key events but must not show up as a key
        // press on the frames where they fire.
        EXPECT_FALSE(input.AnyKeyDown());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(script.Finished());

    // Without a handler they are passed over.
    auto unheard = InputScript::Parse(R"([{"t": 0, "app": "background"}])");
    // The event's time is already past at the first feed. It is consumed even though nobody
    // listens; otherwise the script would never count as finished.
    unheard.Feed(1.0, input);
    EXPECT_TRUE(unheard.Finished());
}

TEST(InputScript, TouchTapIsAPrimaryClickAtItsPosition)
{
    ScriptRun run(R"([{"t": 0.2, "touch": [320, 240]}])");
    EXPECT_EQ(run.FramesWhere(4, [](InputState& in) { return in.GetMouseButtonDown(0); }),
              std::vector<int>({2}));
    EXPECT_EQ(run.Input.PointerPosition(), glm::vec2(320, 240));

    // A fresh run is needed because the first one has already played its tap. The release follows
    // a frame after the press, as with a key that has no action.
    ScriptRun again(R"([{"t": 0.2, "touch": [320, 240]}])");
    EXPECT_EQ(again.FramesWhere(4, [](InputState& in) { return in.GetMouseButtonUp(0); }),
              std::vector<int>({3}));
}

TEST(InputScript, MouseClickAndDragDriveButtonsAndAxes)
{
    ScriptRun run(R"([{"t": 0.1, "mouse": 1, "action": "down", "pos": [100, 100]},
                      {"t": 0.2, "pointer": [120, 100]},
                      {"t": 0.3, "mouse": 1, "action": "up"},
                      {"t": 0.4, "mouse": 0, "action": "click", "pos": [5, 5]}])");
    run.World.Step();
    EXPECT_TRUE(run.Input.GetMouseButtonDown(1));
    run.World.Step();
    EXPECT_TRUE(run.Input.GetMouseButton(1));
    // The pointer went from x = 100 to 120, and the default scale of 0.1 turns 20 pixels into 2.
    EXPECT_FLOAT_EQ(run.Input.GetAxis("Mouse X"), 2.0f);
    run.World.Step();
    EXPECT_TRUE(run.Input.GetMouseButtonUp(1));
    // The button goes up without a new position, so there is no movement on this frame and the
    // axis falls back to 0.
    EXPECT_EQ(run.Input.GetAxis("Mouse X"), 0.0f);
    // A "click" is a press on its own frame and a release on the next, so the up edge needs one
    // more step below.
    run.World.Step();
    EXPECT_TRUE(run.Input.GetMouseButtonDown(0));
    EXPECT_EQ(run.Input.PointerPosition(), glm::vec2(5, 5));
    run.World.Step();
    EXPECT_TRUE(run.Input.GetMouseButtonUp(0));
}

TEST(InputScript, UnscaledClockRunsWhileTheGameIsPausedAndGameClockDoesNot)
{
    // The debug keys pause (time scale 0) and resume: a script must be able to resume.
    auto run = [](Input::ScriptClock clock)
    {
        ScriptRun r(R"([{"t": 0.3, "key": "O"}])", clock);
        // The scale is set after the install and before the first step, so the game clock stands
        // still for the whole run, while the unscaled one reaches 0.3 on frame 3.
        r.World.Clock().SetTimeScale(0.0f);
        return r.FramesWhere(6, [](InputState& in) { return in.GetKeyDown(Key::O); });
    };
    EXPECT_EQ(run(Input::ScriptClock::Unscaled), std::vector<int>({3}));
    EXPECT_EQ(run(Input::ScriptClock::Game), std::vector<int>{});
}

TEST(InputScript, TimesCountFromWhenTheScriptIsInstalled)
{
    Core::World world(Core::ClockMode::FixedStep, 0.1f);
    InputState& input = InputState::Attach(world);
    // One second passes first. If times counted from the start of the world, the event at 0.2
    // would already be overdue and fire on the very next step instead of the second one.
    world.StepFrames(10);
    // The returned playback is not kept, and the events still arrive, so the feeding does not
    // depend on the caller holding on to it.
    InputScript::Install(world, input, InputScript::Parse(R"([{"t": 0.2, "key": "A"}])"));
    world.Step();
    EXPECT_FALSE(input.GetKeyDown(Key::A));
    world.Step();
    EXPECT_TRUE(input.GetKeyDown(Key::A));
}

TEST(InputScript, EventsInAnyOrderAreSortedStably)
{
    InputScript script =
        InputScript::Parse(R"([{"t": 2, "key": "B"}, {"t": 1, "key": "A"}, {"t": 2, "key": "C"}])");
    // B and C share the time 2 and must keep their written order. An unstable sort could swap
    // them, and events meant for one frame would then be fed in the wrong sequence.
    ASSERT_EQ(script.Events().size(), 3u);
    EXPECT_EQ(script.Events()[0].KeyCode, Key::A);
    EXPECT_EQ(script.Events()[1].KeyCode, Key::B);
    EXPECT_EQ(script.Events()[2].KeyCode, Key::C);
}

TEST(InputScript, BadScriptsNameTheFileAndThePlace)
{
    struct Case
    {
        std::string Json;
        // The place of the bad value as a slash-separated path with list indices from 0: "/0/t" is
        // the time of the first event, and "/" stands for the document as a whole.
        std::string Path;
        std::string Message; // a part of the message
    };
    // A problem with one field is reported at that field, and a missing or conflicting field at
    // the event itself. The misspelt "acton" sits in the second event to show that the index
    // follows the event. The largest unsigned 64-bit number is there because it would wrap to -1
    // if it were narrowed before the range check.
    const std::vector<Case> cases{
        {"", "/", "not valid JSON"},
        {"[{\"t\": 1, \"key\": \"X\"", "/", "not valid JSON"},
        {"{\"t\": 1}", "/", "a list of events"},
        {"[3]", "/0", "must be an object"},
        {"[{\"key\": \"X\"}]", "/0", "missing \"t\""},
        {"[{\"t\": \"soon\", \"key\": \"X\"}]", "/0/t", "must be a number"},
        {"[{\"t\": -1, \"key\": \"X\"}]", "/0/t", "must not be negative"},
        {"[{\"t\": 1}]", "/0", "needs one of"},
        {"[{\"t\": 1, \"key\": \"X\", \"touch\": [1, 2]}]", "/0", "only one of"},
        {"[{\"t\": 1, \"key\": \"Banana\"}]", "/0/key", "unknown key \"Banana\""},
        {"[{\"t\": 1, \"key\": 5}]", "/0/key", "must be a key name"},
        {"[{\"t\": 1, \"key\": \"X\", \"action\": \"click\"}]", "/0/action", "unknown action \"click\""},
        {"[{\"t\": 1, \"key\": \"X\", \"action\": true}]", "/0/action", "must be one of"},
        {"[{\"t\": 1, \"mouse\": 3}]", "/0/mouse", "mouse button 0, 1 or 2"},
        {"[{\"t\": 1, \"mouse\": 0.5}]", "/0/mouse", "mouse button 0, 1 or 2"},
        {"[{\"t\": 1, \"mouse\": 0, \"pos\": [1]}]", "/0/pos", "two numbers"},
        {"[{\"t\": 1, \"mouse\": 0, \"action\": \"tap\"}]", "/0/action", "unknown action"},
        {"[{\"t\": 1, \"touch\": [1, \"a\"]}]", "/0/touch", "two numbers"},
        {"[{\"t\": 1, \"touch\": 5}]", "/0/touch", "two numbers"},
        {"[{\"t\": 1, \"touch\": [1, 2], \"pos\": [1, 2]}]", "/0/pos", "belongs to \"mouse\""},
        {"[{\"t\": 1, \"pointer\": [1, 2], \"action\": \"down\"}]", "/0/action", "no action"},
        {"[{\"t\": 1, \"app\": \"asleep\"}]", "/0/app", "\"background\" or \"foreground\""},
        {"[{\"t\": 1, \"app\": 1}]", "/0/app", "\"background\" or \"foreground\""},
        {"[{\"t\": 1, \"app\": \"background\", \"action\": \"down\"}]", "/0/action", "no action"},
        {"[{\"t\": 1, \"app\": \"background\", \"key\": \"X\"}]", "/0", "only one of"},
        {"[{\"t\": 1, \"key\": \"X\"}, {\"t\": 2, \"key\": \"X\", \"acton\": \"up\"}]", "/1/acton",
         "unknown field"},
        // Numbers beyond their field: past a double, past a week of script, past any screen
        // (a float would turn them into infinities), past a button index.
        {"[{\"t\": 1e400, \"key\": \"X\"}]", "/", "not valid JSON"},
        {"[{\"t\": 1, \"touch\": [-1e400, 0]}]", "/", "not valid JSON"},
        {"[{\"t\": 1e9, \"key\": \"X\"}]", "/0/t", "at most 604800 seconds"},
        {"[{\"t\": 1, \"touch\": [1e300, 0]}]", "/0/touch", "pixel positions"},
        {"[{\"t\": 1, \"mouse\": 0, \"pos\": [0, -1e39]}]", "/0/pos", "pixel positions"},
        {"[{\"t\": 1, \"mouse\": 18446744073709551615}]", "/0/mouse", "mouse button 0, 1 or 2"},
        {"[" + std::string(20, '[') + std::string(20, ']') + "]", "/", "nesting deeper than 8 levels"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Json);
        try
        {
            // The second argument only names the source for messages; the text being parsed is the
            // first, and no such file is read.
            InputScript::Parse(c.Json, "scripts/run.json");
            ADD_FAILURE() << "accepted";
        }
        catch (const InputScriptError& e)
        {
            EXPECT_EQ(e.Source(), "scripts/run.json");
            // An error about the whole document carries an empty path, while the message shows it
            // as "/", so the two are brought to one form before comparing.
            EXPECT_EQ(e.Path().empty() ? std::string("/") : e.Path(), c.Path);
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix, for example "scripts/run.json: /0/t: ".
            EXPECT_EQ(std::string(e.what()).rfind("scripts/run.json: " + c.Path + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(InputScript, LoadsFromAFileAndReportsAMissingOne)
{
    // The process id in the name keeps test processes running at the same time from writing to
    // each other's file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("sp-input-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "script.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded below.
    std::ofstream(path) << R"([{"t": 0.5, "key": "Escape"}])";
    InputScript script = InputScript::LoadFile(path);
    ASSERT_EQ(script.Events().size(), 1u);
    EXPECT_EQ(script.Events()[0].KeyCode, Key::Escape);
    EXPECT_DOUBLE_EQ(script.Events()[0].Time, 0.5);

    try
    {
        // The directory exists and the file does not, so the failure is about opening it. The
        // message must give the file name as well as the reason.
        InputScript::LoadFile(dir / "missing.json");
        ADD_FAILURE() << "a missing file loaded";
    }
    catch (const InputScriptError& e)
    {
        EXPECT_NE(std::string(e.what()).find("missing.json"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
