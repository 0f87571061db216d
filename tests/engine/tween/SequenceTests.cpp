/*
 * Builds sequences from tweens, intervals and callbacks, steps a fixed-rate TweenWorld, and
 * compares the times and values left in local variables with hand-worked ones. Placement calls
 * settle a sequence's length before the first step; from then on the world's clock drives it and
 * its children. The callbacks and setters hold references to test locals, so those must stay alive
 * while the world is stepped. Expected times allow for the frame grid: something due at 0 is seen
 * at the end of the first frame, at one step.
 */
#include "TweenTestSupport.h"

#include "engine/core/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Engine::Tween
{
namespace
{
using Testing::Probe;
using Testing::TweenWorld;

// Slack in seconds for clock times. It is far below the shortest step used here, 0.01 s, so an
// event that slips by one frame still fails.
constexpr double Tolerance = 1e-4;

// The badge of a changing figure: fade in over A, a punch at 0.25 s, a hold of H, and a fade
// out over A/2 at A + H.
struct Badge
{
    // Starts transparent but red, so a test can tell that the alpha tweens leave the other
    // channels alone.
    Core::Color Color{1, 0, 0, 0};
    glm::vec3 Scale{1.0f};
    // Times start at -1, meaning not yet happened; tests wait until the value is 0 or more.
    double CompletedAt = -1.0;
    double PunchStartedAt = -1.0;
    double FadeOutStartedAt = -1.0;
    double SequenceStartedAt = -1.0;
    float PeakScale = 1.0f;
};

// The callbacks keep references to w and b, so both must outlive the sequence. The delay shifts
// the whole sequence and is not part of its Duration.
SequenceHandle BuildBadge(TweenWorld& w, Badge& b, float a, float h, float delay)
{
    auto& tweens = w.Tweens();
    auto get = [&b] { return b.Color; };
    auto set = [&b](Core::Color c) { b.Color = c; };
    SequenceHandle s = tweens.Sequence();
    s.Insert(0.0f, tweens.ToAlpha({}, get, set, 0.75f, a).SetEase(Ease::InCirc));
    s.Insert(0.25f, tweens
                        .Punch<glm::vec3>(
                            {}, [&b] { return b.Scale; },
                            [&b](glm::vec3 v)
                            {
                                b.Scale = v;
                                // Watching x is enough, since the punch vector is the same on each
                                // axis.
                                b.PeakScale = std::max(b.PeakScale, v.x);
                            },
                            glm::vec3(1.05f), a, 10, 1.0f)
                        .OnStart([&] { b.PunchStartedAt = w.Time(); }));
    // The interval is added at the current end, which is the punch's end and not the fade's. With
    // a = 0.5 and h = 1 the punch ends at 0.75, so the hold runs to 1.75, just where the fade out
    // inserted at 1.5 for 0.25 s ends too.
    s.AppendInterval(h);
    s.Insert(a + h, tweens.ToAlpha({}, get, set, 0.0f, a * 0.5f)
                        .SetEase(Ease::InCirc)
                        .OnStart([&] { b.FadeOutStartedAt = w.Time(); }));
    s.SetDelay(delay);
    s.OnStart([&] { b.SequenceStartedAt = w.Time(); });
    s.OnComplete([&] { b.CompletedAt = w.Time(); });
    return s;
}

TEST(Sequence, BadgeSequenceCompletesAtItsLastElement)
{
    struct Case
    {
        float Dt;
        float Delay;
    };
    const Case cases[] = {{1.0f / 60.0f, 0.0f}, {0.05f, 0.0f}, {0.05f, 1.0f}, {1.0f / 60.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("dt " + std::to_string(c.Dt) + " delay " + std::to_string(c.Delay));
        TweenWorld w(c.Dt);
        Badge b;
        SequenceHandle s = BuildBadge(w, b, 0.5f, 1.0f, c.Delay);
        EXPECT_NEAR(s.Duration(), 1.75f, 1e-6f);
        ASSERT_TRUE(w.StepUntil([&] { return b.CompletedAt >= 0.0; }));
        EXPECT_NEAR(b.CompletedAt, 1.75 + c.Delay, Tolerance);
        // Without a delay the sequence still starts in the first frame, whose time is already one
        // step: 0.05 and not 0 for a step of 0.05.
        EXPECT_NEAR(b.SequenceStartedAt, std::max<double>(c.Delay, c.Dt), Tolerance);
        EXPECT_NEAR(b.PunchStartedAt, 0.25 + c.Delay, Tolerance);
        EXPECT_NEAR(b.FadeOutStartedAt, 1.5 + c.Delay, Tolerance);
        EXPECT_EQ(b.Color.A, 0.0f);
        EXPECT_EQ(b.Color.R, 1.0f);
        EXPECT_EQ(b.Scale, glm::vec3(1.0f));
        // The punch aims at 1 + 1.05 = 2.05, but a step of 0.05 s can miss the peak, so the check
        // asks for a clear swing and not the exact height.
        EXPECT_GT(b.PeakScale, 1.5f);
        EXPECT_FALSE(s.IsActive());
    }
}

TEST(Sequence, BadgeIsFullyShownDuringTheHold)
{
    TweenWorld w(0.05f);
    Badge b;
    BuildBadge(w, b, 0.5f, 1.0f, 0.0f);
    // At 1.0 s the fade in (to 0.5) and the punch (0.25 to 0.75) are over and the fade out at 1.5
    // has not begun, so exact values can be expected.
    w.StepSeconds(1.0);
    EXPECT_EQ(b.Color.A, 0.75f);
    EXPECT_EQ(b.Scale, glm::vec3(1.0f)) << "the punch is over at 0.75 s";
    // Moves to about 1.625 s, in the middle of the fade out from 1.5 to 1.75. A step more or less
    // from rounding to 0.05 s frames stays inside it, hence the loose bounds.
    w.StepSeconds(0.625);
    EXPECT_GT(b.Color.A, 0.0f);
    EXPECT_LT(b.Color.A, 0.75f);
}

// Each case is a list of placement calls replayed on a fresh sequence. Start times are recorded by
// OnStart, so the test sees where the elements really ran as well as the reported Duration.
TEST(Sequence, PlacementOfElements)
{
    // Each tween records when it started; times are from the sequence's start.
    struct Step
    {
        enum
        {
            Append,
            Join,
            Insert,
            Prepend,
            Interval,
            PrependInterval,
        } Kind;
        float Value; // duration of the tween, length of the interval, or insert time
        float InsertDuration = 0.0f;
    };
    struct Case
    {
        const char* Name;
        std::vector<Step> Steps;
        std::vector<double> Starts; // of the tweens, in the order they were added
        double Duration;
    };
    // The last case by hand: a 0.2 s tween at 0 is pushed to 0.5 by the prepended interval, then
    // to 0.8 by the prepended 0.3 s tween, which itself starts at 0; the length is 0.3 + 0.5 + 0.2
    // = 1.0. In the case before the intervals, Join takes the start of the inserted tween, 0.4,
    // and its own 0.5 s sets the end at 0.9.
    const std::vector<Case> cases = {
        {"appends follow each other",
         {{Step::Append, 0.3f}, {Step::Append, 0.3f}, {Step::Append, 0.3f}},
         {0, 0.3, 0.6},
         0.9},
        {"join goes with the last one",
         {{Step::Append, 0.3f}, {Step::Append, 0.3f}, {Step::Join, 0.3f}, {Step::Append, 0.3f}},
         {0, 0.3, 0.3, 0.6},
         0.9},
        {"insert at a time", {{Step::Append, 0.5f}, {Step::Insert, 0.25f, 1.0f}}, {0, 0.25}, 1.25},
        {"join after insert", {{Step::Insert, 0.4f, 0.2f}, {Step::Join, 0.5f}}, {0.4, 0.4}, 0.9},
        {"intervals", {{Step::Append, 0.2f}, {Step::Interval, 0.5f}, {Step::Append, 0.2f}}, {0, 0.7}, 0.9},
        {"prepends move the rest",
         {{Step::Append, 0.2f}, {Step::PrependInterval, 0.5f}, {Step::Prepend, 0.3f}},
         {0.8, 0.0},
         1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TweenWorld w(0.01f);
        auto& tweens = w.Tweens();
        std::vector<double> starts;
        // Sized up front and not grown: the getters and setters hold a pointer to their Probe,
        // which a reallocation would leave dangling.
        std::vector<Probe> probes(c.Steps.size());
        SequenceHandle s = tweens.Sequence();
        for (std::size_t i = 0; i < c.Steps.size(); ++i)
        {
            const Step& step = c.Steps[i];
            auto make = [&](float duration)
            {
                // The index is captured by value because starts keeps growing with later steps;
                // starts itself is captured by reference, so its reallocation does no harm.
                const std::size_t index = starts.size();
                starts.push_back(-1.0);
                return tweens.To<float>(probes[i].Get(), probes[i].Set(), 1.0f, duration)
                    .OnStart([&, index] { starts[index] = w.Time(); });
            };
            switch (step.Kind)
            {
            case Step::Append:
                s.Append(make(step.Value));
                break;
            case Step::Join:
                s.Join(make(step.Value));
                break;
            case Step::Insert:
                s.Insert(step.Value, make(step.InsertDuration));
                break;
            case Step::Prepend:
                s.Prepend(make(step.Value));
                break;
            case Step::Interval:
                s.AppendInterval(step.Value);
                break;
            case Step::PrependInterval:
                s.PrependInterval(step.Value);
                break;
            }
        }
        EXPECT_NEAR(s.Duration(), c.Duration, 1e-5);
        // Start the clock with the sequence: a frame of 0 is not possible, so shift by one step.
        w.StepSeconds(c.Duration + 0.1);
        // Stops here on a mismatch, since the loop below indexes both lists. Intervals add no
        // entry to starts, so the lists count tweens and not steps.
        ASSERT_EQ(starts.size(), c.Starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], std::max(c.Starts[i], 0.01), Tolerance) << "tween " << i;
    }
}

// Runs the same sequence at three frame rates. At a step of 0.3 several callbacks fall due close
// together, and the order in fired shows that they still run in timeline order, with OnComplete
// after the callback placed at the very end.
TEST(Sequence, CallbacksFireOnceAtTheirTimes)
{
    for (float dt : {1.0f / 60.0f, 0.05f, 0.3f})
    {
        SCOPED_TRACE("dt " + std::to_string(dt));
        TweenWorld w(dt);
        auto& tweens = w.Tweens();
        std::vector<std::pair<std::string, double>> fired;
        // The name is copied into the inner lambda, which runs long after the parameter of record
        // is gone.
        auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, w.Time()); }; };
        Probe probe;
        tweens.Sequence()
            .PrependCallback(record("first"))
            .Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 0.6f))
            .AppendCallback(record("after fade"))
            .InsertCallback(0.3f, record("middle"))
            .AppendInterval(0.6f)
            .AppendCallback(record("end"))
            .OnComplete(record("complete"));
        w.StepSeconds(2.0);
        const std::vector<std::pair<std::string, double>> expected = {
            {"first", 0.0}, {"middle", 0.3}, {"after fade", 0.6}, {"end", 1.2}, {"complete", 1.2}};
        ASSERT_EQ(fired.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(fired[i].first, expected[i].first);
            const double due = std::max(expected[i].second, static_cast<double>(dt));
            // A callback fires in the first frame at or past its due time. For a step of 0.05, 0.3
            // is frame 6; for a step of 0.3, "first" is raised from 0 to 0.3 and shares frame 1
            // with "middle". Taking off 1e-3 keeps a quotient such as 6.0000001 from being rounded
            // up to 7.
            EXPECT_NEAR(fired[i].second, std::ceil(due / dt - 1e-3) * dt, Tolerance) << fired[i].first;
        }
    }
}

