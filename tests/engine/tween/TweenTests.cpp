/*
 * Exercises single tweens and the manager that owns them: timing against the frame grid,
 * interpolated values, control through handles and ids, recycling, and errors. The usual path is
 * that a tween is made with a getter and a setter, the fixed-step world is stepped, and a Probe or
 * a local variable shows what was written and when. Handles may outlive their tween, so many
 * checks use one after its tween has ended. Callbacks capture locals by reference, which therefore
 * have to live as long as the world is stepped.
 */
#include "TweenTestSupport.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Engine::Tween
{
namespace
{
using Testing::Probe;
using Testing::TweenWorld;

// Slack in seconds for clock times, well below the shortest step used here (1/240 s, about
// 0.0042), so an event that is one frame off still fails.
constexpr double Tolerance = 1e-4;

// ---- Timing ------------------------------------------------------------------------------

TEST(TweenTiming, CompletesAtDelayPlusDurationWhateverTheFrameRate)
{
    struct Case
    {
        float Dt;
        float Duration;
        float Delay;
    };
    const Case cases[] = {
        {0.05f, 1.0f, 0.0f},        {1.0f / 60.0f, 0.5f, 0.25f}, {0.1f, 0.3f, 0.0f},
        {1.0f / 30.0f, 2.0f, 1.0f}, {0.05f, 0.0f, 0.0f},         {1.0f / 60.0f, 0.33f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("dt " + std::to_string(c.Dt) + " duration " + std::to_string(c.Duration) + " delay " +
                     std::to_string(c.Delay));
        TweenWorld w(c.Dt);
        Probe probe;
        double completedAt = -1.0;
        w.Tweens()
            .To<float>(probe.Get(), probe.Set(), 10.0f, c.Duration)
            .SetDelay(c.Delay)
            .OnComplete([&] { completedAt = w.Time(); });
        ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
        // The first frame at or past the end (a zero-length tween ends in the first frame).
        const double end = std::max<double>(c.Delay + c.Duration, c.Dt);
        // The last case by hand: 2.33 s at 60 frames per second is 139.8 frames, so the tween ends
        // in frame 140, at 2.3333 s. Taking off 1e-3 keeps an exact multiple from being pushed
        // into the next frame by rounding noise.
        const double expected = std::ceil(end / c.Dt - 1e-3) * c.Dt;
        EXPECT_NEAR(completedAt, expected, Tolerance);
        // Compared exactly: the last write must be the end value itself, even when the frame
        // overshoots the end.
        EXPECT_EQ(probe.Value, 10.0f);
    }
}

TEST(TweenTiming, ATweenMadeDuringAFrameCountsFromThatMoment)
{
    // Made by a delayed call at 1.0 s, it ends at 1.5 s, in the same frame as a call due then.
    TweenWorld w(0.05f);
    Core::Lifetime owner;
    Probe probe;
    double completedAt = -1.0;
    double callAt = -1.0;
    w.World->Scheduler().Schedule(owner, "make", 1.0f,
                                  [&]
                                  {
                                      w.Tweens()
                                          .To<float>(probe.Get(), probe.Set(), 1.0f, 0.5f)
                                          .SetEase(Ease::Linear)
                                          .OnComplete([&] { completedAt = w.Time(); });
                                  });
    // Scheduled from time 0, so it marks the true 1.5 s frame against which the tween made later
    // is measured.
    w.World->Scheduler().Schedule(owner, "due", 1.5f, [&] { callAt = w.Time(); });
    w.StepSeconds(1.0);
    EXPECT_EQ(probe.Value, 0.0f) << "no time has passed for the new tween yet";
    w.StepSeconds(0.25);
    // 0.25 of 0.5 s has passed on a linear tween.
    EXPECT_NEAR(probe.Value, 0.5f, 1e-4f);
    ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
    EXPECT_NEAR(completedAt, 1.5, Tolerance);
    EXPECT_NEAR(completedAt, callAt, Tolerance);
}

TEST(TweenTiming, RealTimeTweensRunWhileTheGameIsPausedAndGameTimeOnesWait)
{
    TweenWorld w(1.0f / 60.0f);
    Probe game;
    Probe real;
    double gameDone = -1.0;
    double realDone = -1.0;
    w.Tweens()
        .To<float>(game.Get(), game.Set(), 1.0f, 1.0f)
        .OnComplete([&] { gameDone = w.World->Clock().UnscaledTime(); });
    w.Tweens()
        .To<float>(real.Get(), real.Set(), 1.0f, 1.0f)
        .SetUpdate(true)
        .OnComplete([&] { realDone = w.World->Clock().UnscaledTime(); });
    // Stops game time before the first step, so the game-time tween does not advance at all until
    // the scale is restored.
    w.World->Clock().SetTimeScale(0.0f);
    // 90 frames are 1.5 s of unscaled time, enough for the real-time tween to end at 1.0.
    w.World->StepFrames(90);
    EXPECT_NEAR(realDone, 1.0, Tolerance);
    EXPECT_EQ(real.Value, 1.0f);
    EXPECT_LT(gameDone, 0.0);
    EXPECT_EQ(game.Value, 0.0f);
    // The waiting game-time tween still counts as playing: a stopped clock is not the same as
    // Pause.
    EXPECT_EQ(w.Tweens().PlayingCount(), 1);

    w.World->Clock().SetTimeScale(1.0f);
    ASSERT_TRUE(w.StepUntil([&] { return gameDone >= 0.0; }));
    // 1.5 s of standing still plus its own full second.
    EXPECT_NEAR(gameDone, 2.5, Tolerance);
    EXPECT_EQ(game.Value, 1.0f);
}

TEST(TweenTiming, SwitchingToRealTimeAfterCreationTakesEffect)
{
    TweenWorld w;
    Probe probe;
    TweenHandle tween = w.Tweens().To<float>(probe.Get(), probe.Set(), 1.0f, 0.5f);
    w.World->Clock().SetTimeScale(0.0f);
    w.World->StepFrames(10);
    EXPECT_EQ(probe.Value, 0.0f);
    tween.SetUpdate(true);
    // 30 frames at the default 1/60 s are just the 0.5 s duration, so the tween has to advance
    // from the first frame after the switch.
    w.World->StepFrames(30);
    EXPECT_EQ(probe.Value, 1.0f);
}

TEST(TweenTiming, StartFiresWhenTheDelayHasRunOut)
{
    struct Case
    {
        float Delay;
        double ExpectedStart; // the tween is made by a delayed call at 1.0 s
    };
    // A negative delay counts as none, and with no delay the start comes in the same frame as the
    // creation, at 1.0 s.
    const Case cases[] = {{1.0f, 2.0}, {0.25f, 1.25}, {0.0f, 1.0}, {-0.5f, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("delay " + std::to_string(c.Delay));
        TweenWorld w(0.05f);
        Core::Lifetime owner;
        Probe probe;
        double startedAt = -1.0;
        bool startedAtCreation = false;
        w.World->Scheduler().Schedule(owner, "make", 1.0f,
                                      [&]
                                      {
                                          w.Tweens()
                                              .To<float>(probe.Get(), probe.Set(), 1.0f, 0.5f)
                                              .SetDelay(c.Delay)
                                              .OnStart([&] { startedAt = w.Time(); });
                                          // Read right after the call chain, still inside the
                                          // scheduled call. It shows that OnStart is held back
                                          // until the tween is first updated and does not fire
                                          // while the chain is still being set up.
                                          startedAtCreation = startedAt >= 0.0;
                                      });
        ASSERT_TRUE(w.StepUntil([&] { return startedAt >= 0.0; }));
        EXPECT_FALSE(startedAtCreation);
        EXPECT_NEAR(startedAt, c.ExpectedStart, Tolerance);
    }
}

TEST(TweenTiming, DelayedTweenLeavesTheTargetAloneUntilItStarts)
{
    TweenWorld w(0.05f);
    Probe probe;
    probe.Value = 3.0f;
    w.Tweens().To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetDelay(2.0f);
    w.StepSeconds(1.9);
    // Writes is checked and not Value, since writing the same 3.0 again would go unnoticed.
    EXPECT_EQ(probe.Writes, 0);
    // The start value is read when the delay ends, so a change made meanwhile is respected.
    probe.Value = 5.0f;
    // Two separate steps: the first reaches the end of the delay at 2.0 s, the second plays the
    // full duration.
    w.StepSeconds(0.1);
    w.StepSeconds(1.0);
    EXPECT_EQ(probe.Value, 1.0f);
}

TEST(TweenTiming, LoopsAndYoyoKeepExactTiming)
{
    struct Case
    {
        int Loops;
        LoopType Type;
        float Duration;
        float Dt;
        double ExpectedEnd;
        float ExpectedValue;
    };
    // The expected end is loops times duration. The value is 1 for restart loops and for an odd
    // number of yoyo loops, and 0 for an even number, where the last loop runs back.
    const Case cases[] = {
        {3, LoopType::Restart, 0.5f, 0.05f, 1.5, 1.0f}, {2, LoopType::Yoyo, 0.5f, 1.0f / 60.0f, 1.0, 0.0f},
        {3, LoopType::Yoyo, 0.3f, 0.1f, 0.9, 1.0f},     {4, LoopType::Restart, 0.7f, 1.0f / 30.0f, 2.8, 1.0f},
        {5, LoopType::Yoyo, 0.25f, 0.04f, 1.25, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Loops) + " loops of " + std::to_string(c.Duration) + " at dt " +
                     std::to_string(c.Dt));
        TweenWorld w(c.Dt);
        Probe probe;
        int steps = 0;
        double completedAt = -1.0;
        TweenHandle tween = w.Tweens()
                                .To<float>(probe.Get(), probe.Set(), 1.0f, c.Duration)
                                .SetEase(Ease::Linear)
                                .SetLoops(c.Loops, c.Type)
                                .OnStepComplete([&] { ++steps; })
                                .OnComplete([&] { completedAt = w.Time(); });
        // Duration covers the loops together, not a single one.
        EXPECT_NEAR(tween.Duration(), c.Duration * c.Loops, 1e-5);
        ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
        // Five loops of 0.25 s at a step of 0.04 end at 1.25 s, which is 31.25 frames, so
        // completion is seen in frame 32, at 1.28 s.
        const double expected = std::ceil(c.ExpectedEnd / c.Dt - 1e-3) * c.Dt;
        EXPECT_NEAR(completedAt, expected, Tolerance);
        EXPECT_EQ(probe.Value, c.ExpectedValue);
        // The step callback fires for the last loop as well, next to OnComplete.
        EXPECT_EQ(steps, c.Loops);
    }
}

TEST(TweenTiming, InfiniteLoopsDoNotDriftOverManyLoops)
{
    TweenWorld w(1.0f / 60.0f);
    Probe restart;
    Probe yoyo;
    TweenHandle a =
        w.Tweens().To<float>(restart.Get(), restart.Set(), 1.0f, 0.5f).SetEase(Ease::Linear).SetLoops(-1);
    w.Tweens()
        .To<float>(yoyo.Get(), yoyo.Set(), 1.0f, 0.5f)
        .SetEase(Ease::Linear)
        .SetLoops(-1, LoopType::Yoyo);
    // 100.25 s over loops of 0.5 s is 200.5 loops: 200 are done and the next is half way. That one
    // has an even number of loops before it, so the yoyo tween is moving forward and also stands
    // at 0.5.
    w.World->StepFrames(60 * 100 + 15); // 100.25 s
    EXPECT_NEAR(restart.Value, 0.5f, 1e-3f);
    EXPECT_NEAR(yoyo.Value, 0.5f, 1e-3f);
    EXPECT_EQ(a.CompletedLoops(), 200);
    // Passing false asks for the time within the current loop, 0.25 s here, and not the total.
    EXPECT_NEAR(a.Elapsed(false), 0.25f, 1e-3f);
    // An endless tween reports infinity, so callers must not do sums with its Duration unchecked.
    EXPECT_TRUE(std::isinf(a.Duration()));
    a.Complete(); // no end to go to
    EXPECT_TRUE(a.IsPlaying());
}

TEST(TweenTiming, YoyoComesBackAlongTheSameCurve)
{
    TweenWorld w(0.05f);
    Probe probe;
    w.Tweens()
        .To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)
        .SetEase(Ease::InQuad)
        .SetLoops(2, LoopType::Yoyo);
    w.StepSeconds(0.5);
    const float forward = probe.Value;
    w.StepSeconds(1.0); // 1.5 s: half way back
    // The way back reads the curve at the mirrored time: half way back is time 0.5, where InQuad
    // gives 0.25. Easing the return afresh would give 1 - 0.25 = 0.75.
    EXPECT_NEAR(probe.Value, forward, 1e-4f);
    EXPECT_NEAR(forward, 0.25f, 1e-4f);
}

// ---- Values ------------------------------------------------------------------------------

TEST(TweenValues, IntCounterVisitsWholeNumbersAndEndsExactly)
{
    // Checks both curves because their speeds differ. Over 20 numbers in 60 frames, linear moves a
    // third of a number per frame, and the default curve, OutQuad, at most two thirds at its
    // start, so neither can jump over a number.
    for (Ease ease : {Ease::Default, Ease::Linear})
    {
        TweenWorld w(1.0f / 60.0f);
        int counter = 60;
        // Filled from OnUpdate, which runs after the setter, so it holds what a player would have
        // seen in each frame.
        std::vector<int> shown;
        int atComplete = 0;
        w.Tweens()
            .To<int>([&] { return counter; }, [&](int v) { counter = v; }, 80, 1.0f)
            .SetEase(ease)
            .OnUpdate([&] { shown.push_back(counter); })
            .OnComplete([&] { atComplete = counter; });
        w.StepSeconds(1.5);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), 80);
        EXPECT_EQ(atComplete, 80);
        EXPECT_EQ(counter, 80);
        std::set<int> distinct(shown.begin(), shown.end());
        for (int n = 61; n <= 80; ++n)
            EXPECT_EQ(distinct.count(n), 1u) << n << " is shown on the way";
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_GE(shown[i], shown[i - 1]);
    }
}

