// The frame: clocks, the order of steps, completions from worker threads.
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Engine::Core;

namespace
{
// Stepper writes through this pointer without a null check, so the test sets it before the first
// step and clears it only after the last.
std::vector<std::string>* gOrder = nullptr;

class Stepper : public Component
{
public:
    void Start() override
    {
        gOrder->push_back("start");
        // The delay equals one fixed step of 0.1 s: set in the first frame, the call falls due in
        // the second, after that frame's update.
        Invoke("Call", 0.1f, [] { gOrder->push_back("delayed call"); });
        StartRoutine(Waiter());
    }
    void Update() override { gOrder->push_back("update"); }
    void LateUpdate() override { gOrder->push_back("late update"); }

private:
    // Suspends twice. Started in the first frame, it resumes in the second after the delayed call,
    // then waits once more and finishes behind the render step of that same frame.
    Routine Waiter()
    {
        co_await NextFrame();
        gOrder->push_back("routine");
        co_await WaitEndOfFrame();
        gOrder->push_back("end of frame");
    }
};

TEST(FrameLoop, StepsRunInTheirFixedOrder)
{
    std::vector<std::string> order;
    gOrder = &order;
    World world(ClockMode::FixedStep, 0.1f);
    // The hooks are added in an order unlike the expected one, which shows that the step given,
    // not the order of registration, decides when a hook runs.
    world.AddFrameHook(FrameStep::Render, [&] { order.push_back("render"); });
    world.AddFrameHook(FrameStep::Timelines, [&] { order.push_back("timelines"); });
    world.AddFrameHook(FrameStep::Tweens, [&] { order.push_back("tweens"); });
    world.AddFrameHook(FrameStep::PlatformEvents, [&] { order.push_back("platform"); });
    world.CreateScene("S").CreateObject("o").AddComponent<Stepper>();
    // The first frame uses up Start, which sets up the delayed call and the routine. Clearing the
    // trace afterwards leaves exactly one later frame to compare.
    world.Step();
    order.clear();
    // Posted between two frames, so it waits for the next one and runs there after the platform
    // events and before any update.
    world.Post([&] { order.push_back("completion"); });
    world.Step();
    EXPECT_EQ(order,
              (std::vector<std::string>{"platform", "completion", "update", "delayed call", "routine",
                                        "tweens", "timelines", "late update", "render", "end of frame"}));
    gOrder = nullptr;
}

TEST(FrameLoop, ClocksFollowTheTimeScale)
{
    // Game and Real are the seconds expected after ten frames of 0.1 s. With scale 0.5 game time
    // is 10 * 0.1 * 0.5 = 0.5, while real time stays at 1.0.
    struct Case
    {
        float Scale;
        double Game;
        double Real;
    };
    for (const Case& c :
         {Case{1.0f, 1.0, 1.0}, Case{0.5f, 0.5, 1.0}, Case{0.0f, 0.0, 1.0}, Case{2.0f, 2.0, 1.0}})
    {
        World world(ClockMode::FixedStep, 0.1f);
        world.Clock().SetTimeScale(c.Scale);
        world.StepFrames(10);
        EXPECT_NEAR(world.Clock().Time(), c.Game, 1e-6) << c.Scale;
        EXPECT_NEAR(world.Clock().UnscaledTime(), c.Real, 1e-6) << c.Scale;
        EXPECT_NEAR(world.Clock().DeltaTime(), 0.1f * c.Scale, 1e-6) << c.Scale;
        // Frames are counted even at scale 0, when game time stands still.
        EXPECT_EQ(world.Clock().FrameCount(), 10);
    }
    World world;
    // A scale of 0 is accepted above as a pause, and only a negative one is refused; a fixed step
    // must be greater than 0.
    EXPECT_THROW(world.Clock().SetTimeScale(-1.0f), ArgumentOutOfRangeException);
    EXPECT_THROW(world.SetFixedDelta(0.0f), ArgumentOutOfRangeException);
}

// A hold (the player's, while content loads) stops game time beside the time scale: a pause
// made during the hold outlasts it, and the scale in force before comes back with it.
TEST(FrameLoop, AHeldClockKeepsThePausesMadeMeanwhile)
{
    struct Case
    {
        const char* Name;
        float ScaleSetWhileHeld; // < 0: none set
        double GameAfterRelease; // game seconds 10 frames after the hold ends
    };
    for (const Case& c : {Case{"nothing paused", -1.0f, 1.0}, Case{"paused meanwhile", 0.0f, 0.0},
                          Case{"slowed meanwhile", 0.5f, 0.5}})
    {
        World world(ClockMode::FixedStep, 0.1f);
        world.Clock().SetHeld(true);
        world.StepFrames(10);
        EXPECT_NEAR(world.Clock().Time(), 0.0, 1e-6) << c.Name;
        EXPECT_NEAR(world.Clock().UnscaledTime(), 1.0, 1e-6) << c.Name;
        EXPECT_EQ(world.Clock().TimeScale(), 1.0f) << c.Name << ": the scale is not the hold's";
        // The marker -1 has to be skipped here, since SetTimeScale throws on a negative scale.
        if (c.ScaleSetWhileHeld >= 0.0f)
            world.Clock().SetTimeScale(c.ScaleSetWhileHeld);
        world.Clock().SetHeld(false);
        // Game time is still 0 at this point, so the total equals what these ten frames add: 10 *
        // 0.1 * 0.5 = 0.5 for the slowed case.
        world.StepFrames(10);
        EXPECT_NEAR(world.Clock().Time(), c.GameAfterRelease, 1e-6) << c.Name;
    }
}

TEST(FrameLoop, CompletionsFromWorkersRunOnTheMainThreadInPostingOrder)
{
    World world;
    std::vector<int> seen;
    std::thread::id mainThread = std::this_thread::get_id();
    // Touched only inside the posted callbacks, which run during Step on this thread, so neither
    // this flag nor the list needs a lock.
    bool allOnMain = true;
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                world.Post(
                    [&, i]
                    {
                        seen.push_back(i);
                        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                    });
        });
    // Joining first means all 100 callbacks are queued before the single step below, which must
    // then run every one of them.
    worker.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the next frame";
    world.Step();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_TRUE(allOnMain);
}