TEST(Sequence, StagedFadeInAndOut)
{
    // Background over t, accent and glow together after it, then the text: 3t in all.
    const float t = 0.3f;
    TweenWorld w(1.0f / 60.0f);
    auto& tweens = w.Tweens();
    float background = 0.0f, accent = 0.0f, glow = 0.0f, text = 0.0f;
    // alpha is a reference parameter, so the lambdas refer to the caller's variable and stay valid
    // after fade returns.
    auto fade = [&](float& alpha, float to)
    { return tweens.To<float>([&alpha] { return alpha; }, [&alpha](float v) { alpha = v; }, to, t); };
    double shownAt = -1.0;
    tweens.Sequence()
        .Append(fade(background, 1.0f))
        .Append(fade(accent, 1.0f))
        .Join(fade(glow, 1.0f))
        .Append(fade(text, 1.0f))
        .OnComplete([&] { shownAt = w.Time(); });
    w.StepSeconds(0.3);
    EXPECT_EQ(background, 1.0f);
    // The accent begins in the very frame the background ends, so rounding may already have moved
    // it by a hair; the finished background is exact.
    EXPECT_NEAR(accent, 0.0f, 1e-5f);
    w.StepSeconds(0.3);
    EXPECT_EQ(accent, 1.0f);
    EXPECT_EQ(glow, 1.0f);
    EXPECT_NEAR(text, 0.0f, 1e-5f);
    ASSERT_TRUE(w.StepUntil([&] { return shownAt >= 0.0; }));
    EXPECT_NEAR(shownAt, 0.9, Tolerance);

    double hiddenAt = -1.0;
    // The second sequence is made between frames and counts from the current time, so its length
    // is measured from here.
    const double start = w.Time();
    tweens.Sequence()
        .Append(fade(text, 0.0f))
        .Append(fade(accent, 0.0f))
        .Join(fade(glow, 0.0f))
        .Append(fade(background, 0.0f))
        .OnComplete([&] { hiddenAt = w.Time(); });
    ASSERT_TRUE(w.StepUntil([&] { return hiddenAt >= 0.0; }));
    EXPECT_NEAR(hiddenAt - start, 0.9, Tolerance);
    EXPECT_EQ(background + accent + glow + text, 0.0f);
}

