#include "engine/tween/TweenManager.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tween/Detail.h"

#include <algorithm>
#include <cmath>

namespace Engine::Tween
{
using Core::ArgumentException;
using Core::ArgumentNullException;
using Core::ArgumentOutOfRangeException;
using Core::InvalidOperationException;

namespace Detail
{
namespace
{

template <class T>
T Interpolate(const T& a, const T& b, float e)
{
    if constexpr (std::is_same_v<T, int>)
        return static_cast<int>(std::lround(static_cast<double>(a) + (static_cast<double>(b) - a) * e));
    else if constexpr (std::is_same_v<T, Core::Color>)
        return Core::Lerp(a, b, e);
    else
        return a + (b - a) * e;
}

float Length(float v) { return std::fabs(v); }
template <class V>
float Length(const V& v)
{
    return glm::length(v);
}

template <class T>
T ClampMagnitude(const T& v, float max)
{
    const float length = Length(v);
    if (length > max && length > 0.0f)
        return v * (max / length);
    return v;
}

float ShortAngle(float from, float to)
{
    float delta = std::fmod(to - from, 360.0f);
    if (delta > 180.0f)
        delta -= 360.0f;
    else if (delta < -180.0f)
        delta += 360.0f;
    return from + delta;
}

// From a start value to an end value along the ease.
template <class T>
class ValueTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }

    bool MakeFrom() override
    {
        if (Target.Alive())
        {
            const T now = Get();
            Start = End;
            End = now;
            Set(Start);
        }
        else
            Start = End;
        FromSet = true;
        return true;
    }
    bool MakeRelative() override
    {
        if constexpr (std::is_same_v<T, Core::Color>)
            return false;
        else
        {
            Relative = true;
            return true;
        }
    }
    void Reset() override
    {
        ResetBase();
        Get = nullptr;
        Set = nullptr;
        Start = End = T{};
        FromSet = Relative = ShortestAngles = false;
    }

    Getter<T> Get;
    Setter<T> Set;
    T Start{};
    T End{};
    bool FromSet = false;
    bool Relative = false;
    bool ShortestAngles = false;

protected:
    bool Startup() override
    {
        if (FromSet)
            return true;
        Start = Get();
        if constexpr (!std::is_same_v<T, Core::Color>)
            if (Relative)
                End = Start + End;
        if constexpr (std::is_same_v<T, glm::vec3>)
            if (ShortestAngles)
                End = {ShortAngle(Start.x, End.x), ShortAngle(Start.y, End.y), ShortAngle(Start.z, End.z)};
        return true;
    }
    void Render(int loopIndex, double loopPosition) override { Apply(EasedTime(loopIndex, loopPosition)); }
    void RenderStart() override { Apply(0.0f); }

private:
    void Apply(float eased)
    {
        if (!TargetStillThere())
            return;
        Set(Interpolate(Start, End, eased));
    }
};

// The alpha of a colour; the other channels are the target's own at every step.
class AlphaTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }

    bool MakeFrom() override
    {
        if (Target.Alive())
        {
            Core::Color now = Get();
            Start = End;
            End = now.A;
            now.A = Start;
            Set(now);
        }
        else
            Start = End;
        FromSet = true;
        return true;
    }
    void Reset() override
    {
        ResetBase();
        Get = nullptr;
        Set = nullptr;
        Start = End = 0.0f;
        FromSet = false;
    }

    Getter<Core::Color> Get;
    Setter<Core::Color> Set;
    float Start = 0.0f;
    float End = 0.0f;
    bool FromSet = false;

protected:
    bool Startup() override
    {
        if (!FromSet)
            Start = Get().A;
        return true;
    }
    void Render(int loopIndex, double loopPosition) override { Apply(EasedTime(loopIndex, loopPosition)); }
    void RenderStart() override { Apply(0.0f); }

private:
    void Apply(float eased)
    {
        if (!TargetStillThere())
            return;
        Core::Color c = Get();
        c.A = Start + (End - Start) * eased;
        Set(c);
    }
};

// Swings around the start value: segment i of n lasts in proportion to i + 1, goes to the
// next waypoint along the ease, and the last waypoint is the start value itself.
template <class T>
class PunchTween final : public TweenBase
{
public:
    static const void* Key()
    {
        static const char key = 0;
        return &key;
    }
    const void* PoolKey() const override { return Key(); }
    void Reset() override
    {
        ResetBase();
        Get = nullptr;
        Set = nullptr;
        Base = Direction = T{};
        Segments = 2;
        Elasticity = 1.0f;
    }