TEST(TweenValues, IntCounterDownwardsAndNegative)
{
    TweenWorld w(0.1f);
    int counter = 5;
    w.Tweens().To<int>([&] { return counter; }, [&](int v) { counter = v; }, -5, 1.0f).SetEase(Ease::Linear);
    w.StepSeconds(0.5);
    // Half way from 5 to -5; the range crosses zero, where rounding by truncation would behave
    // differently on each side.
    EXPECT_EQ(counter, 0);
    w.StepSeconds(0.5);
    EXPECT_EQ(counter, -5);
}

TEST(TweenValues, VectorsAndColoursInterpolateEveryChannel)
{
    TweenWorld w(0.1f);
    glm::vec3 v3(0.0f);
    glm::vec2 v2(1.0f, 2.0f);
    // Black is opaque, so its alpha falls from 1 to 0 and is expected at 0.5 half way.
    Core::Color color = Core::Color::Black();
    auto& tweens = w.Tweens();
    tweens.To<glm::vec3>([&] { return v3; }, [&](glm::vec3 v) { v3 = v; }, glm::vec3(1, -2, 4), 1.0f)
        .SetEase(Ease::Linear);
    tweens.To<glm::vec2>([&] { return v2; }, [&](glm::vec2 v) { v2 = v; }, glm::vec2(3, 0), 1.0f)
        .SetEase(Ease::Linear);
    tweens
        .To<Core::Color>([&] { return color; }, [&](Core::Color c) { color = c; }, Core::Color{1, 0.5f, 0, 0},
                         1.0f)
        .SetEase(Ease::Linear);
    w.StepSeconds(0.5);
    EXPECT_NEAR(v3.x, 0.5f, 1e-5f);
    EXPECT_NEAR(v3.y, -1.0f, 1e-5f);
    EXPECT_NEAR(v3.z, 2.0f, 1e-5f);
    EXPECT_NEAR(v2.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v2.y, 1.0f, 1e-5f);
    EXPECT_NEAR(color.R, 0.5f, 1e-5f);
    EXPECT_NEAR(color.G, 0.25f, 1e-5f);
    EXPECT_NEAR(color.A, 0.5f, 1e-5f);
    // Goes one frame past the end so that the last write has been made and can be compared
    // exactly.
    w.StepSeconds(0.6);
    EXPECT_EQ(v3, glm::vec3(1, -2, 4));
    EXPECT_EQ(color, (Core::Color{1, 0.5f, 0, 0}));
}