TEST(Sequence, FadeCycleChainedFromCompletionKeepsItsRhythm)
{
    // One cycle: fade in 0.5, hold 2, fade out 0.5; the next starts when one completes.
    TweenWorld w(1.0f / 60.0f);
    auto& tweens = w.Tweens();
    float alpha = 0.0f;
    std::vector<double> changes;
    int index = 0;
    // A std::function and not auto, because the lambda has to call itself by name from OnComplete.
    std::function<void()> next = [&]
    {
        // Ends the chain: the fourth call, made when the third cycle completes, creates nothing.
        if (index >= 3)
            return;
        changes.push_back(w.Time());
        ++index;
        auto fade = [&](float to)
        { return tweens.To<float>([&] { return alpha; }, [&](float v) { alpha = v; }, to, 0.5f); };
        tweens.Sequence()
            .Append(fade(1.0f))
            .AppendInterval(2.0f)
            .Append(fade(0.0f))
            .OnComplete([&] { next(); });
    };
    next();
    // Runs past the end of the third cycle at 9 s, so that nothing is left active.
    w.StepSeconds(9.5);
    ASSERT_EQ(changes.size(), 3u);
    // The first call is made directly, before a step, hence 0. Each later one comes from the
    // previous OnComplete, 0.5 + 2 + 0.5 = 3 s on; a frame lost between cycles would show up as
    // 3.0167.
    EXPECT_NEAR(changes[0], 0.0, Tolerance);
    EXPECT_NEAR(changes[1], 3.0, Tolerance);
    EXPECT_NEAR(changes[2], 6.0, Tolerance);
    EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(tweens.ActiveCount(), 0);
}

