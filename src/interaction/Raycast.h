#pragma once
// Turning a ray into what the player looks at: the ray caster with its last hit record, the
// gaze cursor placed along the gaze ray, and the cache from hit colliders to gazeables.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Ray.h"
#include "interaction/ActionSystem.h"
#include "interaction/GazeRoles.h"
#include "interaction/Properties.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Interaction::Raycast
{

using Nardel::Utilities::Common::IReadOnlyProperty;

struct RaycastControllerSettings
{
    float MaxDistance = 0.0f;
    // Collision layers as a bit set; -1 tests every layer.
    std::int32_t LayerMask = 0;
};

class IRaycastController
{
public:
    virtual ~IRaycastController() = default;
    virtual const Engine::Physics::RaycastHit& Hit() const = 0;
    // Empty after a miss, and once the hit collider is destroyed.
    virtual Engine::Core::Handle<Engine::Physics::BoxCollider> HitCollider() const = 0;
    virtual bool Raycast() = 0;
};

class RaycastController final : public IRaycastController
{
public:
    // The settings are shared with the creator, who may change them between casts.
    RaycastController(const Engine::Physics::Physics& physics,
                      std::shared_ptr<const RaycastControllerSettings> settings,
                      std::shared_ptr<const IReadOnlyProperty<Engine::Physics::Ray>> ray);

    const Engine::Physics::RaycastHit& Hit() const override { return _hit; }
    Engine::Core::Handle<Engine::Physics::BoxCollider> HitCollider() const override { return _hit.Collider; }
    // Reads the ray once and casts it; the hit record is cleared first, so after a miss it
    // holds distance 0 and no collider.
    bool Raycast() override;

    const RaycastControllerSettings& Settings() const { return *_settings; }
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled) { _enabled = enabled; }

private:
    const Engine::Physics::Physics& _physics;
    std::shared_ptr<const IReadOnlyProperty<Engine::Physics::Ray>> _ray;
    std::shared_ptr<const RaycastControllerSettings> _settings;
    Engine::Physics::RaycastHit _hit;
    bool _enabled = false;
};

struct VrRaycastSettings
{
    // Where the gaze ray starts (the view's eye point); its forward axis is the gaze.
    Engine::Core::Handle<Engine::Core::GameObject> RaycastOrigin;
    // The cursor object, a direct child of RaycastOrigin.
    Engine::Core::Handle<Engine::Core::GameObject> Cursor;
    // Where the cursor rests when nothing is hit.
    float CursorMaxDistance = 10.0f;
    // Scales the cursor with its distance so it looks the same size wherever it rests (the
    // authored scale is its size at CursorMaxDistance). Off: the authored scale always.
    bool KeepAngularSize = true;
};

// Moves the cursor along the origin's forward axis onto whatever the gaze hits. A world
// object, so a headset draws it in both eye views at the depth of the surface it rests on.
class VrRaycastView final : public ActionSystem::IUpdatable
{
public:
    // Raises "Cursor needs to be child of Raycast Origin" unless the cursor's parent is the origin.
    VrRaycastView(VrRaycastSettings settings, std::shared_ptr<const IReadOnlyProperty<float>> hitDistance);

    bool Enabled() const override { return _enabled; }
    void Update() override;
    // Shows or hides the cursor object.
    void SetEnabled(bool enabled);

    const VrRaycastSettings& Settings() const { return _settings; }

    // Below this a hit counts as none (a miss reports 0).
    static constexpr float MinHitDistance = 0.005f;

private:
    VrRaycastSettings _settings;
    std::shared_ptr<const IReadOnlyProperty<float>> _hitDistance;
    glm::vec3 _authoredScale{1.0f};
    bool _enabled = false;
};

// Maps a hit collider to the gazeable on its object. Each collider is resolved once; a
// value that no longer exists is forgotten for good, so that collider stays non-gazeable.
template <class TKey, class TValue> class ObjectCache
{
public:
    explicit ObjectCache(const Nardel::Utilities::Common::IComponentResolver& resolver) : _resolver(resolver)
    {
    }

    Engine::Core::Handle<TValue> TryGetGazedObject(const Engine::Core::Handle<TKey>& key)
    {
        if (!key.Exists() || key->IsDestroyed())
            return {};
        auto it = _dictionary.find(key.Key());
        if (it == _dictionary.end())
        {
            // No liveness test on the first lookup: the resolver just found it alive.
            Engine::Core::Handle<TValue> value = _resolver.template GetComponent<TValue>(*key.Get());
            _dictionary.emplace(key.Key(), Entry{key, value, static_cast<bool>(value)});
            return value;
        }
        Entry& entry = it->second;
        if (!entry.HasValue)
            return {};
        // A destroyed component cannot be asked: its handle answering empty means gone.
        if (entry.Value.Exists() && entry.Value->Exists())
            return entry.Value;
        entry.Value = {};
        entry.HasValue = false;
        return {};
    }

    std::size_t Count() const { return _dictionary.size(); }

private:
    struct Entry
    {
        // Holding the key keeps its lifetime token, so its address is never reused as a key.
        Engine::Core::Handle<TKey> Key;
        Engine::Core::Handle<TValue> Value;
        bool HasValue = false;
    };

    const Nardel::Utilities::Common::IComponentResolver& _resolver;
    std::unordered_map<const void*, Entry> _dictionary;
};

} // namespace Interaction::Raycast
