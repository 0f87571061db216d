/*
 * Creates tweens in slots, advances them once a frame through a world hook and pools them when
 * they end. A factory takes an object from Create, fills in its accessors and end value, and
 * returns a handle that Resolve checks by slot and generation. KillTween marks a tween and queues
 * it in _dead; Flush takes it off the _active lists and recycles it, but not before _depth is back
 * to zero. Code that walks the lists or runs callbacks while tweens may be killed therefore has to
 * hold _depth raised.
 */
#include "engine/tween/TweenManager.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tween/Detail.h"
#include "engine/tween/TweenKinds.h"

#include <algorithm>
#include <cmath>

namespace Engine::Tween
{
using Core::ArgumentException;
using Core::ArgumentNullException;
using Core::ArgumentOutOfRangeException;
using Core::InvalidOperationException;

using Detail::TweenBase;

namespace
{
// Recycling waits while this is held; an error thrown by a getter or setter still releases it.
struct DepthGuard
{
    explicit DepthGuard(int& depth) : Depth(depth) { ++Depth; }
    ~DepthGuard() { --Depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& Depth;
};
} // namespace

// ---- TweenManager ------------------------------------------------------------------------

TweenManager::TweenManager(Core::World& world) : _world(world)
{
    _active[0].reserve(256);
    _active[1].reserve(64);
    _hook = _world.AddFrameHook(Core::FrameStep::Tweens, [this] { Update(); });
}

TweenManager::~TweenManager()
{
    // The hook's lambda holds this, so it has to go before the manager does; the service entry is
    // cleared only if it still names this manager.
    _world.RemoveFrameHook(_hook);
    if (_world.FindService<TweenManager>() == this)
        _world.SetService<TweenManager>(nullptr);
    ++_depth; // no recycling while the objects go
    _slots.clear();
}

TweenManager& Tweens(Core::World& world)
{
    if (auto* existing = world.FindService<TweenManager>())
        return *existing;
    return world.OwnService<TweenManager>(world);
}

double TweenManager::Now(bool unscaled) const
{
    return unscaled ? _world.Clock().UnscaledTime() : _world.Clock().Time();
}

TweenManager::Pool* TweenManager::FindPool(const void* key)
{
    for (Pool& pool : _pools)
        if (pool.Key == key)
            return &pool;
    return nullptr;
}

// The pool holds bare pointers; the slot a tween was made in goes on owning it, so a pooled tween
// comes back with its slot already set.
TweenBase* TweenManager::TakeFromPool(const void* key)
{
    Pool* pool = FindPool(key);
    if (!pool || pool->Free.empty())
        return nullptr;
    TweenBase* tween = pool->Free.back();
    pool->Free.pop_back();
    return tween;
}

std::uint32_t TweenManager::TakeSlot()
{
    if (_freeSlots.empty())
    {
        _slots.emplace_back();
        return static_cast<std::uint32_t>(_slots.size() - 1);
    }
    const std::uint32_t slot = _freeSlots.back();
    _freeSlots.pop_back();
    return slot;
}

// Destroys the object for good, where Recycle keeps it for reuse. The generation stays with the
// slot and is not put back to zero, or an old handle could match a later tween.
void TweenManager::FreeSlot(std::uint32_t slot)
{
    // Handles to what was here no longer resolve.
    ++_slots[slot].Generation;
    _slots[slot].Object.reset();
    _freeSlots.push_back(slot);
}

template <class T> T& TweenManager::Create(TweenTarget target, float duration)
{
    if (!std::isfinite(duration))
        throw ArgumentOutOfRangeException("duration",
                                          "A tween's duration must be a finite number of seconds.");
    // Lets a tween killed earlier be reused right now; inside a step or callback the recycling has
    // to wait, so a new object may be made instead.
    if (_depth == 0)
        Flush();
    T* tween = static_cast<T*>(TakeFromPool(T::Key()));
    if (!tween)
    {
        const std::uint32_t slot = TakeSlot();
        auto object = std::make_unique<T>();
        tween = object.get();
        tween->Slot = slot;
        _slots[slot].Object = std::move(object);
    }
    tween->Manager = this;
    tween->Killed = false;
    tween->Target = std::move(target);
    tween->Duration = std::max(0.0f, duration);
    tween->EaseType = _defaultEase;
    tween->Fresh = true;
    tween->BornGame = Now(false);
    tween->BornReal = Now(true);
    // New tweens start on the game-time list, and Compact moves those that are switched to real
    // time.
    _active[0].push_back(tween);
    return *tween;
}

template <class T, class Get, class Set>
T& TweenManager::CreateWithAccessors(TweenTarget target, Get getter, Set setter, float duration)
{
    // Checked before Create, so a missing accessor leaves no half-made tween on the lists.
    if (!getter)
        throw ArgumentNullException("getter");
    if (!setter)
        throw ArgumentNullException("setter");
    auto& tween = Create<T>(std::move(target), duration);
    tween.Get = std::move(getter);
    tween.Set = std::move(setter);
    return tween;
}

TweenHandle TweenManager::HandleOf(TweenBase& tween)
{
    return TweenHandle(this, tween.Slot, _slots[tween.Slot].Generation);
}

// Killed is tested as well as the generation, because a kill raises the generation only in
// Recycle, which can wait for _depth. A tween's own OnKill therefore already finds its handle
// inactive.
TweenBase* TweenManager::Resolve(std::uint32_t slot, std::uint32_t generation) const
{
    if (slot >= _slots.size())
        return nullptr;
    const Slot& s = _slots[slot];
    if (s.Generation != generation || !s.Object || s.Object->Killed)
        return nullptr;
    return s.Object.get();
}

template <TweenValue T>
TweenHandle TweenManager::To(TweenTarget target, std::type_identity_t<Getter<T>> getter,
                             std::type_identity_t<Setter<T>> setter, T end, float duration)
{
    auto& tween = CreateWithAccessors<Detail::ValueTween<T>>(std::move(target), std::move(getter),
                                                             std::move(setter), duration);
    tween.End = end;
    return HandleOf(tween);
}

// The template's body is in this .cpp, so a further value type needs its own line here to link.
template TweenHandle TweenManager::To<float>(TweenTarget, Getter<float>, Setter<float>, float, float);
template TweenHandle TweenManager::To<int>(TweenTarget, Getter<int>, Setter<int>, int, float);
template TweenHandle TweenManager::To<Core::Color>(TweenTarget, Getter<Core::Color>, Setter<Core::Color>,
                                                   Core::Color, float);
template TweenHandle TweenManager::To<glm::vec2>(TweenTarget, Getter<glm::vec2>, Setter<glm::vec2>, glm::vec2,
                                                 float);
template TweenHandle TweenManager::To<glm::vec3>(TweenTarget, Getter<glm::vec3>, Setter<glm::vec3>, glm::vec3,
                                                 float);

TweenHandle TweenManager::ToAlpha(TweenTarget target, Getter<Core::Color> getter, Setter<Core::Color> setter,
                                  float endAlpha, float duration)
{
    auto& tween = CreateWithAccessors<Detail::AlphaTween>(std::move(target), std::move(getter),
                                                          std::move(setter), duration);
    tween.End = endAlpha;
    return HandleOf(tween);
}

template <PunchValue T>
TweenHandle TweenManager::Punch(TweenTarget target, std::type_identity_t<Getter<T>> getter,
                                std::type_identity_t<Setter<T>> setter, T punch, float duration, int vibrato,
                                float elasticity)
{
    auto& tween = CreateWithAccessors<Detail::PunchTween<T>>(std::move(target), std::move(getter),
                                                             std::move(setter), duration);
    tween.Direction = punch;
    // A value that is not finite becomes 1, because clamp would let NaN through.
    tween.Elasticity = std::isfinite(elasticity) ? std::clamp(elasticity, 0.0f, 1.0f) : 1.0f;
    // The segments are vibrato times seconds: 10 over 0.5 seconds gives 5. At least 2 are needed
    // to go out and come back, and the cap of 10000 keeps the cast within int and bounds the loop
    // in PunchTween::Offset.
    const float swings = static_cast<float>(std::max(vibrato, 0)) * static_cast<float>(tween.Duration);
    tween.Segments = std::max(2, static_cast<int>(std::min(swings, 10000.0f)));
    // The segments ease on their own; OutQuad gives the punch its snap.
    tween.EaseType = Ease::OutQuad;
    return HandleOf(tween);
}

template TweenHandle TweenManager::Punch<float>(TweenTarget, Getter<float>, Setter<float>, float, float, int,
                                                float);
template TweenHandle TweenManager::Punch<glm::vec2>(TweenTarget, Getter<glm::vec2>, Setter<glm::vec2>,
                                                    glm::vec2, float, int, float);
template TweenHandle TweenManager::Punch<glm::vec3>(TweenTarget, Getter<glm::vec3>, Setter<glm::vec3>,
                                                    glm::vec3, float, int, float);

SequenceHandle TweenManager::Sequence()
{
    auto& sequence = Create<Detail::SequenceTween>(TweenTarget(), 0.0f);
    sequence.EaseType = Ease::Linear;
    return SequenceHandle(this, sequence.Slot, _slots[sequence.Slot].Generation);
}

// ---- Shortcuts ---------------------------------------------------------------------------

TweenHandle TweenManager::LocalMove(Core::Transform& transform, glm::vec3 end, float duration)
{
    // The lambdas hold a bare pointer, so the transform's owner is given as target: the tween asks
    // whether the target is still there before it writes a step's value. The other transform
    // shortcuts do the same.
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalPosition(); },
        [t](glm::vec3 v) { t->SetLocalPosition(v); }, end, duration);
}