TEST(Sequence, PreparedPausedCycleRewindsAndReplays)
{
    TweenWorld w(0.05f);
    auto& tweens = w.Tweens();
    float alpha = 0.0f;
    auto fade = [&](float to)
    { return tweens.To<float>([&] { return alpha; }, [&](float v) { alpha = v; }, to, 0.5f); };
    int completes = 0;
    SequenceHandle cycle = tweens.Sequence()
                               .Append(fade(1.0f))
                               .AppendInterval(2.0f)
                               .Append(fade(0.0f))
                               .SetAutoKill(false)
                               .OnComplete([&] { ++completes; });
    // Paused before the first step, so the second that follows must leave alpha untouched.
    cycle.Pause();
    w.StepSeconds(1.0);
    EXPECT_EQ(alpha, 0.0f);

    cycle.Rewind();
    cycle.Play(); // at 1.0 s
    w.StepSeconds(1.0);
    // The cycle is 1.0 s in, inside the hold from 0.5 to 2.5.
    EXPECT_EQ(alpha, 1.0f);
    // Restarting while it runs starts over from the first fade.
    cycle.Rewind();
    // Rewind writes the start value at once, without waiting for a step.
    EXPECT_EQ(alpha, 0.0f);
    cycle.Play(); // at 2.0 s
    w.StepSeconds(0.25);
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 1.0f);
    // Brings the replay to 0.25 + 2.75 = 3.0 s, its full length. The run cut short by the rewind
    // never reached its end, so the count is 1.
    w.StepSeconds(2.75);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(alpha, 0.0f);
    // Still alive after completing because SetAutoKill(false) was set, which is what lets Restart
    // play it again.
    EXPECT_TRUE(cycle.IsActive());
    cycle.Restart();
    w.StepSeconds(3.0);
    EXPECT_EQ(completes, 2);
}