TEST(TweenValues, AlphaTweenKeepsTheColourAnotherTweenChanges)
{
    TweenWorld w(0.1f);
    Core::Color color{1, 1, 1, 0};
    auto get = [&] { return color; };
    auto set = [&](Core::Color c) { color = c; };
    // The alpha tween reads the whole colour and writes it back with a new alpha, so it shares the
    // value with the colour tween made next; tweens run in the order they were made.
    w.Tweens().ToAlpha({}, get, set, 1.0f, 1.0f).SetEase(Ease::Linear);
    w.Tweens().To<Core::Color>(get, set, Core::Color{1, 0, 0, 0}, 1.0f).SetEase(Ease::Linear);
    w.StepSeconds(1.0);
    // The colour tween runs after the alpha one and writes its own alpha; the next frame's
    // alpha step keeps its red, green and blue.
    EXPECT_EQ(color.G, 0.0f);
    // A zero duration ends in the next step, leaving a single alpha write to look at.
    w.Tweens().ToAlpha({}, get, set, 0.25f, 0.0f);
    w.World->Step();
    EXPECT_EQ(color, (Core::Color{1, 0, 0, 0.25f}));
}

TEST(TweenValues, FromJumpsToTheGivenValueAndPlaysBack)
{
    TweenWorld w(0.1f);
    Probe probe;
    probe.Value = 1.0f;
    // From swaps the ends: the value given, 0, becomes the start and the value read from the
    // probe, 1, the end.
    w.Tweens().To<float>(probe.Get(), probe.Set(), 0.0f, 1.0f).SetEase(Ease::Linear).From();
    // The jump happens inside the call, before a step, so no frame shows the old value.
    EXPECT_EQ(probe.Value, 0.0f);
    w.StepSeconds(0.5);
    EXPECT_NEAR(probe.Value, 0.5f, 1e-5f);
    w.StepSeconds(0.5);
    EXPECT_EQ(probe.Value, 1.0f);
}

