// Routines: coroutines resumed by the frame loop, owned by their component.
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Engine::Core;

namespace
{
struct Trace
{
    std::vector<std::string> Events;
};

// The coroutine bodies are members so they can call Mark and StopRoutine on the component that
// owns them. Out must point at a Trace before a body that marks is started, since Mark writes
// through it.
class Runner : public Component
{
public:
    Trace* Out = nullptr;

    void Mark(const std::string& what)
    {
        // The frame count is read at the moment of the call, so a body that runs inside
        // StartRoutine before the first step is stamped "@0".
        Out->Events.push_back(what + "@" + std::to_string(World().Clock().FrameCount()));
    }

    Routine WaitGame(float seconds)
    {
        Mark("begin");
        co_await WaitSeconds(seconds);
        Mark("end");
    }
    Routine WaitReal(float seconds)
    {
        co_await WaitRealSeconds(seconds);
        Mark("end");
    }
    Routine Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            co_await NextFrame();
            Mark("frame");
        }
    }
    Routine EndOfFrame()
    {
        co_await WaitEndOfFrame();
        Mark("eof");
    }
    // Takes a pointer and not a value because the condition is read again on later frames. The
    // flag must therefore outlive the routine.
    Routine Until(const bool* flag)
    {
        co_await WaitUntil([flag] { return *flag; });
        Mark("until");
    }
    Routine Inner(float seconds)
    {
        Mark("inner-begin");
        co_await WaitSeconds(seconds);
        Mark("inner-end");
    }
    // At 0.1 s a frame the inner 0.2 s wait ends on frame 2. The outer body goes on in that same
    // frame, and its own NextFrame then puts "outer-end" on frame 3.
    Routine Outer()
    {
        Mark("outer-begin");
        co_await Inner(0.2f);
        Mark("outer-after");
        co_await NextFrame();
        Mark("outer-end");
    }
    Routine Throws()
    {
        co_await NextFrame();
        throw InvalidOperationException("inside routine");
    }
    // Stopping does not unwind the body: it runs on to its next co_await, so "after-stop" is
    // recorded, and it is not resumed from there, so "never" is not.
    Routine StopsItself()
    {
        co_await NextFrame();
        StopRoutine("self");
        Mark("after-stop");
        co_await NextFrame();
        Mark("never");
    }
};

struct Fixture
{
    explicit Fixture(float dt = 0.1f) : World(ClockMode::FixedStep, dt)
    {
        // World is declared before the other members, so it is already built when the body asks it
        // for a scene, an object and the component.
        Comp = &World.CreateScene("S").CreateObject("o").AddComponent<Runner>();
        Comp->Out = &Out;
    }
    Engine::Core::World World;
    Runner* Comp;
    Trace Out;
};

struct WaitCase
{
    const char* Name;
    float Dt;
    float Seconds;
    long long ExpectedEndFrame; // started before frame 1
};

TEST(Routines, GameSecondWaitsEndOnTheRightFrame)
{
    const std::vector<WaitCase> cases = {
        {"one second at 0.1", 0.1f, 1.0f, 10},        {"a second at 60 fps", 1.0f / 60.0f, 1.0f, 60},
        {"between frames rounds up", 0.1f, 0.25f, 3}, {"zero waits a frame", 0.1f, 0.0f, 1},
        {"negative waits a frame", 0.1f, -1.0f, 1},
    };
    for (const WaitCase& c : cases)
    {
        Fixture f(c.Dt);
        f.Comp->StartRoutine("w", f.Comp->WaitGame(c.Seconds));
        ASSERT_EQ(f.Out.Events.size(), 1u) << c.Name << ": runs at once up to its first wait";
        EXPECT_EQ(f.Out.Events[0], "begin@0");
        // Half a second more than the wait leaves room to notice a late or a second end. The max
        // keeps a negative wait from shortening the run: -1 still gives 0.5 s, which is five
        // frames at 0.1.
        f.World.StepSeconds(std::max(c.Seconds, 0.0f) + 0.5);
        ASSERT_EQ(f.Out.Events.size(), 2u) << c.Name;
        EXPECT_EQ(f.Out.Events[1], "end@" + std::to_string(c.ExpectedEndFrame)) << c.Name;
    }
}