    Getter<T> Get;
    Setter<T> Set;
    T Base{};
    T Direction{};
    int Segments = 2;
    float Elasticity = 1.0f;

protected:
    bool Startup() override
    {
        Base = Get();
        return true;
    }
    void Render(int loopIndex, double loopPosition) override
    {
        if (!TargetStillThere())
            return;
        Set(Base + Offset(LoopTime(loopIndex, loopPosition)));
    }
    void RenderStart() override
    {
        if (!TargetLost && Target.Alive())
            Set(Base);
    }

private:
    T Waypoint(int i) const
    {
        if (i >= Segments - 1)
            return T{};
        if (i == 0)
            return Direction;
        const float strength = Length(Direction);
        const float remaining = strength - static_cast<float>(i) * (strength / static_cast<float>(Segments));
        if (i % 2 != 0)
            return -ClampMagnitude(Direction, remaining * Elasticity);
        return ClampMagnitude(Direction, remaining);
    }

    T Offset(double position) const
    {
        if (Duration <= 0.0 || position >= Duration)
            return T{};
        const double n = Segments;
        const double unit = Duration / (n * (n + 1.0) / 2.0);
        double segmentStart = 0.0;
        int i = 0;
        for (; i < Segments - 1; ++i)
        {
            const double segmentEnd = segmentStart + unit * (i + 1);
            if (position < segmentEnd)
                break;
            segmentStart = segmentEnd;
        }
        const double length = unit * (i + 1);
        const float u = static_cast<float>(std::clamp((position - segmentStart) / length, 0.0, 1.0));
        const T from = i == 0 ? T{} : Waypoint(i - 1);
        const T to = Waypoint(i);
        return from + (to - from) * Evaluate(EaseType, u);
    }
};

} // namespace
} // namespace Detail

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

TweenBase* TweenManager::TakeFromPool(const void* key)
{
    for (Pool& pool : _pools)
    {
        if (pool.Key != key)
            continue;
        if (pool.Free.empty())
            return nullptr;
        TweenBase* tween = pool.Free.back();
        pool.Free.pop_back();
        return tween;
    }
    return nullptr;
}

template <class T>
T& TweenManager::Create(TweenTarget target, float duration)
{
    if (!std::isfinite(duration))
        throw ArgumentOutOfRangeException("duration", "A tween's duration must be a finite number of seconds.");
    if (_depth == 0)
        Flush();
    T* tween = static_cast<T*>(TakeFromPool(T::Key()));
    if (!tween)
    {
        std::uint32_t slot;
        if (!_freeSlots.empty())
        {
            slot = _freeSlots.back();
            _freeSlots.pop_back();
        }
        else
        {
            slot = static_cast<std::uint32_t>(_slots.size());
            _slots.emplace_back();
        }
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
    _active[0].push_back(tween);
    return *tween;
}

TweenHandle TweenManager::HandleOf(TweenBase& tween)
{
    return TweenHandle(this, tween.Slot, _slots[tween.Slot].Generation);
}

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
    if (!getter)
        throw ArgumentNullException("getter");
    if (!setter)
        throw ArgumentNullException("setter");
    auto& tween = Create<Detail::ValueTween<T>>(std::move(target), duration);
    tween.Get = std::move(getter);
    tween.Set = std::move(setter);
    tween.End = end;
    return HandleOf(tween);
}

template TweenHandle TweenManager::To<float>(TweenTarget, Getter<float>, Setter<float>, float, float);
template TweenHandle TweenManager::To<int>(TweenTarget, Getter<int>, Setter<int>, int, float);
template TweenHandle TweenManager::To<Core::Color>(TweenTarget, Getter<Core::Color>, Setter<Core::Color>, Core::Color,
                                                   float);
template TweenHandle TweenManager::To<glm::vec2>(TweenTarget, Getter<glm::vec2>, Setter<glm::vec2>, glm::vec2, float);
template TweenHandle TweenManager::To<glm::vec3>(TweenTarget, Getter<glm::vec3>, Setter<glm::vec3>, glm::vec3, float);

TweenHandle TweenManager::ToAlpha(TweenTarget target, Getter<Core::Color> getter, Setter<Core::Color> setter,
                                  float endAlpha, float duration)
{
    if (!getter)
        throw ArgumentNullException("getter");
    if (!setter)
        throw ArgumentNullException("setter");
    auto& tween = Create<Detail::AlphaTween>(std::move(target), duration);
    tween.Get = std::move(getter);
    tween.Set = std::move(setter);
    tween.End = endAlpha;
    return HandleOf(tween);
}

