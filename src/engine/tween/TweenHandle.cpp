// The handle operations: what a TweenHandle or SequenceHandle does to the tween it names.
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

// Callers take null to mean that there is no tween: queries answer false or 0, and changes do
// nothing.
TweenBase* TweenRef::Resolve() const
{
    return _manager ? _manager->Resolve(_slot, _generation) : nullptr;
}

// Used by every operation that changes a tween. A nested one is refused, because its sequence sets
// its position and has already copied its timing. Queries use Resolve and still work on nested
// tweens.
TweenBase* TweenRef::ResolveMutable() const
{
    TweenBase* tween = Resolve();
    if (tween && tween->Parent)
        throw InvalidOperationException("A tween in a sequence is controlled by its sequence.");
    return tween;
}

bool TweenRef::IsActive() const
{
    return Resolve() != nullptr;
}

bool TweenRef::IsPlaying() const
{
    const TweenBase* t = Resolve();
    // A nested tween reports false even while its sequence runs; its own Playing flag does not
    // drive it.
    return t && !t->Parent && t->Playing && !t->IsComplete;
}

bool TweenRef::IsComplete() const
{
    const TweenBase* t = Resolve();
    return t && t->IsComplete;
}

bool TweenRef::IsNested() const
{
    const TweenBase* t = Resolve();
    return t && t->Parent;
}

float TweenRef::Elapsed(bool includeLoops) const
{
    const TweenBase* t = Resolve();
    if (!t)
        return 0.0f;
    if (includeLoops)
        return static_cast<float>(t->Elapsed);
    // The subtraction below would give 0 here: three loops of 2 seconds end with Elapsed 6 and
    // three loops completed. The answer is the full 2 instead.
    if (t->IsComplete)
        return static_cast<float>(t->Duration);
    // With loops of 2 seconds, Elapsed 5 after two completed loops gives 1.
    return static_cast<float>(std::max(0.0, t->Elapsed - t->CompletedLoops * t->Duration));
}

float TweenRef::Duration(bool includeLoops) const
{
    const TweenBase* t = Resolve();
    if (!t)
        return 0.0f;
    // Endless loops give infinity when loops are included.
    return static_cast<float>(includeLoops ? t->FullDuration() : t->Duration);
}

int TweenRef::CompletedLoops() const
{
    const TweenBase* t = Resolve();
    return t ? t->CompletedLoops : 0;
}

void TweenRef::Pause()
{
    if (TweenBase* t = ResolveMutable())
        t->Playing = false;
}

void TweenRef::Play()
{
    TweenBase* t = ResolveMutable();
    // A completed tween does not resume from here; Restart or a Goto to an earlier position brings
    // it back.
    if (!t || t->Playing || t->IsComplete)
        return;
    t->Playing = true;
    _manager->Played(*t);
}

void TweenRef::Restart(bool includeDelay)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    t->Rewind(includeDelay);
    // Rewind kills the tween if its target is gone, and a dead tween must not be announced as
    // played.
    if (t->Killed)
        return;
    // Needed because Rewind leaves a top-level tween paused.
    t->Playing = true;
    _manager->Played(*t);
}

void TweenRef::Rewind(bool includeDelay)
{
    if (TweenBase* t = ResolveMutable())
        t->Rewind(includeDelay);
}

void TweenRef::Complete()
{
    if (TweenBase* t = ResolveMutable())
        t->Complete();
}

void TweenRef::Kill(bool complete)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    // Complete alone would leave a tween without AutoKill alive, so the kill follows. With endless
    // loops Complete does nothing and the tween is killed where it stands.
    if (complete)
        t->Complete();
    _manager->KillTween(*t, true);
}

