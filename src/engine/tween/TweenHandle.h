#pragma once
// Handles to tweens and sequences. The manager recycles tween objects, so a handle names a
// slot and a generation: once its tween has been killed (or has completed with auto-kill)
// every query answers "inactive" and every control is ignored. A default handle is empty.
// Handles must not outlive their manager.
//
// Settings chain: tweens.To(...).SetEase(Ease::InSine).SetDelay(1).OnComplete(fn);
// A tween added to a sequence belongs to it: changing or controlling it afterwards raises
// InvalidOperationException.
#include "engine/tween/Ease.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace Engine::Tween
{

class TweenManager;
namespace Detail
{
class TweenBase;
enum class CallbackKind
{
    Start,
    Update,
    Complete,
    Kill,
    StepComplete,
};
} // namespace Detail

enum class LoopType
{
    Restart, // every loop plays from the start
    Yoyo,    // every other loop plays backwards
};

using Callback = std::function<void()>;

// The operations every tween and sequence shares, without the chaining.
class TweenRef
{
public:
    TweenRef() = default;

    // Not killed (also true while paused, delayed or completed without auto-kill).
    bool IsActive() const;
    bool IsPlaying() const; // active, not paused and not complete
    bool IsComplete() const;
    bool IsNested() const; // owned by a sequence
    // Seconds played, delay excluded; with loops, either in total or within the current loop.
    float Elapsed(bool includeLoops = true) const;
    // One loop, or all of them (infinity with infinite loops).
    float Duration(bool includeLoops = true) const;
    int CompletedLoops() const;

    void Pause();
    void Play();
    // Back to the start and play; with includeDelay the delay runs again.
    void Restart(bool includeDelay = true);
    // Back to the start values, paused; OnStart fires again when it plays.
    void Rewind(bool includeDelay = true);
    // To the end at once, firing what lies on the way (ignored with infinite loops).
    void Complete();
    // Ends the tween: OnKill fires; with complete it first goes to its end (OnComplete fires).
    void Kill(bool complete = false);
    // Jumps to a position (delay excluded, loops included).
    void Goto(float position, bool andPlay = false);

    friend bool operator==(const TweenRef& a, const TweenRef& b)
    {
        return a._manager == b._manager && a._slot == b._slot && a._generation == b._generation;
    }

protected:
    friend class TweenManager;
    friend class SequenceHandle;
    TweenRef(TweenManager* manager, std::uint32_t slot, std::uint32_t generation)
        : _manager(manager), _slot(slot), _generation(generation)
    {
    }
    Detail::TweenBase* Resolve() const;
    Detail::TweenBase* ResolveMutable() const; // throws for a nested tween

    void DoSetEase(Ease ease);
    void DoSetDelay(float delay);
    void DoSetLoops(int loops, LoopType type);
    void DoSetId(std::string_view id);
    void DoSetId(int id);
    void DoSetUpdate(bool unscaledTime);
    void DoSetAutoKill(bool autoKill);
    void DoSetRelative();
    void DoFrom();
    void DoSetCallback(Detail::CallbackKind which, Callback fn);

    TweenManager* _manager = nullptr;
    std::uint32_t _slot = 0;
    std::uint32_t _generation = 0;
};

template <class Self> class BasicTweenHandle : public TweenRef
{
public:
    using TweenRef::TweenRef;

    Self& SetEase(Ease ease)
    {
        DoSetEase(ease);
        return self();
    }
    // A delay of 0 or less starts at once.
    Self& SetDelay(float seconds)
    {
        DoSetDelay(seconds);
        return self();
    }
    // loops: -1 infinite, 0 or 1 once.
    Self& SetLoops(int loops, LoopType type = LoopType::Restart)
    {
        DoSetLoops(loops, type);
        return self();
    }
    Self& SetId(std::string_view id)
    {
        DoSetId(id);
        return self();
    }
    Self& SetId(const char* id)
    {
        DoSetId(std::string_view(id));
        return self();
    }
    Self& SetId(int id)
    {
        DoSetId(id);
        return self();
    }
    // true: real (unscaled) time, runs while the game is paused; false (default): game time.
    Self& SetUpdate(bool unscaledTime)
    {
        DoSetUpdate(unscaledTime);
        return self();
    }
    // false keeps the tween after it completes, so it can be rewound and played again.
    Self& SetAutoKill(bool autoKill)
    {
        DoSetAutoKill(autoKill);
        return self();
    }
    // Fires when the delay has run out and the tween really starts (again after a rewind).
    Self& OnStart(Callback fn)
    {
        DoSetCallback(Detail::CallbackKind::Start, std::move(fn));
        return self();
    }
    Self& OnUpdate(Callback fn)
    {
        DoSetCallback(Detail::CallbackKind::Update, std::move(fn));
        return self();
    }
    Self& OnComplete(Callback fn)
    {
        DoSetCallback(Detail::CallbackKind::Complete, std::move(fn));
        return self();
    }
    // Fires once when the tween ends for any reason: completion with auto-kill, Kill, kill by
    // id, its target gone, its sequence ended. Not on Clear.
    Self& OnKill(Callback fn)
    {
        DoSetCallback(Detail::CallbackKind::Kill, std::move(fn));
        return self();
    }
    // Fires at the end of every loop.
    Self& OnStepComplete(Callback fn)
    {
        DoSetCallback(Detail::CallbackKind::StepComplete, std::move(fn));
        return self();
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class TweenHandle : public BasicTweenHandle<TweenHandle>
{
public:
    using BasicTweenHandle::BasicTweenHandle;

    // Plays from the given end value to the value the target has now; the target jumps to the
    // end value at once. Must be called before the tween starts.
    TweenHandle& From()
    {
        DoFrom();
        return *this;
    }
    // The end value is an offset from the start value.
    TweenHandle& SetRelative()
    {
        DoSetRelative();
        return *this;
    }

private:
    friend class TweenManager;
    friend class SequenceHandle;
};

// A timeline of tweens, intervals and callbacks. Elements are placed by time from the
// sequence's start; its duration is the end of its last element. It cannot change once it
// has started. Its default ease is Linear (the ease warps the sequence's own time).
class SequenceHandle : public BasicTweenHandle<SequenceHandle>
{
public:
    using BasicTweenHandle::BasicTweenHandle;

    // At the end of everything so far.
    SequenceHandle& Append(const TweenRef& tween);
    // At the same time as the element added last.
    SequenceHandle& Join(const TweenRef& tween);
    // At a time from the sequence's start.
    SequenceHandle& Insert(float atTime, const TweenRef& tween);
    // Before everything, which moves later by the tween's length.
    SequenceHandle& Prepend(const TweenRef& tween);
    SequenceHandle& AppendInterval(float seconds);
    SequenceHandle& PrependInterval(float seconds);
    SequenceHandle& AppendCallback(Callback fn);
    SequenceHandle& InsertCallback(float atTime, Callback fn);
    SequenceHandle& PrependCallback(Callback fn);

private:
    friend class TweenManager;
    enum class Place
    {
        Append,
        Join,
        Insert,
        Prepend,
    };
    void Add(Place place, float atTime, const TweenRef& tween);
};

} // namespace Engine::Tween