TEST(TweenValues, RelativeEndIsAnOffsetFromTheStart)
{
    TweenWorld w(0.1f);
    Probe probe;
    probe.Value = 2.0f;
    w.Tweens().To<float>(probe.Get(), probe.Set(), 3.0f, 0.5f).SetRelative();
    w.StepSeconds(0.6);
    // The given 3 is added to the start value 2.
    EXPECT_EQ(probe.Value, 5.0f);
}

TEST(TweenValues, PunchSwingsAroundTheStartAndReturnsExactly)
{
    struct Case
    {
        float Duration;
        int Vibrato;
        float Elasticity;
    };
    // The last two cases stretch the shape: few swings with half elasticity, then a vibrato of 0,
    // which must still give one full swing.
    const Case cases[] = {
        {0.5f, 10, 1.0f}, {0.3f, 10, 1.0f}, {0.25f, 10, 0.0f}, {1.0f, 4, 0.5f}, {0.1f, 0, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("duration " + std::to_string(c.Duration) + " vibrato " + std::to_string(c.Vibrato) +
                     " elasticity " + std::to_string(c.Elasticity));
        // A fine step, so that a frame lands close to the peak of each swing.
        TweenWorld w(1.0f / 240.0f);
        glm::vec3 scale(1.0f);
        float highest = 1.0f;
        float lowest = 1.0f;
        double completedAt = -1.0;
        w.Tweens()
            .Punch<glm::vec3>(
                {}, [&] { return scale; },
                [&](glm::vec3 v)
                {
                    scale = v;
                    highest = std::max(highest, v.x);
                    lowest = std::min(lowest, v.x);
                },
                glm::vec3(0.05f), c.Duration, c.Vibrato, c.Elasticity)
            .OnComplete([&] { completedAt = w.Time(); });
        ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
        EXPECT_EQ(scale, glm::vec3(1.0f));
        // Allows one frame on top, since a duration such as 0.3 s may not fall on a frame of 1/240
        // s.
        EXPECT_NEAR(completedAt, c.Duration, 1.0 / 240.0 + Tolerance);
        // Loose below the peak, because no frame need hit it exactly; the next line is strict
        // above it, as the punch must not overshoot.
        EXPECT_NEAR(highest, 1.05f, 2e-3f) << "the first swing reaches start + punch";
        EXPECT_LE(highest, 1.05f + 1e-5f);
        // A backward swing is asked for only when there is room for one: 10 * 0.3 = 3 is checked,
        // while a vibrato of 0 gives 0 and is left out.
        if (c.Elasticity == 0.0f)
        {
            EXPECT_GE(lowest, 1.0f - 1e-5f) << "no backward swing without elasticity";
        }
        else if (c.Vibrato * c.Duration >= 3.0f)
        {
            EXPECT_LT(lowest, 1.0f) << "the second swing goes the other way";
        }
    }
}

TEST(TweenValues, TransformShortcuts)
{
    TweenWorld w(0.1f);
    Core::Scene& scene = w.World->CreateScene("s");
    Core::GameObject& go = scene.CreateObject("thing");
    Core::Transform& t = go.Transform();
    // Chosen so that plain interpolation from 350 to 10 would pass through 180, while the short
    // way passes through 0.
    t.SetLocalEulerAngles({0.0f, 350.0f, 0.0f});
    auto& tweens = w.Tweens();
    tweens.LocalMove(t, {1, 2, 3}, 0.5f);
    tweens.Scale(t, 2.0f, 0.5f);
    // A value the yaw check cannot accept, so the test fails if the frame at 0.5 s is never seen.
    float yawMid = -1.0f;
    tweens.LocalRotate(t, {0.0f, 10.0f, 0.0f}, 1.0f)
        .SetEase(Ease::Linear)
        .OnUpdate(
            [&]
            {
                // Picks the frame at 0.5 s with a margin, as the clock need not hit the number
                // exactly.
                if (std::abs(w.Time() - 0.5) < 1e-4)
                    yawMid = t.LocalEulerAngles().y;
            });
    w.StepSeconds(1.0);
    EXPECT_NEAR(glm::length(t.LocalPosition() - glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
    EXPECT_EQ(t.LocalScale(), glm::vec3(2.0f));
    EXPECT_NEAR(yawMid, 0.0f, 1e-2f) << "350 to 10 goes the short way, through 0";
    EXPECT_NEAR(t.LocalEulerAngles().y, 10.0f, 1e-3f);

    tweens.PunchLocalPosition(t, {0, 0, -15}, 0.3f);
    // The punch lasts 0.3 s, so this stops while it is still swinging; the further 0.2 s carries
    // it past its end.
    w.StepSeconds(0.15);
    EXPECT_NE(t.LocalPosition(), glm::vec3(1, 2, 3));
    w.StepSeconds(0.2);
    EXPECT_NEAR(glm::length(t.LocalPosition() - glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
}

TEST(TweenValues, MaterialPropertiesAndTheirWeakHold)
{
    TweenWorld w(0.1f);
    auto material = std::make_shared<Core::Material>("Video");
    material->SetFloat("_Fade", 1.0f);
    auto& tweens = w.Tweens();
    tweens.FadeMaterialFloat(material, "_Fade", 0.0f, 1.0f).SetEase(Ease::InSine);
    tweens.MaterialColor(material, "_Color", Core::Color{0, 0, 1, 1}, 0.5f);
    tweens.MaterialAlpha(material, "_Tint", 0.5f, 0.5f);
    w.StepSeconds(0.5);
    // Half way through InSine the eased part is 1 - cos(pi / 4), about 0.293, so the fade from 1
    // to 0 stands near 0.707.
    EXPECT_NEAR(material->GetFloat("_Fade"), 1.0f - (1.0f - std::cos(0.25f * 3.14159265f)), 1e-4f);
    EXPECT_EQ(material->GetColor("_Color"), (Core::Color{0, 0, 1, 1}));
    // The test sets no _Tint itself; it is read as white, and the alpha tween keeps that red,
    // green and blue.
    EXPECT_EQ(material->GetColor("_Tint"), (Core::Color{1, 1, 1, 0.5f}));
    // The tween does not keep the material alive.
    std::weak_ptr<Core::Material> weak = material;
    // The _Fade tween still has half of its second to go, so it is the one left to notice that the
    // material is gone.
    material.reset();
    EXPECT_TRUE(weak.expired());
    w.StepSeconds(1.0);
    EXPECT_EQ(tweens.ActiveCount(), 0);
}

TEST(TweenValues, TwoTweensOnOneValueTheLaterWins)
{
    TweenWorld w(0.1f);
    Probe probe;
    w.Tweens().To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetEase(Ease::Linear);
    // The older tween stands at 0.5 and has half a second left, so both run side by side and end
    // in the same frame.
    w.StepSeconds(0.5);
    w.Tweens().To<float>(probe.Get(), probe.Set(), 0.0f, 0.5f).SetEase(Ease::Linear);
    w.StepSeconds(0.2);
    // The newer tween starts from what the older one wrote in the frame it started (0.6).
    EXPECT_NEAR(probe.Value, 0.6f * (1.0f - 0.4f), 1e-4f);
    w.StepSeconds(0.5);
    // At 1.0 s both write their end values, 1 and then 0, and the later write stays.
    EXPECT_EQ(probe.Value, 0.0f);
}

// ---- Control -----------------------------------------------------------------------------

TEST(TweenControl, KillByIdFiresKillAndCompletesOnlyWhenAsked)
{
    struct Case
    {
        bool Complete;
        bool ExpectCompleteCallback;
        bool ExpectEndValue;
    };
    const Case cases[] = {{false, false, false}, {true, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Complete ? "with completion" : "without completion");
        TweenWorld w(0.05f);
        Probe probe;
        Probe other;
        int kills = 0;
        int completes = 0;
        auto& tweens = w.Tweens();
        tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)
            .SetId("Timer")
            .OnKill([&] { ++kills; })
            .OnComplete([&] { ++completes; });
        // Shares the id but is still waiting out its delay. Kill must reach it as well, so the
        // count is 2; it has no OnComplete, so at most one completion is counted.
        tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 2.0f)
            .SetId("Timer")
            .SetDelay(5.0f)
            .OnKill([&] { ++kills; });
        // Begins with the same letters as the id being killed, which shows that ids are compared
        // whole and not by prefix.
        TweenHandle survivor = tweens.To<float>(other.Get(), other.Set(), 1.0f, 1.0f).SetId("TimerHide");
        w.StepSeconds(0.5);
        EXPECT_TRUE(tweens.IsTweening("Timer"));
        EXPECT_EQ(tweens.Kill("Timer", c.Complete), 2);
        EXPECT_EQ(kills, 2);
        EXPECT_EQ(completes, c.ExpectCompleteCallback ? 1 : 0);
        if (c.ExpectEndValue)
        {
            EXPECT_EQ(probe.Value, 1.0f);
        }
        else
        {
            EXPECT_LT(probe.Value, 1.0f);
        }
        EXPECT_FALSE(tweens.IsTweening("Timer"));
        EXPECT_TRUE(survivor.IsPlaying());
        // Kept to show that no write follows the kill, whichever value the probe stopped at.
        const float frozen = probe.Value;
        w.StepSeconds(1.0);
        EXPECT_EQ(probe.Value, frozen);
        EXPECT_EQ(kills, 2);
    }
}

TEST(TweenControl, IntAndStringIdsAreDistinct)
{
    TweenWorld w;
    Probe probe;
    auto& tweens = w.Tweens();
    // The number 7 and the text "7" are separate ids: killing one leaves the other running.
    tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetId(7);
    tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetId("7");
    tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetId("");
    EXPECT_TRUE(tweens.IsTweening(7));
    EXPECT_EQ(tweens.Kill(7), 1);
    EXPECT_TRUE(tweens.IsTweening("7"));
    EXPECT_EQ(tweens.Kill(""), 1) << "an empty id is an id";
    EXPECT_EQ(tweens.Kill("missing"), 0);
    EXPECT_EQ(tweens.ActiveCount(), 1);
}

TEST(TweenControl, KillOnNormalEndAndOnExplicitKill)
{
    TweenWorld w(0.1f);
    Probe probe;
    int kills = 0;
    int completes = 0;
    TweenHandle a = w.Tweens()
                        .To<float>(probe.Get(), probe.Set(), 1.0f, 0.3f)
                        .OnKill([&] { ++kills; })
                        .OnComplete([&] { ++completes; });
    w.StepSeconds(0.3);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(kills, 1) << "auto-kill at the end fires the kill callback";
    EXPECT_FALSE(a.IsActive());
    a.Kill(); // a stale handle is ignored
    EXPECT_EQ(kills, 1);

    TweenHandle b = w.Tweens().To<float>(probe.Get(), probe.Set(), 0.0f, 1.0f).OnKill([&] { ++kills; });
    b.Kill();
    EXPECT_EQ(kills, 2);
    // The second kill asks for completion on a handle whose tween is gone; nothing is completed
    // and no callback fires again.
    b.Kill(true);
    EXPECT_EQ(kills, 2);
}

TEST(TweenControl, PausePlayRestartRewind)
{
    TweenWorld w(0.1f);
    Probe probe;
    int starts = 0;
    double completedAt = -1.0;
    // Prepared paused and kept after it ends, so it can be played again.
    TweenHandle tween = w.Tweens()
                            .To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)
                            .SetEase(Ease::Linear)
                            .SetAutoKill(false)
                            .OnStart([&] { ++starts; })
                            .OnComplete([&] { completedAt = w.Time(); });
    tween.Pause();
    w.StepSeconds(1.0);
    // A tween paused before its first step neither reads as started nor writes.
    EXPECT_EQ(probe.Writes, 0);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(tween.IsPlaying());

    // Restart also sets a paused tween playing.
    tween.Restart(); // at 1.0 s
    w.StepSeconds(0.5);
    EXPECT_NEAR(probe.Value, 0.5f, 1e-4f);
    tween.Pause();
    w.StepSeconds(1.0);
    EXPECT_NEAR(probe.Value, 0.5f, 1e-4f);
    // The second spent paused is not counted in Elapsed.
    EXPECT_NEAR(tween.Elapsed(), 0.5f, 1e-4f);
    tween.Play(); // at 2.5 s
    ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
    // Half of the tween was left when it resumed at 2.5 s.
    EXPECT_NEAR(completedAt, 3.0, Tolerance);
    EXPECT_TRUE(tween.IsActive());
    EXPECT_TRUE(tween.IsComplete());
    // Resuming after a pause is not a new start, so OnStart has fired once.
    EXPECT_EQ(starts, 1);

    // Rewind writes the start value at once and leaves the tween paused; it moves again only after
    // Play.
    tween.Rewind();
    EXPECT_EQ(probe.Value, 0.0f);
    EXPECT_FALSE(tween.IsPlaying());
    w.StepSeconds(0.5);
    EXPECT_EQ(probe.Value, 0.0f);
    tween.Play();
    w.StepSeconds(0.3);
    EXPECT_NEAR(probe.Value, 0.3f, 1e-4f);
    EXPECT_EQ(starts, 2) << "start fires again after a rewind";
}

TEST(TweenControl, CompleteAndGoto)
{
    TweenWorld w(0.1f);
    Probe probe;
    int completes = 0;
    TweenHandle tween = w.Tweens()
                            .To<float>(probe.Get(), probe.Set(), 2.0f, 1.0f)
                            .SetEase(Ease::Linear)
                            .SetDelay(3.0f)
                            .OnComplete([&] { ++completes; });
    // Goto measures from the end of the delay, so the 3 s are skipped: a quarter of the way to 2
    // is 0.5. It writes at once and leaves the tween paused.
    tween.Goto(0.25f);
    EXPECT_NEAR(probe.Value, 0.5f, 1e-5f);
    EXPECT_FALSE(tween.IsPlaying());
    // Complete works on a paused tween too, and since auto-kill is on the handle is dead
    // afterwards.
    tween.Complete();
    EXPECT_EQ(probe.Value, 2.0f);
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(tween.IsActive());
}

TEST(TweenControl, TargetDestroyedMidTweenStopsQuietly)
{
    // A bare component that serves both as the tween's target and as the owner whose end stops it.
    struct Holder : Core::Component
    {
        float Alpha = 0.0f;
    };
    TweenWorld w(0.05f);
    Core::Scene& scene = w.World->CreateScene("s");
    Core::GameObject& go = scene.CreateObject("image");
    Holder& holder = go.AddComponent<Holder>();
    int writesAfterDeath = 0;
    bool dead = false;
    int kills = 0;
    int completes = 0;
    Core::ScopedLogCapture log;
    // The lambdas use a plain pointer, which is valid only while the component lives; passing
    // holder as the first argument of To is what keeps them from being called later.
    Holder* raw = &holder;
    TweenHandle tween = w.Tweens()
                            .To<float>(
                                holder, [raw] { return raw->Alpha; },
                                [&, raw](float a)
                                {
                                    if (dead)
                                        ++writesAfterDeath;
                                    else
                                        raw->Alpha = a;
                                },
                                1.0f, 1.0f)
                            .OnKill([&] { ++kills; })
                            .OnComplete([&] { ++completes; });
    w.StepSeconds(0.5);
    Core::Scene::Destroy(go);
    // The component lives through this step, so a write made in it is legitimate; dead is set only
    // afterwards.
    w.World->Step(); // destroyed at the end of this frame
    dead = true;
    w.StepSeconds(1.0);
    EXPECT_EQ(writesAfterDeath, 0);
    EXPECT_EQ(completes, 0);
    // The loss of the target ends the tween with its kill callback but without OnComplete.
    EXPECT_EQ(kills, 1);
    EXPECT_FALSE(tween.IsActive());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(TweenControl, TargetGoneBeforeTheDelayEndsNeverReadsIt)
{
    TweenWorld w(0.1f);
    auto life = std::make_unique<Core::Lifetime>();
    // Counts calls of the getter; the start value is read when the delay ends, which the target
    // does not live to see.
    int reads = 0;
    w.Tweens()
        .To<float>(
            *life, [&] { return static_cast<float>(++reads); }, [](float) {}, 1.0f, 1.0f)
        .SetDelay(1.0f);
    w.StepSeconds(0.5);
    // Ends the lifetime at 0.5 s, half way through the delay.
    life.reset();
    w.StepSeconds(2.0);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(w.Tweens().ActiveCount(), 0);
}

TEST(TweenControl, CallbacksMayKillCreateAndThrow)
{
    TweenWorld w(0.1f);
    Core::ScopedLogCapture log;
    Probe a;
    Probe b;
    Probe c;
    auto& tweens = w.Tweens();
    // Empty at first and filled in below. The first tween's callback holds it by reference, so it
    // sees the real handle once stepping begins.
    TweenHandle second;
    int chained = 0;
    // The first kills the second from its update, then throws; the third chains a new tween.
    tweens.To<float>(a.Get(), a.Set(), 1.0f, 1.0f)
        .OnUpdate(
            [&]
            {
                second.Kill();
                // Throws in the frames from 0.5 s on, so the error is raised repeatedly while the
                // tween still has to reach its end.
                if (w.Time() > 0.45)
                    throw std::runtime_error("boom");
            });
    // Made after the tween that kills it, so in the first frame it is already dead when its turn
    // comes and writes nothing.
    second = tweens.To<float>(b.Get(), b.Set(), 1.0f, 1.0f);
    // Its OnComplete makes a new tween while the manager is updating. The first leg ends at 0.2 s
    // and the chained one at 0.4 s, back at 0.
    tweens.To<float>(c.Get(), c.Set(), 1.0f, 0.2f)
        .OnComplete([&] { tweens.To<float>(c.Get(), c.Set(), 0.0f, 0.2f).OnComplete([&] { ++chained; }); });
    w.StepSeconds(1.0);
    EXPECT_EQ(b.Writes, 0);
    EXPECT_EQ(a.Value, 1.0f) << "an error in a callback does not stop the tween";
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(c.Value, 0.0f);
    EXPECT_TRUE(log.Contains("Exception in tween callback: boom", Core::LogLevel::Error));
}

TEST(TweenControl, ACallbackMayReplaceItselfAndKillItsOwnTween)
{
    TweenWorld w(0.1f);
    Probe probe;
    int first = 0;
    int second = 0;
    TweenHandle tween;
    tween = w.Tweens()
                .To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)
                .OnUpdate(
                    [&]
                    {
                        ++first;
                        // Replaces the callback that is running at this moment. The old one must
                        // be able to finish, and the new one takes over from the next frame.
                        tween.OnUpdate(
                            [&]
                            {
                                ++second;
                                if (second == 2)
                                    tween.Kill();
                            });
                    });
    w.StepSeconds(1.0);
    EXPECT_EQ(first, 1);
    // Frame 1 runs the first callback, frames 2 and 3 the second, which then kills the tween; the
    // frames that remain call neither.
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(tween.IsActive());
}

TEST(TweenControl, ClearDropsEverythingWithoutCallbacks)
{
    TweenWorld w;
    Probe probe;
    int callbacks = 0;
    auto& tweens = w.Tweens();
    for (int i = 0; i < 5; ++i)
        tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)
            .OnKill([&] { ++callbacks; })
            .OnComplete([&] { ++callbacks; });
    SequenceHandle s = tweens.Sequence().Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f));
    // One step, so that Clear meets tweens that have started.
    w.World->Step();
    tweens.Clear();
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(tweens.ActiveCount(), 0);
    // Clear empties the pool too, unlike a kill, which leaves the object for reuse.
    EXPECT_EQ(tweens.PooledCount(), 0);
    EXPECT_FALSE(s.IsActive());
    // 100 frames are about 1.67 s, longer than the 1 s tweens, so a survivor would have completed
    // and been counted.
    w.World->StepFrames(100);
    EXPECT_EQ(callbacks, 0);
}