TweenHandle TweenManager::Move(Core::Transform& transform, glm::vec3 end, float duration)
{
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->Position(); },
        [t](glm::vec3 v) { t->SetPosition(v); }, end, duration);
}

TweenHandle TweenManager::Scale(Core::Transform& transform, glm::vec3 end, float duration)
{
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalScale(); },
        [t](glm::vec3 v) { t->SetLocalScale(v); }, end, duration);
}

TweenHandle TweenManager::Scale(Core::Transform& transform, float end, float duration)
{
    return Scale(transform, glm::vec3(end), duration);
}

TweenHandle TweenManager::LocalRotate(Core::Transform& transform, glm::vec3 endDegrees, float duration)
{
    Core::Transform* t = &transform;
    TweenHandle handle = To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalEulerAngles(); },
        [t](glm::vec3 v) { t->SetLocalEulerAngles(v); }, endDegrees, duration);
    // Set before the tween starts, because Startup is where the end angles are worked out. Resolve
    // can't return null here, as the tween was made just above.
    static_cast<Detail::ValueTween<glm::vec3>*>(handle.Resolve())->ShortestAngles = true;
    return handle;
}

TweenHandle TweenManager::PunchScale(Core::Transform& transform, glm::vec3 punch, float duration, int vibrato,
                                     float elasticity)
{
    Core::Transform* t = &transform;
    return Punch<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalScale(); },
        [t](glm::vec3 v) { t->SetLocalScale(v); }, punch, duration, vibrato, elasticity);
}