void TweenRef::Goto(float position, bool andPlay)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    // Checked after resolving, so a handle without a tween returns quietly even for a bad
    // position. Negative values pass and become 0 in GotoElapsed.
    if (!std::isfinite(position))
        throw ArgumentOutOfRangeException("position", "The position must be a finite number of seconds.");
    // A jump counts the delay as spent, so play continues from the new position without waiting.
    t->DelayElapsed = t->Delay;
    t->DelayComplete = true;
    t->GotoElapsed(position);
    if (t->Killed)
        return;
    // Jumping to the end leaves the tween paused even when andPlay is set.
    t->Playing = andPlay && !t->IsComplete;
    if (t->Playing)
        _manager->Played(*t);
}

void TweenRef::DoSetEase(Ease ease)
{
    // Default is replaced at the time of the call, so a later change of the manager's default does
    // not reach this tween.
    if (TweenBase* t = ResolveMutable())
        t->EaseType = ease == Ease::Default ? _manager->DefaultEase() : ease;
}

void TweenRef::DoSetDelay(float delay)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    if (std::isnan(delay))
        throw ArgumentOutOfRangeException("delay", "A tween's delay must be a number of seconds.");
    // Negative and infinite delays become 0; only NaN is an error.
    t->Delay = std::isfinite(delay) ? std::max(0.0f, delay) : 0.0f;
    // Once started, a new delay applies from the next restart.
    if (!t->StartFired)
    {
        t->DelayElapsed = 0.0;
        t->DelayComplete = t->Delay <= 0.0;
    }
}

void TweenRef::DoSetLoops(int loops, LoopType type)
{
    if (TweenBase* t = ResolveMutable())
    {
        // Every negative count becomes -1, meaning endless, and 0 becomes 1: -5 gives -1.
        t->Loops = loops < 0 ? -1 : std::max(1, loops);
        t->Loop = type;
    }
}

void TweenRef::DoSetId(std::string_view id)
{
    if (TweenBase* t = ResolveMutable())
    {
        // A tween has one id at a time: HasId checks the type first, so an earlier number no
        // longer matches.
        t->IdType = Detail::IdKind::String;
        t->StringId.assign(id);
    }
}

void TweenRef::DoSetId(int id)
{
    if (TweenBase* t = ResolveMutable())
    {
        t->IdType = Detail::IdKind::Int;
        t->IntId = id;
    }
}

void TweenRef::DoSetUpdate(bool unscaledTime)
{
    if (TweenBase* t = ResolveMutable())
    {
        // Only a real change marks the manager's lists dirty.
        if (t->Unscaled != unscaledTime)
            _manager->_listsDirty = true;
        t->Unscaled = unscaledTime;
    }
}

void TweenRef::DoSetAutoKill(bool autoKill)
{
    if (TweenBase* t = ResolveMutable())
        t->AutoKill = autoKill;
}

void TweenRef::DoSetRelative()
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    // Startup has already read the start values by then, so the mode can no longer change.
    if (t->StartupDone)
        throw InvalidOperationException("A tween cannot become relative once it has started.");
    if (!t->MakeRelative())
        throw InvalidOperationException("This kind of tween cannot be relative.");
}

void TweenRef::DoFrom()
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    if (t->StartupDone)
        throw InvalidOperationException("A tween cannot switch to From once it has started.");
    if (!t->MakeFrom())
        throw InvalidOperationException("This kind of tween has no From mode.");
}

void TweenRef::DoSetCallback(Detail::CallbackKind which, Callback fn)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    // A callback may replace itself here while it runs, since Fire holds the running one outside
    // the tween.
    switch (which)
    {
    case Detail::CallbackKind::Start:
        t->OnStartFn = std::move(fn);
        break;
    case Detail::CallbackKind::Update:
        t->OnUpdateFn = std::move(fn);
        break;
    case Detail::CallbackKind::Complete:
        t->OnCompleteFn = std::move(fn);
        break;
    case Detail::CallbackKind::Kill:
        t->OnKillFn = std::move(fn);
        break;
    case Detail::CallbackKind::StepComplete:
        t->OnStepCompleteFn = std::move(fn);
        break;
    }
}

} // namespace Engine::Tween