TEST(TweenControl, KillAllAndCounts)
{
    TweenWorld w;
    Probe probe;
    auto& tweens = w.Tweens();
    tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
    // A paused tween is active but not playing, which separates the two counts.
    tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).Pause();
    EXPECT_EQ(tweens.ActiveCount(), 2);
    EXPECT_EQ(tweens.PlayingCount(), 1);
    // KillAll includes the paused tween.
    EXPECT_EQ(tweens.KillAll(true), 2);
    EXPECT_EQ(probe.Value, 1.0f);
    EXPECT_EQ(tweens.ActiveCount(), 0);
}

// ---- Recycling ---------------------------------------------------------------------------

TEST(TweenPool, RecycledObjectsAreReusedAndOldHandlesStayDead)
{
    TweenWorld w(0.1f);
    Probe first;
    Probe second;
    auto& tweens = w.Tweens();
    TweenHandle old = tweens.To<float>(first.Get(), first.Set(), 1.0f, 0.2f);
    w.StepSeconds(0.3);
    EXPECT_FALSE(old.IsActive());
    // The finished tween's object is back in the pool, waiting for the next one.
    EXPECT_EQ(tweens.PooledCount(), 1);

    TweenHandle fresh = tweens.To<float>(second.Get(), second.Set(), 1.0f, 1.0f);
    EXPECT_EQ(tweens.PooledCount(), 0) << "the pooled object was reused";
    old.Kill();
    old.Pause();
    // The calls on a stale handle can still be chained and do nothing. Had the callback been
    // attached to the recycled object, it would fail the test when fresh completes.
    old.SetEase(Ease::InExpo).OnComplete([] { FAIL() << "a stale handle reached a recycled tween"; });
    EXPECT_TRUE(fresh.IsPlaying());
    // Both handles have referred to the same pooled object, yet they must not compare equal.
    EXPECT_FALSE(old == fresh);
    w.StepSeconds(1.1);
    EXPECT_EQ(second.Value, 1.0f);
}