TEST(Sequence, LoopsRestartAndYoyo)
{
    struct Case
    {
        LoopType Type;
        float ExpectedEnd;
    };
    for (const Case& c : {Case{LoopType::Restart, 1.0f}, Case{LoopType::Yoyo, 0.0f}})
    {
        SCOPED_TRACE(c.Type == LoopType::Restart ? "restart" : "yoyo");
        TweenWorld w(0.05f);
        auto& tweens = w.Tweens();
        Probe probe;
        int callbacks = 0;
        int childCompletes = 0;
        double completedAt = -1.0;
        tweens.Sequence()
            .Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 0.5f)
                        .SetEase(Ease::Linear)
                        .OnComplete([&] { ++childCompletes; }))
            .InsertCallback(0.25f, [&] { ++callbacks; })
            .SetLoops(4, c.Type)
            .OnComplete([&] { completedAt = w.Time(); });
        // At 0.6 s the second loop is 0.1 of 0.5 s in, a fifth of the way: 0.2 when it restarts, 1
        // - 0.2 = 0.8 when it runs back.
        w.StepSeconds(0.6);
        if (c.Type == LoopType::Restart)
        {
            EXPECT_NEAR(probe.Value, 0.2f, 1e-4f) << "the second loop starts over";
        }
        else
        {
            EXPECT_NEAR(probe.Value, 0.8f, 1e-4f) << "the second loop plays backwards";
        }
        ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
        EXPECT_NEAR(completedAt, 2.0, Tolerance);
        // Four yoyo loops end on a backward one, so the value finishes at its start, 0.
        EXPECT_EQ(probe.Value, c.ExpectedEnd);
        // The callback at 0.25 s fires once per loop, on backward loops too.
        EXPECT_EQ(callbacks, 4);
        // With yoyo, loops 1 and 3 are the ones that carry the child forward to its end, so two
        // completions is the least both types share.
        EXPECT_GE(childCompletes, 2);
    }
}

TEST(Sequence, NestedSequencesAndEase)
{
    TweenWorld w(0.05f);
    auto& tweens = w.Tweens();
    Probe a;
    Probe b;
    SequenceHandle inner = tweens.Sequence()
                               .Append(tweens.To<float>(a.Get(), a.Set(), 1.0f, 0.5f))
                               .Append(tweens.To<float>(b.Get(), b.Set(), 1.0f, 0.5f));
    double completedAt = -1.0;
    // The inner sequence is placed after the 0.5 s interval: a runs from 0.5 to 1.0 and b from 1.0
    // to 1.5.
    SequenceHandle outer =
        tweens.Sequence().AppendInterval(0.5f).Append(inner).OnComplete([&] { completedAt = w.Time(); });
    EXPECT_TRUE(inner.IsNested());
    EXPECT_NEAR(outer.Duration(), 1.5f, 1e-6f);
    w.StepSeconds(1.0);
    EXPECT_EQ(a.Value, 1.0f);
    EXPECT_NEAR(b.Value, 0.0f, 1e-5f);
    ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
    EXPECT_NEAR(completedAt, 1.5, Tolerance);
    // A nested sequence ends with its parent and not on its own.
    EXPECT_FALSE(inner.IsActive());

    // The sequence's own ease warps its time: InQuad at half time is a quarter through.
    Probe c;
    // The child is linear, so its value shows the warped time of the sequence directly: 0.5 * 0.5
    // = 0.25.
    tweens.Sequence()
        .Append(tweens.To<float>(c.Get(), c.Set(), 1.0f, 1.0f).SetEase(Ease::Linear))
        .SetEase(Ease::InQuad);
    w.StepSeconds(0.5);
    EXPECT_NEAR(c.Value, 0.25f, 1e-3f);
}