TweenHandle TweenManager::PunchLocalPosition(Core::Transform& transform, glm::vec3 punch, float duration,
                                             int vibrato, float elasticity)
{
    Core::Transform* t = &transform;
    return Punch<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalPosition(); },
        [t](glm::vec3 v) { t->SetLocalPosition(v); }, punch, duration, vibrato, elasticity);
}

TweenHandle TweenManager::PunchLocalRotation(Core::Transform& transform, glm::vec3 punchDegrees,
                                             float duration, int vibrato, float elasticity)
{
    Core::Transform* t = &transform;
    return Punch<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalEulerAngles(); },
        [t](glm::vec3 v) { t->SetLocalEulerAngles(v); }, punchDegrees, duration, vibrato, elasticity);
}

TweenHandle TweenManager::MaterialFloat(const std::shared_ptr<Core::Material>& material, std::string property,
                                        float end, float duration)
{
    if (!material)
        throw ArgumentNullException("material");
    // The lambdas carry their own copy of property, since they outlive this call. They hold the
    // material by bare pointer and rely on the TweenTarget to tell when it is gone.
    Core::Material* m = material.get();
    return To<float>(
        TweenTarget(material), [m, property] { return m->GetFloat(property); },
        [m, property](float v) { m->SetFloat(property, v); }, end, duration);
}

TweenHandle TweenManager::MaterialColor(const std::shared_ptr<Core::Material>& material, std::string property,
                                        Core::Color end, float duration)
{
    if (!material)
        throw ArgumentNullException("material");
    Core::Material* m = material.get();
    return To<Core::Color>(
        TweenTarget(material), [m, property] { return m->GetColor(property); },
        [m, property](Core::Color c) { m->SetColor(property, c); }, end, duration);
}

TweenHandle TweenManager::MaterialAlpha(const std::shared_ptr<Core::Material>& material, std::string property,
                                        float endAlpha, float duration)
{
    if (!material)
        throw ArgumentNullException("material");
    Core::Material* m = material.get();
    return ToAlpha(
        TweenTarget(material), [m, property] { return m->GetColor(property); },
        [m, property](Core::Color c) { m->SetColor(property, c); }, endAlpha, duration);
}

// ---- The frame step ----------------------------------------------------------------------