TEST(TweenPool, ClearCachedTweensFreesThePoolOnly)
{
    TweenWorld w(0.1f);
    Probe probe;
    auto& tweens = w.Tweens();
    std::vector<TweenHandle> done;
    for (int i = 0; i < 10; ++i)
        done.push_back(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 0.1f));
    SequenceHandle s = tweens.Sequence().Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 0.1f));
    TweenHandle running = tweens.To<float>(probe.Get(), probe.Set(), 2.0f, 5.0f);
    w.StepSeconds(0.2);
    // Ten tweens, the sequence and its child; the 5 s tween is still running.
    EXPECT_EQ(tweens.PooledCount(), 12);
    tweens.ClearCachedTweens();
    EXPECT_EQ(tweens.PooledCount(), 0);
    EXPECT_TRUE(running.IsPlaying());
    for (auto& h : done)
        EXPECT_FALSE(h.IsActive());
    EXPECT_FALSE(s.IsActive());
    // Slots freed by the clear are reused by new tweens without confusing old handles.
    TweenHandle next = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
    EXPECT_TRUE(next.IsActive());
    // The new tween may sit in a slot one of these handles once named, so they are checked again.
    for (auto& h : done)
        EXPECT_FALSE(h.IsActive());
}

TEST(TweenPool, WorldTeardownWithRunningTweensIsClean)
{
    // Declared outside the block so that it outlives the world, whose tweens hold a pointer to it.
    Probe probe;
    int kills = 0;
    {
        TweenWorld w;
        w.Tweens().To<float>(probe.Get(), probe.Set(), 1.0f, 10.0f).OnKill([&] { ++kills; });
        w.Tweens().Sequence().Append(w.Tweens().To<float>(probe.Get(), probe.Set(), 1.0f, 10.0f));
        w.World->StepFrames(3);
    }
    // Taking the world down drops running tweens without calling OnKill.
    EXPECT_EQ(kills, 0);
}

