#pragma once
// The tweening library of one World. The manager joins the frame at FrameStep::Tweens and
// advances game-time tweens with the game clock, then real-time ones with the unscaled
// clock. Tweens auto-play; a tween created during a frame starts counting from that moment,
// so a tween made at game time T with duration d ends at T + d, as a delayed call would.
//
// Tween objects are recycled: a killed tween goes back to a pool of its kind and the next
// tween of that kind reuses it, so running tweens allocate nothing per frame.
// ClearCachedTweens frees the pool. Main thread only.
//
//   auto& tweens = Engine::Tween::Tweens(world);
//   tweens.To(image, [&] { return alpha; }, [&](float a) { alpha = a; }, 1.0f, 0.5f)
//       .SetEase(Ease::InSine).SetDelay(1.0f).OnComplete([] { ... });
#include "engine/core/Color.h"
#include "engine/core/Material.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/tween/TweenTarget.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Engine::Tween
{

template <class T> using Getter = std::function<T()>;
template <class T> using Setter = std::function<void(T)>;

// Values a tween can run between. int rounds to the nearest whole number on the way and
// ends exactly on its end value.
template <class T>
concept TweenValue = std::same_as<T, float> || std::same_as<T, int> || std::same_as<T, Core::Color> ||
    std::same_as<T, glm::vec2> || std::same_as<T, glm::vec3>;
template <class T>
concept PunchValue = std::same_as<T, float> || std::same_as<T, glm::vec2> || std::same_as<T, glm::vec3>;

class TweenManager
{
public:
    explicit TweenManager(Core::World& world);
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // ---- Creating tweens -----------------------------------------------------------------
    // From the value the getter gives when the tween starts (after its delay) to end.
    template <TweenValue T>
    TweenHandle To(TweenTarget target, std::type_identity_t<Getter<T>> getter,
                   std::type_identity_t<Setter<T>> setter, T end, float duration);
    template <TweenValue T>
    TweenHandle To(std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter, T end,
                   float duration)
    {
        return To<T>(TweenTarget(), std::move(getter), std::move(setter), end, duration);
    }
    // Only the alpha changes; red, green and blue are read from the target every step, so a
    // colour tween running beside it keeps its effect.
    TweenHandle ToAlpha(TweenTarget target, Getter<Core::Color> getter, Setter<Core::Color> setter,
                        float endAlpha, float duration);
    // Shakes around the start value and comes back exactly to it: the first swing goes to
    // start + punch, each next one the other way, smaller, elasticity scaling the backward
    // swings (0..1); vibrato swings per second.
    template <PunchValue T>
    TweenHandle Punch(TweenTarget target, std::type_identity_t<Getter<T>> getter,
                      std::type_identity_t<Setter<T>> setter, T punch, float duration, int vibrato = 10,
                      float elasticity = 1.0f);
    SequenceHandle Sequence();

    // Shortcuts on transforms (the target is the transform's object).
    TweenHandle LocalMove(Core::Transform& transform, glm::vec3 end, float duration);
    TweenHandle Move(Core::Transform& transform, glm::vec3 end, float duration);
    TweenHandle Scale(Core::Transform& transform, glm::vec3 end, float duration);
    TweenHandle Scale(Core::Transform& transform, float end, float duration);
    // Local Euler angles in degrees, each axis the short way round.
    TweenHandle LocalRotate(Core::Transform& transform, glm::vec3 endDegrees, float duration);
    TweenHandle PunchScale(Core::Transform& transform, glm::vec3 punch, float duration, int vibrato = 10,
                           float elasticity = 1.0f);
    TweenHandle PunchLocalPosition(Core::Transform& transform, glm::vec3 punch, float duration,
                                   int vibrato = 10, float elasticity = 1.0f);
    TweenHandle PunchLocalRotation(Core::Transform& transform, glm::vec3 punchDegrees, float duration,
                                   int vibrato = 10, float elasticity = 1.0f);

    // Shortcuts on material properties ("_Fade", "_Blend", "_Color"); the material is held weakly.
    TweenHandle MaterialFloat(const std::shared_ptr<Core::Material>& material, std::string property,
                              float end, float duration);
    TweenHandle FadeMaterialFloat(const std::shared_ptr<Core::Material>& material, std::string property,
                                  float end, float duration)
    {
        return MaterialFloat(material, std::move(property), end, duration);
    }
    TweenHandle MaterialColor(const std::shared_ptr<Core::Material>& material, std::string property,
                              Core::Color end, float duration);
    TweenHandle MaterialAlpha(const std::shared_ptr<Core::Material>& material, std::string property,
                              float endAlpha, float duration);

    // ---- Manager-wide control (top-level tweens and sequences; nested ones follow their
    // sequence) ----------------------------------------------------------------------------
    // Kills every tween with this id: OnKill fires; with complete they first go to their end
    // (OnComplete fires). Returns how many were killed.
    int Kill(std::string_view id, bool complete = false);
    int Kill(const char* id, bool complete = false) { return Kill(std::string_view(id), complete); }
    int Kill(int id, bool complete = false);
    int KillAll(bool complete = false);
    int Pause(std::string_view id);
    int Play(std::string_view id);
    bool IsTweening(std::string_view id, bool alsoCheckPlaying = false) const;
    bool IsTweening(const char* id, bool alsoCheckPlaying = false) const
    {
        return IsTweening(std::string_view(id), alsoCheckPlaying);
    }
    bool IsTweening(int id, bool alsoCheckPlaying = false) const;
    int PlayingCount() const;
    int ActiveCount() const;
    int PooledCount() const;
    // Frees the recycled tween objects (the running ones stay).
    void ClearCachedTweens();
    // Drops every tween at once, without callbacks, and frees the pool.
    void Clear();

    Ease DefaultEase() const { return _defaultEase; }
    void SetDefaultEase(Ease ease) { _defaultEase = ease == Ease::Default ? LibraryDefaultEase : ease; }

    // The frame step: game-time tweens, then real-time ones. The frame hook calls it.
    void Update();

private:
    friend class TweenRef;
    friend class SequenceHandle;
    friend class Detail::TweenBase;

    struct Slot
    {
        std::unique_ptr<Detail::TweenBase> Object;
        std::uint32_t Generation = 1;
    };
    struct Pool
    {
        const void* Key;
        std::vector<Detail::TweenBase*> Free;
    };

    template <class T> T& Create(TweenTarget target, float duration);
    // Create for the kinds that read and write their target through a getter and a setter.
    template <class T, class Get, class Set>
    T& CreateWithAccessors(TweenTarget target, Get getter, Set setter, float duration);
    Pool* FindPool(const void* key);
    Detail::TweenBase* TakeFromPool(const void* key);
    std::uint32_t TakeSlot();
    void FreeSlot(std::uint32_t slot);
    TweenHandle HandleOf(Detail::TweenBase& tween);
    Detail::TweenBase* Resolve(std::uint32_t slot, std::uint32_t generation) const;
    void Step(bool unscaled, double frameDelta, double now);
    void KillTween(Detail::TweenBase& tween, bool fireKill);
    template <class Pred> int KillWhere(bool complete, Pred pred);
    void Invoke(const Callback& fn);
    void Compact();
    void Flush();
    void Recycle(Detail::TweenBase& tween);
    void Played(Detail::TweenBase& tween);
    double Now(bool unscaled) const;

    Core::World& _world;
    Core::HookId _hook = 0;
    Ease _defaultEase = LibraryDefaultEase;
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _freeSlots;
    std::vector<Pool> _pools;
    std::vector<Detail::TweenBase*> _active[2]; // game time, real time; creation order
    std::vector<Detail::TweenBase*> _dead;
    std::vector<Detail::TweenBase*> _recycling;
    int _depth = 0; // > 0 while updating or in a callback: recycling waits
    bool _listsDirty = false;
};

// The manager of a world, installed on first use.
TweenManager& Tweens(Core::World& world);

} // namespace Engine::Tween