void TweenManager::Update()
{
    const Core::Clock& clock = _world.Clock();
    Flush();
    Step(false, clock.DeltaTime(), clock.Time());
    // Tweens switched to real time during the game pass still run this frame.
    Flush();
    Step(true, clock.UnscaledDeltaTime(), clock.UnscaledTime());
    Flush();
}

void TweenManager::Step(bool unscaled, double frameDelta, double now)
{
    DepthGuard guard(_depth);
    std::vector<TweenBase*>& list = _active[unscaled ? 1 : 0];
    // Tweens created during this pass wait for the next one.
    const std::size_t count = list.size();
    // Goes by index because a callback may create tweens and make the vector regrow; entries
    // aren't removed meanwhile, as the guard holds back Compact.
    for (std::size_t i = 0; i < count; ++i)
    {
        TweenBase* tween = list[i];
        // Nested tweens are left to their sequence, and a tween whose time mode was switched waits
        // here until Compact has moved it.
        if (tween->Killed || tween->Parent || tween->Unscaled != unscaled || !tween->Playing ||
            tween->IsComplete)
            continue;
        double dt = frameDelta;
        if (tween->Fresh)
        {
            tween->Fresh = false;
            // A tween made or resumed at time 5.00 and first stepped at 5.01 advances 0.01, even
            // if the frame was longer; one made at the current time advances 0.
            dt = std::max(0.0, now - (unscaled ? tween->BornReal : tween->BornGame));
        }
        try
        {
            tween->Advance(dt);
        }
        catch (const std::exception& e)
        {
            Core::Log::Error(std::string("Exception in tween: ") + e.what());
            // Ended here, so a getter or setter that keeps throwing is logged once and not every
            // frame.
            KillTween(*tween, true);
        }
        catch (...)
        {
            Core::Log::Error("Exception in tween");
            KillTween(*tween, true);
        }
    }
}

// Holds _depth so that a tween killed by its own callback isn't reset, which would destroy fn
// while it runs. Exceptions stop here, so the other tweens of the step go on.
void TweenManager::Invoke(const Callback& fn)
{
    ++_depth;
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        Core::Log::Error(std::string("Exception in tween callback: ") + e.what());
    }
    catch (...)
    {
        Core::Log::Error("Exception in tween callback");
    }
    --_depth;
}

// When this is called with _depth at zero the tween has been recycled on return, so the caller
// must not use it afterwards.
void TweenManager::KillTween(TweenBase& tween, bool fireKill)
{
    if (tween.Killed)
        return;
    // Marked before any callback runs, so an OnKill that kills the same tween again returns at
    // once and fires only once.
    tween.Killed = true;
    ++tween.Stamp;
    _listsDirty = true;
    _dead.push_back(&tween);
    ++_depth;
    if (tween.IsSequence())
    {
        auto& sequence = static_cast<Detail::SequenceTween&>(tween);
        // Children end with their sequence, and their OnKill fires before the sequence's own.
        for (std::size_t i = 0; i < sequence.Items.size(); ++i)
            if (TweenBase* child = sequence.Items[i].Child)
                KillTween(*child, fireKill);
    }
    if (fireKill)
        tween.Fire(tween.OnKillFn);
    --_depth;
    Flush();
}

void TweenManager::Compact()
{
    _listsDirty = false;
    for (int k = 0; k < 2; ++k)
    {
        std::vector<TweenBase*>& list = _active[k];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            TweenBase* tween = list[i];
            if (tween->Killed || tween->Parent)
                continue;
            if (tween->Unscaled != (k == 1))
            {
                // From list 0 the tween lands ahead of the second pass, which keeps it; from list
                // 1 it lands on the list already done, where it belongs.
                _active[1 - k].push_back(tween);
                continue;
            }
            list[kept++] = tween;
        }
        list.resize(kept);
    }
}

void TweenManager::Flush()
{
    if (_depth > 0)
        return;
    // Stops a nested Flush: resetting a tween destroys captured objects, and their destructors may
    // kill others.
    ++_depth;
    while (!_dead.empty() || _listsDirty)
    {
        // Off the lists first, so a recycled object is never stepped under its old entry.
        Compact();
        // After the swap _dead is free to take such kills while _recycling is walked, and the loop
        // goes round again for them.
        _recycling.swap(_dead);
        for (TweenBase* tween : _recycling)
            Recycle(*tween);
        _recycling.clear();
    }
    --_depth;
}

void TweenManager::Recycle(TweenBase& tween)
{
    // Raised before Reset, so that old handles stop resolving before captured objects are
    // destroyed. The object stays in its slot and only its pointer goes to the pool.
    ++_slots[tween.Slot].Generation;
    tween.Reset();
    const void* key = tween.PoolKey();
    if (Pool* pool = FindPool(key))
        pool->Free.push_back(&tween);
    else
        _pools.push_back(Pool{key, {&tween}});
}