// ---- Bad input ---------------------------------------------------------------------------

TEST(TweenBadInput, MisuseRaisesClearErrors)
{
    TweenWorld w;
    auto& tweens = w.Tweens();
    Probe probe;
    Core::Color color;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* Name;
        // Builds its own tween and makes the wrong call inside, so the error must come out of that
        // call and not out of a later frame.
        std::function<void()> Run;
        enum
        {
            OutOfRange,
            Null,
            Invalid,
            Argument,
        } Kind;
    };
    std::vector<Case> cases = {
        {"NaN duration", [&] { tweens.To<float>(probe.Get(), probe.Set(), 1.0f, nan); }, Case::OutOfRange},
        {"infinite duration", [&] { tweens.To<float>(probe.Get(), probe.Set(), 1.0f, inf); },
         Case::OutOfRange},
        {"no getter", [&] { tweens.To<float>(Getter<float>(), probe.Set(), 1.0f, 1.0f); }, Case::Null},
        {"no setter", [&] { tweens.To<float>(probe.Get(), Setter<float>(), 1.0f, 1.0f); }, Case::Null},
        {"no material", [&] { tweens.MaterialFloat(nullptr, "_Fade", 1.0f, 1.0f); }, Case::Null},
        {"NaN delay", [&] { tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetDelay(nan); },
         Case::OutOfRange},
        {"From after start",
         [&]
         {
             TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
             // Goto starts the tween and fixes its start value, after which From can no longer
             // swap the ends.
             t.Goto(0.1f);
             t.From();
         },
         Case::Invalid},
        {"relative colour",
         [&]
         {
             tweens.To<Core::Color>([&] { return color; }, [&](Core::Color v) { color = v; }, color, 1.0f)
                 .SetRelative();
         },
         Case::Invalid},
        {"controlling a nested tween",
         [&]
         {
             TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
             // Appending hands control to the sequence; the handle t stays alive but may no longer
             // pause its tween.
             tweens.Sequence().Append(t);
             t.Pause();
         },
         Case::Invalid},
        {"nesting twice",
         [&]
         {
             TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
             tweens.Sequence().Append(t);
             tweens.Sequence().Append(t);
         },
         Case::Invalid},
        {"nesting a started tween",
         [&]
         {
             TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
             // Steps the world so that the tween is already running when it is offered to a
             // sequence.
             w.World->Step();
             w.World->Step();
             tweens.Sequence().Append(t);
         },
         Case::Invalid},
        {"nesting infinite loops",
         [&]
         { tweens.Sequence().Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).SetLoops(-1)); },
         Case::Invalid},
        {"a sequence in itself",
         [&]
         {
             SequenceHandle s = tweens.Sequence();
             s.Append(s);
         },
         Case::Argument},
        {"nesting a dead tween",
         [&]
         {
             TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f);
             t.Kill();
             tweens.Sequence().Append(t);
         },
         Case::Argument},
        {"nesting an empty handle", [&] { tweens.Sequence().Append(TweenHandle()); }, Case::Argument},
        {"changing a started sequence",
         [&]
         {
             SequenceHandle s = tweens.Sequence().AppendInterval(1.0f);
             // One step is enough to start a sequence and fix its layout.
             w.World->Step();
             s.AppendInterval(1.0f);
         },
         Case::Invalid},
        {"NaN insert time",
         [&] { tweens.Sequence().Insert(nan, tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f)); },
         Case::OutOfRange},
        {"NaN goto", [&] { tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 1.0f).Goto(nan); },
         Case::OutOfRange},
    };
    // The cases share one world, so what earlier cases leave running goes on when a later one
    // steps it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        switch (c.Kind)
        {
        case Case::OutOfRange:
            EXPECT_THROW(c.Run(), Core::ArgumentOutOfRangeException);
            break;
        case Case::Null:
            EXPECT_THROW(c.Run(), Core::ArgumentNullException);
            break;
        case Case::Invalid:
            EXPECT_THROW(c.Run(), Core::InvalidOperationException);
            break;
        case Case::Argument:
            EXPECT_THROW(c.Run(), Core::ArgumentException);
            break;
        }
    }
}

