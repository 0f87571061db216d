/*
 * Moves tweens through time and drives the children of sequences. Advance spends the delay and
 * passes the rest to GotoElapsed, which renders, stores the new position and then fires callbacks;
 * a sequence renders by moving its children through that same GotoElapsed. Callbacks may move or
 * kill the tween that runs them, so a step remembers Stamp and gives up as soon as it has changed.
 * A top-level tween goes to the manager to be killed, while a nested one stays with its sequence.
 */
#include "engine/tween/Detail.h"
#include "engine/tween/TweenManager.h"

#include <algorithm>
#include <cmath>

namespace Engine::Tween::Detail
{

// ---- TweenBase ---------------------------------------------------------------------------

double TweenBase::Advance(double dt)
{
    // With Delay 0.5, DelayElapsed 0.4 and dt 0.25, the delay ends and 0.15 is left to play. A
    // delay within Epsilon of its end counts as over, so rounding does not cost another step.
    if (!DelayComplete)
    {
        DelayElapsed += dt;
        if (DelayElapsed + Epsilon < Delay)
            return 0.0;
        // What the delay did not use is play time of this same step.
        dt = std::max(0.0, DelayElapsed - Delay);
        DelayElapsed = Delay;
        DelayComplete = true;
    }
    const double target = Elapsed + dt;
    const double full = FullDuration();
    // Worked out before the move, because callbacks may change the tween. From 0.9 with dt 0.3 and
    // a full length of 1, 0.2 is left over; endless loops leave nothing.
    const double leftover = target > full ? target - full : 0.0;
    GotoElapsed(target);
    return leftover;
}

void TweenBase::GotoElapsed(double target)
{
    // Also makes stale a step of this same tween that is still running further up the call stack.
    const std::uint32_t stamp = ++Stamp;
    if (!StartupDone)
    {
        // Start values are read at the first move and not at creation. Rewind keeps StartupDone,
        // so a restart does not read them again.
        if (!Target.Alive() || !Startup())
        {
            LoseTarget();
            return;
        }
        StartupDone = true;
    }
    if (!StartFired)
    {
        // Set before the call, so a callback that moves this tween does not fire OnStart twice.
        StartFired = true;
        Fire(OnStartFn);
        if (Aborted(stamp))
            return;
    }

    const double full = FullDuration();
    // Written as a negation so that NaN also becomes 0.
    if (!(target > 0.0))
        target = 0.0;
    // A target within Epsilon of the end snaps to it, so Elapsed finishes exactly at the full
    // length. Endless loops never get there.
    const bool reachesEnd = Loops >= 0 && target + Epsilon >= full;
    if (reachesEnd)
        target = full;
    const bool wasComplete = IsComplete;
    int crossed = 0;

    if (target >= Elapsed)
    {
        if (Duration <= 0.0)
        {
            if (reachesEnd)
            {
                crossed = Loops - CompletedLoops;
                CompletedLoops = Loops;
            }
            // The index of the last finished loop decides which side a yoyo shows: two loops give
            // index 1, which EasedTime turns into the start value.
            Render(std::max(0, CompletedLoops - 1), 0.0);
        }
        else
        {
            // A huge jump over many short loops skips the ones in between.
            const bool crossesLoopEnd = target + Epsilon >= (CompletedLoops + 1.0) * Duration;
            const double loopsAhead =
                crossesLoopEnd ? std::floor((target + Epsilon) / Duration) - CompletedLoops : 0.0;
            if (loopsAhead > 64.0)
            {
                // Stops one loop short, so the loop below still renders the last end crossed. With
                // Duration 0.1, endless loops and a jump from 0 to 10, 99 of 100 loops are
                // skipped.
                double skip = loopsAhead - 1.0;
                if (Loops >= 0)
                    skip = std::min(skip, static_cast<double>(Loops - 1 - CompletedLoops));
                if (skip > 0.0)
                {
                    const int skipped = static_cast<int>(std::min(skip, 1.0e9));
                    CompletedLoops += skipped;
                    // The skipped loops add at most 64 OnStepComplete calls.
                    crossed += std::min(skipped, 64);
                    BeginLoop();
                    if (Aborted(stamp))
                        return;
                }
            }
            while (true)
            {
                const double loopEnd = (CompletedLoops + 1.0) * Duration;
                // Each loop end passed is shown before the next loop begins. With Duration 1 and 3
                // loops, going from 0.5 to 2.25 renders loops 0 and 1 at their ends, then loop 2
                // at 0.25, with two loops crossed.
                if ((Loops < 0 || CompletedLoops < Loops) && target + Epsilon >= loopEnd)
                {
                    Render(CompletedLoops, Duration);
                    if (Aborted(stamp))
                        return;
                    ++CompletedLoops;
                    ++crossed;
                    if (Loops >= 0 && CompletedLoops >= Loops)
                        break;
                    BeginLoop();
                    if (Aborted(stamp))
                        return;
                    continue;
                }
                Render(CompletedLoops, std::max(0.0, target - CompletedLoops * Duration));
                break;
            }
        }
    }
    else
    {
        // Going back renders only the destination and fires no OnStepComplete. With Duration 1 and
        // 3 loops, target 1.25 is loop 1 at 0.25.
        int loop = 0;
        if (Duration > 0.0)
            loop = static_cast<int>(std::min(std::floor(target / Duration), 1.0e9));
        if (Loops > 0)
            loop = std::min(loop, Loops - 1);
        CompletedLoops = loop;
        Render(loop, std::clamp(target - loop * Duration, 0.0, Duration));
    }
    // Rendering a sequence can run callbacks; if one moved this tween, its newer position must not
    // be overwritten here.
    if (Aborted(stamp))
        return;
    Elapsed = target;
    IsComplete = reachesEnd;

    Fire(OnUpdateFn);
    if (Aborted(stamp))
        return;
    for (int i = 0; i < crossed; ++i)
    {
        Fire(OnStepCompleteFn);
        if (Aborted(stamp))
            return;
    }
    // Fires on the change to complete only, so moving to the end again stays quiet.
    if (IsComplete && !wasComplete)
    {
        Fire(OnCompleteFn);
        if (Aborted(stamp))
            return;
        if (!Parent && AutoKill && IsComplete)
            Manager->KillTween(*this, true);
    }
}

// Fires none of this tween's OnStart, OnUpdate or OnComplete callbacks. Clearing StartFired lets
// OnStart fire again on the next move.
void TweenBase::Rewind(bool includeDelay)
{
    ++Stamp;
    if (StartupDone && !TargetLost)
    {
        if (Target.Alive())
            RenderStart();
        else
            LoseTarget();
        if (Killed)
            return;
    }
    Elapsed = 0.0;
    CompletedLoops = 0;
    IsComplete = false;
    StartFired = false;
    if (includeDelay)
    {
        DelayElapsed = 0.0;
        DelayComplete = Delay <= 0.0;
    }
    if (!Parent)
        Playing = false;
}

void TweenBase::Complete()
{
    // Endless loops have no end to jump to.
    if (Loops < 0)
        return;
    DelayElapsed = Delay;
    DelayComplete = true;
    GotoElapsed(FullDuration());
}

void TweenBase::LoseTarget()
{
    TargetLost = true;
    if (!Parent)
        Manager->KillTween(*this, true);
}

double TweenBase::LoopTime(int loopIndex, double loopPosition) const
{
    // Odd loops run backwards: with Duration 2, position 0.5 of loop 1 reads as 1.5.
    const bool backwards = Loop == LoopType::Yoyo && (loopIndex % 2) == 1;
    return backwards ? Duration - loopPosition : loopPosition;
}

float TweenBase::EasedTime(int loopIndex, double loopPosition) const
{
    if (Duration <= 0.0)
        return (Loop == LoopType::Yoyo && (loopIndex % 2) == 1) ? 0.0f : 1.0f;
    return Evaluate(EaseType, static_cast<float>(LoopTime(loopIndex, loopPosition) / Duration));
}

void TweenBase::Fire(Callback& fn)
{
    if (!fn)
        return;
    // Held outside the tween while it runs, so the callback may replace itself.
    Callback running = std::move(fn);
    // Emptied explicitly, because the test after the call takes a filled slot to mean that a new
    // callback was set, which then stays.
    fn = nullptr;
    Manager->Invoke(running);
    if (!fn)
        fn = std::move(running);
}

void TweenBase::ResetBase()
{
    Parent = nullptr;
    Elapsed = 0.0;
    DelayElapsed = 0.0;
    Delay = 0.0;
    Duration = 0.0;
    Loops = 1;
    CompletedLoops = 0;
    // Counted on and not reset to zero, so a step still holding the old stamp sees that the object
    // was recycled.
    ++Stamp;
    EaseType = Ease::OutQuad;
    Loop = LoopType::Restart;
    Killed = true; // pooled objects are dead until they are handed out again
    Playing = true;
    Unscaled = false;
    AutoKill = true;
    Fresh = true;
    DelayComplete = true;
    StartupDone = false;
    StartFired = false;
    IsComplete = false;
    TargetLost = false;
    Target = TweenTarget();
    IdType = IdKind::None;
    IntId = 0;
    StringId.clear();
    OnStartFn = nullptr;
    OnUpdateFn = nullptr;
    OnCompleteFn = nullptr;
    OnKillFn = nullptr;
    OnStepCompleteFn = nullptr;
}

// ---- SequenceTween -----------------------------------------------------------------------

const void* SequenceTween::Key()
{
    // Only the address matters: it is unique to this kind.
    static const char key = 0;
    return &key;
}

void SequenceTween::Reset()
{
    ResetBase();
    Items.clear();
    LastInsert = 0.0;
    _position = 0.0;
    _freshLoop = true;
}

void SequenceTween::AddTween(double start, TweenBase& child)
{
    Item item;
    item.Start = start;
    // The child's timing is copied here, so its delay and loops must be final. Start 1, delay 0.5
    // and two loops of 2 seconds end at 5.5.
    item.End = start + child.Delay + child.FullDuration();
    item.Child = &child;
    child.Parent = this;
    // Inserting after equal starts keeps ties in insertion order.
    auto at = std::upper_bound(Items.begin(), Items.end(), start,
                               [](double s, const Item& i) { return s < i.Start; });
    Items.insert(at, std::move(item));
    Duration = std::max(Duration, start + child.Delay + child.FullDuration());
    LastInsert = start;
}

void SequenceTween::AddCallback(double at, Callback fn)
{
    Item item;
    item.Start = at;
    item.End = at;
    item.Fn = std::move(fn);
    auto pos =
        std::upper_bound(Items.begin(), Items.end(), at, [](double s, const Item& i) { return s < i.Start; });
    Items.insert(pos, std::move(item));
    // A callback can lengthen the sequence but leaves LastInsert alone.
    Duration = std::max(Duration, at);
}

void SequenceTween::ShiftAll(double by)
{
    // An equal shift keeps the items sorted, so no new sort is needed.
    for (Item& item : Items)
    {
        item.Start += by;
        item.End += by;
    }
    Duration += by;
}

void SequenceTween::Render(int loopIndex, double loopPosition)
{
    double position = LoopTime(loopIndex, loopPosition);
    // The ease bends the whole timeline: with OutQuad and Duration 4, position 1 becomes 1.75. The
    // clamp holds overshooting curves inside the sequence.
    if (EaseType != Ease::Linear && Duration > 0.0)
        position = std::clamp(
            static_cast<double>(Evaluate(EaseType, static_cast<float>(position / Duration))) * Duration, 0.0,
            Duration);
    MoveTo(position, true);
}

void SequenceTween::BeginLoop()
{
    // A yoyo loop starts where the last one ended, so only Restart jumps back, without firing the
    // sequence's own callback items.
    if (Loop == LoopType::Restart)
    {
        MoveTo(0.0, false);
        _freshLoop = true;
    }
}

void SequenceTween::RenderStart()
{
    for (std::size_t i = Items.size(); i-- > 0;)
        if (Items[i].Child)
            Items[i].Child->Rewind(true);
    _position = 0.0;
    _freshLoop = true;
}

void SequenceTween::MoveTo(double to, bool fire)
{
    const std::uint32_t stamp = Stamp;
    const double from = _position;
    if (to >= from)
    {
        const bool inclusive = _freshLoop;
        _freshLoop = false;
        for (std::size_t i = 0; i < Items.size(); ++i)
        {
            Item& item = Items[i];
            if (item.Start > to + Epsilon)
                break;
            if (!item.Child)
            {
                // A callback at 1.0 fires when moving from 0.5 to 1.0, but not again from 1.0 to
                // 1.5.
                if (fire && (inclusive || item.Start > from + Epsilon))
                    Fire(item.Fn);
            }
            else
                MoveChild(item, to);
            if (Aborted(stamp))
                return;
        }
    }
    else
    {
        // Backwards, latest first, so the earliest element's start values end up shown.
        for (std::size_t i = Items.size(); i-- > 0;)
        {
            Item& item = Items[i];
            if (item.Start > from + Epsilon)
                continue;
            if (!item.Child)
            {
                // The mirror of the forward rule: a callback at 1.0 fires going from 1.5 to 1.0,
                // not from 1.0 to 0.5.
                if (fire && item.Start >= to - Epsilon && item.Start < from - Epsilon)
                    Fire(item.Fn);
            }
            else
                MoveChild(item, to);
            if (Aborted(stamp))
                return;
        }
    }
    // Stored last, because MoveChild compares with the old position to learn the direction.
    _position = to;
}

void SequenceTween::MoveChild(Item& item, double to)
{
    TweenBase& child = *item.Child;
    const double full = child.FullDuration();
    // The sequence accounts for the child's delay itself: to 3, start 1 and delay 0.5 give 1.5.
    const double local = to - item.Start - child.Delay;
    if (to >= _position)
    {
        if (local < -Epsilon)
            return; // its start (after its own delay) is still ahead
        if (child.IsComplete && local + Epsilon >= full)
            return; // already done: do not write over later elements
        child.GotoElapsed(std::clamp(local, 0.0, full));
        return;
    }
    // A child that never started has written nothing to undo.
    if (!child.StartupDone)
        return;
    const double target = std::clamp(local, 0.0, full);
    if (child.Elapsed == target && !child.IsComplete)
        return;
    child.GotoElapsed(target);
}

} // namespace Engine::Tween::Detail