void TweenManager::Played(TweenBase& tween)
{
    // Counts from now, not from the start of the frame.
    tween.Fresh = true;
    tween.BornGame = Now(false);
    tween.BornReal = Now(true);
}

// ---- Manager-wide control ----------------------------------------------------------------

template <class Pred> int TweenManager::KillWhere(bool complete, Pred pred)
{
    int count = 0;
    {
        // The inner block releases the guard before the Flush below, which would otherwise do
        // nothing.
        DepthGuard guard(_depth);
        for (int k = 0; k < 2; ++k)
        {
            // The size is taken once, so tweens created by the callbacks of this loop aren't
            // killed with the rest.
            const std::size_t size = _active[k].size();
            for (std::size_t i = 0; i < size && i < _active[k].size(); ++i)
            {
                TweenBase* tween = _active[k][i];
                if (tween->Killed || tween->Parent || !pred(*tween))
                    continue;
                // Complete may already kill a tween that has auto-kill; KillTween then returns at
                // once and the tween is still counted. With infinite loops Complete is ignored,
                // and the kill happens all the same.
                if (complete)
                    tween->Complete();
                KillTween(*tween, true);
                ++count;
            }
        }
    }
    Flush();
    return count;
}

int TweenManager::Kill(std::string_view id, bool complete)
{
    return KillWhere(complete, [id](const TweenBase& t) { return t.HasId(id); });
}

int TweenManager::Kill(int id, bool complete)
{
    return KillWhere(complete, [id](const TweenBase& t) { return t.HasId(id); });
}

int TweenManager::KillAll(bool complete)
{
    return KillWhere(complete, [](const TweenBase&) { return true; });
}

// Counts only the tweens it really stops, so a second call in a row returns 0; nested tweens are
// left alone, as their sequence is in charge.
int TweenManager::Pause(std::string_view id)
{
    int count = 0;
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent && tween->HasId(id) && tween->Playing)
            {
                tween->Playing = false;
                ++count;
            }
    return count;
}

int TweenManager::Play(std::string_view id)
{
    int count = 0;
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent && tween->HasId(id) && !tween->Playing && !tween->IsComplete)
            {
                tween->Playing = true;
                // Without this the next step would give the tween a whole frame, including time in
                // which it was still paused.
                Played(*tween);
                ++count;
            }
    return count;
}

// Paused tweens and completed ones that were kept count too, unless alsoCheckPlaying is set.
bool TweenManager::IsTweening(std::string_view id, bool alsoCheckPlaying) const
{
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent && tween->HasId(id) &&
                (!alsoCheckPlaying || (tween->Playing && !tween->IsComplete)))
                return true;
    return false;
}

bool TweenManager::IsTweening(int id, bool alsoCheckPlaying) const
{
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent && tween->HasId(id) &&
                (!alsoCheckPlaying || (tween->Playing && !tween->IsComplete)))
                return true;
    return false;
}

int TweenManager::PlayingCount() const
{
    int count = 0;
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent && tween->Playing && !tween->IsComplete)
                ++count;
    return count;
}

// A sequence counts as one whatever it contains; the Killed test keeps the number right before
// Flush has tidied the lists.
int TweenManager::ActiveCount() const
{
    int count = 0;
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent)
                ++count;
    return count;
}

// Tweens killed but still waiting in _dead are counted neither here nor in ActiveCount.
int TweenManager::PooledCount() const
{
    int count = 0;
    for (const Pool& pool : _pools)
        count += static_cast<int>(pool.Free.size());
    return count;
}

void TweenManager::ClearCachedTweens()
{
    // Brings the latest kills into the pools first, so they are freed as well; inside a callback
    // this waits, and only what is already pooled goes.
    Flush();
    for (Pool& pool : _pools)
    {
        for (TweenBase* tween : pool.Free)
            FreeSlot(tween->Slot);
        pool.Free.clear();
        pool.Free.shrink_to_fit();
    }
}

void TweenManager::Clear()
{
    // Keeps the lists unchanged during the walk; passing false to KillTween leaves OnKill silent,
    // and nested tweens go with their sequence.
    ++_depth;
    for (auto& list : _active)
        for (std::size_t i = 0; i < list.size(); ++i)
            KillTween(*list[i], false);
    --_depth;
    Flush();
    ClearCachedTweens();
}

} // namespace Engine::Tween