TEST(TweenBadInput, OddButHarmlessValuesAreClamped)
{
    TweenWorld w(0.1f);
    Probe probe;
    auto& tweens = w.Tweens();
    // A negative duration is an instant tween, zero loops one loop, elasticity is 0..1.
    TweenHandle t = tweens.To<float>(probe.Get(), probe.Set(), 1.0f, -2.0f).SetLoops(0);
    // Both odd values are settled when they are given: the duration is 0 before a step has run.
    EXPECT_EQ(t.Duration(), 0.0f);
    // An instant tween still waits for the first step to write its end value.
    w.World->Step();
    EXPECT_EQ(probe.Value, 1.0f);
    float p = 0.0f;
    // A negative vibrato and an elasticity above 1 raise no error, and the punch still returns to
    // its start.
    tweens.Punch<float>(
        {}, [&] { return p; }, [&](float v) { p = v; }, 1.0f, 0.5f, -3, 7.0f);
    w.StepSeconds(0.6);
    EXPECT_EQ(p, 0.0f);
}

TEST(TweenBadInput, ErrorInASetterKillsThatTweenOnly)
{
    TweenWorld w(0.1f);
    Core::ScopedLogCapture log;
    Probe good;
    int kills = 0;
    w.Tweens()
        .To<float>([] { return 0.0f; }, [](float) { throw std::runtime_error("bad setter"); }, 1.0f, 1.0f)
        .OnKill([&] { ++kills; });
    w.Tweens().To<float>(good.Get(), good.Set(), 1.0f, 0.5f);
    w.StepSeconds(1.0);
    // The tween dies at its first failing write, so one kill and one log line are expected even
    // though ten frames are run.
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(good.Value, 1.0f);
    EXPECT_EQ(log.Count("Exception in tween: bad setter", Core::LogLevel::Error), 1u);

    // Completing by id runs the setter in the caller's call: its error reaches the caller,
    // and the manager goes on recycling afterwards.
    w.Tweens()
        .To<float>([] { return 0.0f; }, [](float) { throw std::runtime_error("bad"); }, 1.0f, 1.0f)
        .SetId("x");
    EXPECT_THROW(w.Tweens().Kill("x", true), std::runtime_error);
    // Taken right after the failed call, when the tween whose setter threw has not yet returned to
    // the pool.
    const int pooled = w.Tweens().PooledCount();
    w.Tweens().To<float>(good.Get(), good.Set(), 0.0f, 0.1f);
    w.StepSeconds(0.2);
    // The new tween takes an object from the pool and gives it back, which changes nothing; the
    // one extra is the tween whose setter threw, recycled during the later steps.
    EXPECT_EQ(w.Tweens().PooledCount(), pooled + 1);
}

} // namespace
} // namespace Engine::Tween
