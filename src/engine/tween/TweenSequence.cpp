// Building a sequence: placing tweens, intervals and callbacks on its timeline.
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tween/Detail.h"
#include "engine/tween/TweenManager.h"

#include <algorithm>
#include <cmath>

namespace Engine::Tween
{
using Core::ArgumentException;
using Core::ArgumentNullException;
using Core::ArgumentOutOfRangeException;
using Core::InvalidOperationException;
using Detail::TweenBase;

// Every check comes before the timeline is touched, so a rejected tween leaves the sequence as it
// was. If the sequence itself no longer resolves, the call does nothing and the tween isn't
// checked at all.
void SequenceHandle::Add(Place place, float atTime, const TweenRef& tween)
{
    TweenBase* base = ResolveMutable();
    if (!base)
        return;
    auto& sequence = static_cast<Detail::SequenceTween&>(*base);
    if (sequence.StartupDone)
        throw InvalidOperationException("A sequence cannot change once it has started.");
    if (tween._manager != _manager)
        throw ArgumentException("The tween belongs to another manager or to none.", "tween");
    TweenBase* child = tween.Resolve();
    if (!child)
        throw ArgumentException("The tween is not active.", "tween");
    if (child == &sequence)
        throw ArgumentException("A sequence cannot contain itself.", "tween");
    if (child->Parent)
        throw InvalidOperationException("The tween is already in a sequence.");
    // StartupDone alone isn't enough: a tween still waiting out its delay has not started up, but
    // its clock has already moved.
    if (child->StartupDone || child->DelayElapsed > 0.0 || child->Elapsed > 0.0)
        throw InvalidOperationException("A tween that has started cannot join a sequence.");
    if (child->Loops < 0)
        throw InvalidOperationException("A tween with infinite loops cannot join a sequence.");
    if (std::isnan(atTime))
        throw ArgumentOutOfRangeException("atTime", "The time must be a number of seconds.");
    double start = 0.0;
    switch (place)
    {
    case Place::Append:
        start = sequence.Duration;
        break;
    case Place::Join:
        // Shares the start of the latest entry, not its end. After AppendInterval(1) on a 2 s
        // sequence, LastInsert is 2 and Duration is 3, so Join starts at 2 and Append at 3.
        start = sequence.LastInsert;
        break;
    case Place::Insert:
        // Negative and infinite times both land at 0; NaN has already thrown above.
        start = std::isfinite(atTime) ? std::max(0.0f, atTime) : 0.0;
        break;
    case Place::Prepend:
        // The shift must come before AddTween, or the new child would be moved along with the
        // others. A child with a 0.5 s delay and a full duration of 1 s opens a gap of 1.5 s.
        sequence.ShiftAll(child->Delay + child->FullDuration());
        start = 0.0;
        break;
    }
    sequence.AddTween(start, *child);
    _manager->_listsDirty = true;
}

SequenceHandle& SequenceHandle::Append(const TweenRef& tween)
{
    Add(Place::Append, 0.0f, tween);
    return *this;
}

SequenceHandle& SequenceHandle::Join(const TweenRef& tween)
{
    Add(Place::Join, 0.0f, tween);
    return *this;
}

SequenceHandle& SequenceHandle::Insert(float atTime, const TweenRef& tween)
{
    Add(Place::Insert, atTime, tween);
    return *this;
}

SequenceHandle& SequenceHandle::Prepend(const TweenRef& tween)
{
    Add(Place::Prepend, 0.0f, tween);
    return *this;
}

namespace
{
// Passes null through, so builder calls on a dead sequence do nothing. The cast is unchecked: base
// must come from a sequence handle.
Detail::SequenceTween* UnstartedSequence(TweenBase* base)
{
    if (!base)
        return nullptr;
    if (base->StartupDone)
        throw InvalidOperationException("A sequence cannot change once it has started.");
    return static_cast<Detail::SequenceTween*>(base);
}

double Seconds(float value, const char* name)
{
    if (std::isnan(value))
        throw ArgumentOutOfRangeException(name, "The time must be a number of seconds.");
    return std::isfinite(value) ? std::max(0.0f, value) : 0.0;
}
} // namespace

SequenceHandle& SequenceHandle::AppendInterval(float seconds)
{
    if (auto* s = UnstartedSequence(ResolveMutable()))
    {
        // Taken before Duration grows, so a following Join runs alongside the interval instead of
        // after it.
        s->LastInsert = s->Duration;
        s->Duration += Seconds(seconds, "seconds");
    }
    return *this;
}

SequenceHandle& SequenceHandle::PrependInterval(float seconds)
{
    if (auto* s = UnstartedSequence(ResolveMutable()))
    {
        s->ShiftAll(Seconds(seconds, "seconds"));
        // A Join after this starts at 0, together with the new interval.
        s->LastInsert = 0.0;
    }
    return *this;
}

SequenceHandle& SequenceHandle::AppendCallback(Callback fn)
{
    if (auto* s = UnstartedSequence(ResolveMutable()))
        s->AddCallback(s->Duration, std::move(fn));
    return *this;
}

SequenceHandle& SequenceHandle::InsertCallback(float atTime, Callback fn)
{
    // The time is only examined for a live sequence; there -1 becomes 0 and NaN throws.
    if (auto* s = UnstartedSequence(ResolveMutable()))
        s->AddCallback(Seconds(atTime, "atTime"), std::move(fn));
    return *this;
}

SequenceHandle& SequenceHandle::PrependCallback(Callback fn)
{
    // Unlike Prepend, nothing is shifted: the callback shares time 0 with whatever already starts
    // there.
    if (auto* s = UnstartedSequence(ResolveMutable()))
        s->AddCallback(0.0, std::move(fn));
    return *this;
}

} // namespace Engine::Tween
