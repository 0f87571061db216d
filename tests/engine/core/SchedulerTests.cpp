// Delayed and repeating calls on game time, stepped with fixed frames.
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Engine::Core;

namespace
{
// Has no behaviour of its own; it exists to own delayed calls, which are scheduled, cancelled and
// dropped per component.
class Probe : public Component
{
};

// Runs a World at a fixed step and records the game time of every call.
struct Fixture
{
    // Owner is made from World in the initializer list, which works because World is declared
    // first. Swapping the two members would use the world before it is built.
    explicit Fixture(float dt)
        : World(ClockMode::FixedStep, dt),
          Owner(World.CreateScene("S").CreateObject("o").AddComponent<Probe>())
    {
    }
    Engine::Core::World World;
    Probe& Owner;
    std::vector<double> Times;
    void Record() { Times.push_back(World.Clock().Time()); }
};

struct OnceCase
{
    const char* Name;
    float Dt;
    float Delay;
    double ExpectedTime; // game time of the frame the call runs in
};

class OnceTiming : public ::testing::TestWithParam<OnceCase>
{
};

TEST_P(OnceTiming, RunsOnTheFirstFrameAtOrPastItsMoment)
{
    const OnceCase& c = GetParam();
    Fixture f(c.Dt);
    // Starting one frame in keeps the clock away from zero, so a delay wrongly measured from the
    // start of the world would come out a frame short in the exact-multiple case.
    f.World.Step(); // scheduled at t = dt, as a component's Start would
    double scheduledAt = f.World.Clock().Time();
    f.Owner.Invoke("Call", c.Delay, [&] { f.Record(); });
    // Runs a full second past the delay, so a call that wrongly repeated would make the count
    // differ from 1. The max treats a negative delay as zero, as the scheduler is expected to.
    f.World.StepSeconds(std::max(c.Delay, 0.0f) + 1.0);
    ASSERT_EQ(f.Times.size(), 1u);
    // The difference is what counts: a 0.25 s delay at 0.1 s a frame misses the frame at 0.2 and
    // runs at 0.3. The small tolerance absorbs the rounding of summed steps, such as thirty
    // sixtieths making 0.5.
    EXPECT_NEAR(f.Times[0] - scheduledAt, c.ExpectedTime, 1e-4) << c.Name;
}

// The suffixes are built from the index because GoogleTest accepts only letters, digits and
// underscores there, and the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(Scheduler, OnceTiming,
                         ::testing::Values(OnceCase{"exact multiple of the step", 0.1f, 0.3f, 0.3},
                                           OnceCase{"between two frames", 0.1f, 0.25f, 0.3},
                                           OnceCase{"zero delay runs next frame", 0.1f, 0.0f, 0.1},
                                           OnceCase{"negative delay runs next frame", 0.1f, -2.0f, 0.1},
                                           OnceCase{"sixtieths add up to half a second", 1.0f / 60.0f, 0.5f,
                                                    0.5},
                                           OnceCase{"longer than a frame", 0.5f, 0.1f, 0.5}),
                         [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(Scheduler, RepeatingCallFirstAfterItsDelayThenEveryInterval)
{
    struct Case
    {
        float Dt;
        float First;
        float Interval;
        std::vector<double> Expected;
    };
    // In the last row the first call is due at 0 but can only run at 0.05. The next is due at 1.0
    // and not 1.05, so the interval counts from the due time and lateness does not build up.
    const std::vector<Case> cases = {
        {0.1f, 0.3f, 1.0f, {0.3, 1.3, 2.3, 3.3}},
        {1.0f / 60.0f, 0.3f, 1.0f, {0.3, 1.3, 2.3, 3.3}},
        {0.05f, 0.0f, 1.0f, {0.05, 1.0, 2.0, 3.0}}, // first call next frame, then on the original rhythm
    };
    for (const Case& c : cases)
    {
        Fixture f(c.Dt);
        f.Owner.InvokeRepeating("Tick", c.First, c.Interval, [&] { f.Record(); });
        // Long enough for the fourth call, at 3.3 at the latest, and too short for a fifth, at 4.0
        // at the earliest.
        f.World.StepSeconds(3.35);
        ASSERT_EQ(f.Times.size(), c.Expected.size()) << "dt " << c.Dt;
        for (size_t i = 0; i < c.Expected.size(); ++i)
            EXPECT_NEAR(f.Times[i], c.Expected[i], c.Dt * 1.01) << "dt " << c.Dt << " call " << i;
        // Never early.
        for (size_t i = 0; i < c.Expected.size(); ++i)
            EXPECT_GE(f.Times[i] + 1e-4, c.Expected[i]);
    }
}

TEST(Scheduler, RepeatingCallRefusesANonPositiveInterval)
{
    Fixture f(0.1f);
    // The first delay of 0 is not what is refused, since a zero first delay is accepted above; the
    // interval alone is at fault.
    EXPECT_THROW(f.Owner.InvokeRepeating("Tick", 0.0f, 0.0f, [] {}), ArgumentOutOfRangeException);
    EXPECT_THROW(f.Owner.InvokeRepeating("Tick", 0.0f, -1.0f, [] {}), ArgumentOutOfRangeException);
}

TEST(Scheduler, CancelByNameLeavesOtherNamesAndOwners)
{
    Fixture f(0.1f);
    // A second component on another object, using the same call name, shows that names are kept
    // per owner.
    Probe& other = f.World.Scenes()[0]->CreateObject("p").AddComponent<Probe>();
    int a = 0, b = 0, c = 0;
    f.Owner.Invoke("A", 0.5f, [&] { ++a; });
    f.Owner.Invoke("A", 0.7f, [&] { ++a; });
    f.Owner.Invoke("B", 0.5f, [&] { ++b; });
    other.Invoke("A", 0.5f, [&] { ++c; });
    EXPECT_TRUE(f.Owner.IsInvoking("A"));
    // One cancel removes both pending "A" calls of this owner, the one due at 0.5 and the one at
    // 0.7, which is why the counter stays at 0.
    f.Owner.CancelInvoke("A");
    EXPECT_FALSE(f.Owner.IsInvoking("A"));
    EXPECT_TRUE(f.Owner.IsInvoking("B"));
    EXPECT_TRUE(other.IsInvoking("A"));
    f.World.StepSeconds(1.0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    // Without a name the question covers every call of the owner. "B" was a single call and has
    // run, so nothing is left.
    EXPECT_FALSE(f.Owner.IsInvoking());
}

TEST(Scheduler, DestroyingTheOwnerCancelsItsCalls)
{
    Fixture f(0.1f);
    int calls = 0;
    f.Owner.InvokeRepeating("Tick", 0.1f, 0.1f, [&] { ++calls; });
    f.World.StepSeconds(0.35);
    // Taken just before the owner goes, so the test depends only on no further calls being made
    // and not on how many there were.
    int before = calls;
    Scene::Destroy(f.Owner.Object());
    f.World.StepSeconds(1.0);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(f.World.Scheduler().PendingCount(), 0u);
}

TEST(Scheduler, TimeScaleZeroHoldsGameTimeCalls)
{
    Fixture f(0.1f);
    int calls = 0;
    f.Owner.Invoke("Later", 0.2f, [&] { ++calls; });
    f.World.Clock().SetTimeScale(0.0f);
    f.World.StepFrames(50);
    EXPECT_EQ(calls, 0);
    f.World.Clock().SetTimeScale(1.0f);
    // The call still needs its whole 0.2 s, two frames at 0.1, so the fifty frozen frames have not
    // counted towards it. The third frame is slack.
    f.World.StepFrames(3);
    EXPECT_EQ(calls, 1);
}

TEST(Scheduler, ACallScheduledByACallWaitsForTheNextFrame)
{
    Fixture f(0.1f);
    std::vector<long long> frames;
    f.Owner.Invoke("First", 0.1f,
                   [&]
                   {
                       frames.push_back(f.World.Clock().FrameCount());
                       // Zero delay is the hardest case: if it ran in the frame that scheduled it,
                       // a call that reschedules itself this way could keep one frame from ending.
                       f.Owner.Invoke("Second", 0.0f,
                                      [&] { frames.push_back(f.World.Clock().FrameCount()); });
                   });
    f.World.StepFrames(4);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], frames[0] + 1);
}

TEST(Scheduler, ARepeatingCallCanCancelItselfOrBeRescheduledWhileItRuns)
{
    Fixture f(0.1f);
    int selfCancelling = 0, rescheduled = 0;
    f.Owner.InvokeRepeating("Once", 0.1f, 0.1f,
                            [&]
                            {
                                ++selfCancelling;
                                f.Owner.CancelInvoke("Once");
                            });
    f.Owner.InvokeRepeating("Again", 0.1f, 0.1f,
                            [&]
                            {
                                // Only the first run swaps the schedule. The replacement bumps the
                                // same counter, so a value of 2 before its first delay is over
                                // would mean that the cancelled schedule was still running.
                                if (++rescheduled == 1)
                                {
                                    f.Owner.CancelInvoke("Again");
                                    f.Owner.InvokeRepeating("Again", 0.5f, 0.1f, [&] { ++rescheduled; });
                                }
                            });
    f.World.StepSeconds(0.45); // up to t = 0.5; the new schedule is due at 0.1 + 0.5
    EXPECT_EQ(selfCancelling, 1);
    EXPECT_EQ(rescheduled, 1) << "the new schedule waits its own first delay";
    // One more frame reaches t = 0.6, the first moment of the replacement schedule: 0.1 when it
    // was made plus its delay of 0.5.
    f.World.StepSeconds(0.1);
    EXPECT_EQ(rescheduled, 2);
    EXPECT_FALSE(f.Owner.IsInvoking("Once"));
}

TEST(Scheduler, AnErrorInOneCallIsLoggedAndTheOthersRun)
{
    ScopedLogCapture log;
    Fixture f(0.1f);
    int after = 0;
    f.Owner.Invoke("Bad", 0.1f, [] { throw InvalidOperationException("boom"); });
    // Due on the same frame as the throwing call and scheduled after it, so it runs only if the
    // exception is caught around the single call.
    f.Owner.Invoke("Good", 0.1f, [&] { ++after; });
    f.World.StepFrames(2);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(log.Contains("Exception in delayed call Bad: boom", LogLevel::Error));
}

TEST(Scheduler, InvokeByNameCallsTheRegisteredOperation)
{
    // Covered with the registry in RegistryTests; here only the unregistered case.
    ScopedLogCapture log;
    Fixture f(0.1f);
    // This overload takes no callable, only the name of an operation. An unknown one is reported
    // through the log and does not throw out of the step, and it is reported once.
    f.Owner.Invoke("Missing", 0.1f);
    f.World.StepFrames(2);
    ASSERT_EQ(log.Lines(LogLevel::Error).size(), 1u);
    EXPECT_NE(log.Lines(LogLevel::Error)[0].find("Unknown operation Missing"), std::string::npos);
}
} // namespace