TEST(Sequence, KillAndCompleteReachTheChildren)
{
    TweenWorld w(0.05f);
    auto& tweens = w.Tweens();
    Probe a;
    Probe b;
    int kills = 0;
    int completes = 0;
    int callbacks = 0;
    // Two kill callbacks are counted in all, this one and the sequence's own; the second child has
    // none.
    TweenHandle first = tweens.To<float>(a.Get(), a.Set(), 1.0f, 0.5f).OnKill([&] { ++kills; });
    SequenceHandle s =
        tweens.Sequence()
            .Append(first)
            .Append(tweens.To<float>(b.Get(), b.Set(), 2.0f, 0.5f).OnComplete([&] { ++completes; }))
            .AppendCallback([&] { ++callbacks; })
            .SetId("badge")
            .OnKill([&] { ++kills; });
    // A nested tween belongs to its sequence, and control through its own handle is refused.
    EXPECT_THROW(first.Kill(), Core::InvalidOperationException);
    // Stops while the first tween is under way and the second has not started, so Complete has to
    // carry both to their ends and fire the callback behind them.
    w.StepSeconds(0.2);
    s.Complete();
    EXPECT_EQ(a.Value, 1.0f);
    EXPECT_EQ(b.Value, 2.0f);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(kills, 2) << "the sequence and its children end together";
    EXPECT_FALSE(first.IsActive());

    Probe c;
    SequenceHandle t =
        tweens.Sequence().Append(tweens.To<float>(c.Get(), c.Set(), 1.0f, 1.0f)).SetId("badge");
    w.StepSeconds(0.5);
    // The id is the one the finished sequence had. The result counts the sequence alone, not its
    // child.
    EXPECT_EQ(tweens.Kill("badge"), 1);
    const float frozen = c.Value;
    w.StepSeconds(1.0);
    EXPECT_EQ(c.Value, frozen);
    EXPECT_FALSE(t.IsActive());
}

TEST(Sequence, ANestedTargetGoneDoesNotStopTheSequence)
{
    TweenWorld w(0.05f);
    auto& tweens = w.Tweens();
    // Held by pointer so that the test can end the lifetime in the middle of the tween.
    auto life = std::make_unique<Core::Lifetime>();
    bool dead = false;
    int writesAfterDeath = 0;
    Probe other;
    double completedAt = -1.0;
    float value = 0.0f;
    tweens.Sequence()
        .Append(tweens.To<float>(
            *life, [&] { return value; },
            [&](float v)
            {
                if (dead)
                    ++writesAfterDeath;
                value = v;
            },
            1.0f, 1.0f))
        .Join(tweens.To<float>(other.Get(), other.Set(), 1.0f, 1.0f))
        .OnComplete([&] { completedAt = w.Time(); });
    w.StepSeconds(0.5);
    life.reset();
    // Set after the reset, so a write counted from here on is one made to a target that is gone.
    dead = true;
    ASSERT_TRUE(w.StepUntil([&] { return completedAt >= 0.0; }));
    // The sequence keeps its full length: the lost child leaves a gap and does not shorten it.
    EXPECT_NEAR(completedAt, 1.0, Tolerance);
    EXPECT_EQ(writesAfterDeath, 0);
    EXPECT_EQ(other.Value, 1.0f);
}

TEST(Sequence, RealTimeSequenceRunsWhilePaused)
{
    TweenWorld w(0.05f);
    auto& tweens = w.Tweens();
    Probe probe;
    double completedAt = -1.0;
    // SetUpdate(true) is given to the sequence, and its child follows the same unscaled clock.
    tweens.Sequence()
        .AppendInterval(0.5f)
        .Append(tweens.To<float>(probe.Get(), probe.Set(), 1.0f, 0.5f))
        .SetUpdate(true)
        .OnComplete([&] { completedAt = w.World->Clock().UnscaledTime(); });
    w.World->Clock().SetTimeScale(0.0f);
    // Steps by frames because game time stands still: 30 frames of 0.05 s are 1.5 s of unscaled
    // time, past the end at 1.0.
    w.World->StepFrames(30);
    EXPECT_NEAR(completedAt, 1.0, Tolerance);
    EXPECT_EQ(probe.Value, 1.0f);
}

} // namespace
} // namespace Engine::Tween