template <PunchValue T>
TweenHandle TweenManager::Punch(TweenTarget target, std::type_identity_t<Getter<T>> getter,
                                std::type_identity_t<Setter<T>> setter, T punch, float duration, int vibrato,
                                float elasticity)
{
    if (!getter)
        throw ArgumentNullException("getter");
    if (!setter)
        throw ArgumentNullException("setter");
    auto& tween = Create<Detail::PunchTween<T>>(std::move(target), duration);
    tween.Get = std::move(getter);
    tween.Set = std::move(setter);
    tween.Direction = punch;
    tween.Elasticity = std::isfinite(elasticity) ? std::clamp(elasticity, 0.0f, 1.0f) : 1.0f;
    const float swings = static_cast<float>(std::max(vibrato, 0)) * static_cast<float>(tween.Duration);
    tween.Segments = std::max(2, static_cast<int>(std::min(swings, 10000.0f)));
    // The segments ease on their own; OutQuad gives the punch its snap.
    tween.EaseType = Ease::OutQuad;
    return HandleOf(tween);
}

template TweenHandle TweenManager::Punch<float>(TweenTarget, Getter<float>, Setter<float>, float, float, int, float);
template TweenHandle TweenManager::Punch<glm::vec2>(TweenTarget, Getter<glm::vec2>, Setter<glm::vec2>, glm::vec2, float,
                                                    int, float);
template TweenHandle TweenManager::Punch<glm::vec3>(TweenTarget, Getter<glm::vec3>, Setter<glm::vec3>, glm::vec3, float,
                                                    int, float);

SequenceHandle TweenManager::Sequence()
{
    auto& sequence = Create<Detail::SequenceTween>(TweenTarget(), 0.0f);
    sequence.EaseType = Ease::Linear;
    return SequenceHandle(this, sequence.Slot, _slots[sequence.Slot].Generation);
}

// ---- Shortcuts ---------------------------------------------------------------------------

TweenHandle TweenManager::LocalMove(Core::Transform& transform, glm::vec3 end, float duration)
{
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalPosition(); }, [t](glm::vec3 v) { t->SetLocalPosition(v); },
        end, duration);
}

TweenHandle TweenManager::Move(Core::Transform& transform, glm::vec3 end, float duration)
{
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->Position(); }, [t](glm::vec3 v) { t->SetPosition(v); }, end,
        duration);
}

TweenHandle TweenManager::Scale(Core::Transform& transform, glm::vec3 end, float duration)
{
    Core::Transform* t = &transform;
    return To<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalScale(); }, [t](glm::vec3 v) { t->SetLocalScale(v); }, end,
        duration);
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
    static_cast<Detail::ValueTween<glm::vec3>*>(handle.Resolve())->ShortestAngles = true;
    return handle;
}

TweenHandle TweenManager::PunchScale(Core::Transform& transform, glm::vec3 punch, float duration, int vibrato,
                                     float elasticity)
{
    Core::Transform* t = &transform;
    return Punch<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalScale(); }, [t](glm::vec3 v) { t->SetLocalScale(v); },
        punch, duration, vibrato, elasticity);
}

TweenHandle TweenManager::PunchLocalPosition(Core::Transform& transform, glm::vec3 punch, float duration, int vibrato,
                                             float elasticity)
{
    Core::Transform* t = &transform;
    return Punch<glm::vec3>(
        TweenTarget(transform.Owner()), [t] { return t->LocalPosition(); },
        [t](glm::vec3 v) { t->SetLocalPosition(v); }, punch, duration, vibrato, elasticity);
}

TweenHandle TweenManager::PunchLocalRotation(Core::Transform& transform, glm::vec3 punchDegrees, float duration,
                                             int vibrato, float elasticity)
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
    for (std::size_t i = 0; i < count; ++i)
    {
        TweenBase* tween = list[i];
        if (tween->Killed || tween->Parent || tween->Unscaled != unscaled || !tween->Playing || tween->IsComplete)
            continue;
        double dt = frameDelta;
        if (tween->Fresh)
        {
            tween->Fresh = false;
            dt = std::max(0.0, now - (unscaled ? tween->BornReal : tween->BornGame));
        }
        try
        {
            tween->Advance(dt);
        }
        catch (const std::exception& e)
        {
            Core::Log::Error(std::string("Exception in tween: ") + e.what());
            KillTween(*tween, true);
        }
        catch (...)
        {
            Core::Log::Error("Exception in tween");
            KillTween(*tween, true);
        }
    }
}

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