TEST(Routines, GameWaitsHoldAtTimeScaleZeroAndRealWaitsDoNot)
{
    Fixture f(0.1f);
    f.World.Clock().SetTimeScale(0.0f);
    f.Comp->StartRoutine("game", f.Comp->WaitGame(0.5f));
    f.Comp->StartRoutine("real", f.Comp->WaitReal(0.5f));
    f.World.StepFrames(10);
    // Ten frozen frames are 1 s of real time, so the real wait of 0.5 s ends on frame 5 while the
    // game wait has not advanced at all.
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"begin@0", "end@5"}));
    f.World.Clock().SetTimeScale(1.0f);
    f.World.StepFrames(5);
    // The game wait needs its full 0.5 s after the scale returns: five frames on top of the ten
    // frozen ones gives frame 15.
    EXPECT_EQ(f.Out.Events.back(), "end@15");
}

TEST(Routines, FrameEndOfFrameAndConditionWaits)
{
    Fixture f;
    bool flag = false;
    f.Comp->StartRoutine(f.Comp->Frames(3));
    f.Comp->StartRoutine(f.Comp->EndOfFrame());
    f.Comp->StartRoutine(f.Comp->Until(&flag));
    f.World.StepFrames(2);
    // Set between frames 2 and 3, so the condition is first found true on frame 3. There "frame"
    // comes before "until", the order in which the two routines were started.
    flag = true;
    f.World.StepFrames(2);
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"frame@1", "eof@1", "frame@2", "frame@3", "until@3"}));
}

TEST(Routines, AnAwaitedRoutineRunsToItsEndFirst)
{
    Fixture f;
    f.Comp->StartRoutine("outer", f.Comp->Outer());
    f.World.StepFrames(5);
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"outer-begin@0", "inner-begin@0", "inner-end@2",
                                                      "outer-after@2", "outer-end@3"}));
}

TEST(Routines, StopByNameAndDestroyingTheOwnerEndThem)
{
    Fixture f;
    f.Comp->StartRoutine("a", f.Comp->WaitGame(0.3f));
    f.Comp->StartRoutine("b", f.Comp->WaitGame(0.3f));
    EXPECT_TRUE(f.Comp->IsRoutineRunning("a"));
    f.Comp->StopRoutine("a");
    EXPECT_FALSE(f.Comp->IsRoutineRunning("a"));
    f.World.StepFrames(5);
    // Both routines marked their begin before "a" was stopped, so two begins remain but only the
    // end of "b", 0.3 s or three frames later.
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"begin@0", "begin@0", "end@3"}));

    f.Comp->StartRoutine("c", f.Comp->WaitGame(0.3f));
    // Routine "c" has begun on frame 5 and would end on frame 8, inside the next five steps, if
    // destroying its owner did not drop it.
    Scene::Destroy(f.Comp->Object());
    f.World.StepFrames(5);
    EXPECT_EQ(f.World.Routines().Count(), 0u);
    EXPECT_EQ(f.Out.Events.size(), 4u); // began, never ended
}

TEST(Routines, DeactivatingTheObjectStopsThem)
{
    Fixture f;
    f.Comp->StartRoutine("a", f.Comp->Frames(10));
    f.World.StepFrames(2);
    f.Comp->Object().SetActive(false);
    f.World.StepFrames(5);
    // The routine asked for ten frames; the two marks are those made before the object was
    // switched off.
    EXPECT_EQ(f.Out.Events.size(), 2u);
    EXPECT_EQ(f.World.Routines().Count(), 0u);
}

TEST(Routines, AnErrorEndsOnlyThatRoutine)
{
    ScopedLogCapture log;
    Fixture f;
    f.Comp->StartRoutine("bad", f.Comp->Throws());
    // Started after the failing routine and still waiting when that one throws on frame 1, so its
    // "frame@2" shows that the frame loop carried on.
    f.Comp->StartRoutine("good", f.Comp->Frames(2));
    f.World.StepFrames(3);
    EXPECT_TRUE(log.Contains("Exception in routine bad: inside routine", LogLevel::Error));
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"frame@1", "frame@2"}));
}

TEST(Routines, ARoutineCanStopItselfSafely)
{
    Fixture f;
    f.Comp->StartRoutine("self", f.Comp->StopsItself());
    f.World.StepFrames(4);
    EXPECT_EQ(f.Out.Events, (std::vector<std::string>{"after-stop@1"}));
    // A stopped routine must also leave the world's list, not merely stay suspended in it.
    EXPECT_EQ(f.World.Routines().Count(), 0u);
}
} // namespace