// The frame pacer's wait while content loads: it ends when a worker posts, or at the deadline.
TEST(FrameLoop, WaitingForPostedWorkEndsWithAPostOrAtTheDeadline)
{
    World world;
    // A deadline already passed turns the wait into a plain question: it returns at once and tells
    // whether posted work is pending.
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_FALSE(world.WaitForPosted(past)) << "nothing posted: the deadline ends the wait";

    std::thread worker([&] { world.Post([] {}); });
    // However long the worker takes to start, the post ends the wait (the deadline is far).
    EXPECT_TRUE(world.WaitForPosted(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    worker.join();
    EXPECT_TRUE(world.WaitForPosted(past)) << "work still waiting for its frame ends the wait at once";
    world.Step();
    EXPECT_FALSE(world.WaitForPosted(past)) << "the frame took it";
}

TEST(FrameLoop, AFailingHookIsLoggedAndTheFrameGoesOn)
{
    ScopedLogCapture log;
    World world;
    int renders = 0;
    // This hook throws in a step that comes before Render, so the render count proves that later
    // steps still run. It stays registered after failing: two frames give two log entries.
    world.AddFrameHook(FrameStep::Tweens, [] { throw InvalidOperationException("tween step"); });
    HookId render = world.AddFrameHook(FrameStep::Render, [&] { ++renders; });
    world.StepFrames(2);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(log.Count("Exception in frame hook: tween step", LogLevel::Error), 2u);
    world.RemoveFrameHook(render);
    world.Step();
    EXPECT_EQ(renders, 2);
}

TEST(FrameLoop, RealTimeModeMeasuresWallTimeAndCapsStalls)
{
    World world(ClockMode::RealTime);
    world.SetMaxDelta(0.05);
    world.Step(); // the first frame has no previous one: zero
    EXPECT_EQ(world.Clock().DeltaTime(), 0.0f);
    // Spins for 80 ms, longer than the cap of 50 ms, so the next delta must be the cap itself and
    // not the measured time.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    while (std::chrono::steady_clock::now() < until)
    {
    } // a stall longer than the cap, without sleeping
    world.Step();
    EXPECT_NEAR(world.Clock().UnscaledDeltaTime(), 0.05f, 1e-6);
}
} // namespace