void TweenManager::KillTween(TweenBase& tween, bool fireKill)
{
    if (tween.Killed)
        return;
    tween.Killed = true;
    ++tween.Stamp;
    _listsDirty = true;
    _dead.push_back(&tween);
    ++_depth;
    if (tween.IsSequence())
    {
        auto& sequence = static_cast<Detail::SequenceTween&>(tween);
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
    ++_depth;
    while (!_dead.empty() || _listsDirty)
    {
        // Off the lists first, so a recycled object is never stepped under its old entry.
        Compact();
        _recycling.swap(_dead);
        for (TweenBase* tween : _recycling)
            Recycle(*tween);
        _recycling.clear();
    }
    --_depth;
}

void TweenManager::Recycle(TweenBase& tween)
{
    ++_slots[tween.Slot].Generation;
    tween.Reset();
    const void* key = tween.PoolKey();
    for (Pool& pool : _pools)
        if (pool.Key == key)
        {
            pool.Free.push_back(&tween);
            return;
        }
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

template <class Pred>
int TweenManager::KillWhere(bool complete, Pred pred)
{
    int count = 0;
    {
        DepthGuard guard(_depth);
        for (int k = 0; k < 2; ++k)
        {
            const std::size_t size = _active[k].size();
            for (std::size_t i = 0; i < size && i < _active[k].size(); ++i)
            {
                TweenBase* tween = _active[k][i];
                if (tween->Killed || tween->Parent || !pred(*tween))
                    continue;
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
                Played(*tween);
                ++count;
            }
    return count;
}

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

int TweenManager::ActiveCount() const
{
    int count = 0;
    for (auto& list : _active)
        for (TweenBase* tween : list)
            if (!tween->Killed && !tween->Parent)
                ++count;
    return count;
}

int TweenManager::PooledCount() const
{
    int count = 0;
    for (const Pool& pool : _pools)
        count += static_cast<int>(pool.Free.size());
    return count;
}

void TweenManager::ClearCachedTweens()
{
    Flush();
    for (Pool& pool : _pools)
    {
        for (TweenBase* tween : pool.Free)
        {
            const std::uint32_t slot = tween->Slot;
            ++_slots[slot].Generation;
            _slots[slot].Object.reset();
            _freeSlots.push_back(slot);
        }
        pool.Free.clear();
        pool.Free.shrink_to_fit();
    }
}

void TweenManager::Clear()
{
    ++_depth;
    for (auto& list : _active)
        for (std::size_t i = 0; i < list.size(); ++i)
            KillTween(*list[i], false);
    --_depth;
    Flush();
    ClearCachedTweens();
}

// ---- Handles -----------------------------------------------------------------------------

TweenBase* TweenRef::Resolve() const { return _manager ? _manager->Resolve(_slot, _generation) : nullptr; }

TweenBase* TweenRef::ResolveMutable() const
{
    TweenBase* tween = Resolve();
    if (tween && tween->Parent)
        throw InvalidOperationException("A tween in a sequence is controlled by its sequence.");
    return tween;
}

bool TweenRef::IsActive() const { return Resolve() != nullptr; }

bool TweenRef::IsPlaying() const
{
    const TweenBase* t = Resolve();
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
    if (t->IsComplete)
        return static_cast<float>(t->Duration);
    return static_cast<float>(std::max(0.0, t->Elapsed - t->CompletedLoops * t->Duration));
}

float TweenRef::Duration(bool includeLoops) const
{
    const TweenBase* t = Resolve();
    if (!t)
        return 0.0f;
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
    if (t->Killed)
        return;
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
    if (complete)
        t->Complete();
    _manager->KillTween(*t, true);
}

void TweenRef::Goto(float position, bool andPlay)
{
    TweenBase* t = ResolveMutable();
    if (!t)
        return;
    if (!std::isfinite(position))
        throw ArgumentOutOfRangeException("position", "The position must be a finite number of seconds.");
    t->DelayElapsed = t->Delay;
    t->DelayComplete = true;
    t->GotoElapsed(position);
    if (t->Killed)
        return;
    t->Playing = andPlay && !t->IsComplete;
    if (t->Playing)
        _manager->Played(*t);
}

void TweenRef::DoSetEase(Ease ease)
{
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
        t->Loops = loops < 0 ? -1 : std::max(1, loops);
        t->Loop = type;
    }
}

void TweenRef::DoSetId(std::string_view id)
{
    if (TweenBase* t = ResolveMutable())
    {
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

// ---- Sequences ---------------------------------------------------------------------------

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
        start = sequence.LastInsert;
        break;
    case Place::Insert:
        start = std::isfinite(atTime) ? std::max(0.0f, atTime) : 0.0;
        break;
    case Place::Prepend:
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
    if (auto* s = UnstartedSequence(ResolveMutable()))
        s->AddCallback(Seconds(atTime, "atTime"), std::move(fn));
    return *this;
}

SequenceHandle& SequenceHandle::PrependCallback(Callback fn)
{
    if (auto* s = UnstartedSequence(ResolveMutable()))
        s->AddCallback(0.0, std::move(fn));
    return *this;
}

} // namespace Engine::Tween
