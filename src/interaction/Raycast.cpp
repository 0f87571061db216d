/*
 * Casts a ray supplied by a getter and keeps the last hit, and slides the gaze cursor along its
 * parent's local z axis to a supplied distance. The two classes never call each other; the view
 * only reads a distance property. If that property reports a caster's hit, the cast must run
 * before the view's Update, or the cursor trails by a frame.
 */
#include "interaction/Raycast.h"

#include "engine/core/Errors.h"
#include "engine/core/Transform.h"

#include <cmath>

namespace Interaction::Raycast
{

RaycastController::RaycastController(const Engine::Physics::Physics& physics,
                                     std::shared_ptr<const RaycastControllerSettings> settings,
                                     std::shared_ptr<const IReadOnlyProperty<Engine::Physics::Ray>> ray)
    : _physics(physics), _ray(std::move(ray)), _settings(std::move(settings))
{
    // Tests the members, because the parameters have already been moved from.
    if (!_settings)
        throw Engine::Core::ArgumentNullException("settings");
    if (!_ray)
        throw Engine::Core::ArgumentNullException("ray");
}

bool RaycastController::Raycast()
{
    _hit = {};
    const Engine::Physics::Ray ray = _ray->Value();
    return _physics.Raycast(ray, _settings->MaxDistance, static_cast<std::uint32_t>(_settings->LayerMask),
                            _hit);
}

VrRaycastView::VrRaycastView(VrRaycastSettings settings,
                             std::shared_ptr<const IReadOnlyProperty<float>> hitDistance)
    : _settings(std::move(settings)), _hitDistance(std::move(hitDistance))
{
    if (!_hitDistance)
        throw Engine::Core::ArgumentNullException("hitDistance");
    Engine::Core::GameObject* origin = _settings.RaycastOrigin.Get();
    Engine::Core::GameObject* cursor = _settings.Cursor.Get();
    // Update writes only a local position, so the distance is measured from the origin only while
    // the cursor is its direct child. An empty handle raises the same error.
    if (!origin || !cursor || cursor->Transform().Parent() != &origin->Transform())
        throw Engine::Core::ArgumentException("Cursor needs to be child of Raycast Origin", "settings");
    if (!std::isfinite(_settings.CursorMaxDistance) || _settings.CursorMaxDistance <= 0.0f)
        throw Engine::Core::ArgumentOutOfRangeException(
            "CursorMaxDistance", "The cursor's maximum distance must be a positive number of scene units.");
    // Taken once, before Update starts overwriting the local scale.
    _authoredScale = cursor->Transform().LocalScale();
}

void VrRaycastView::SetEnabled(bool enabled)
{
    if (Engine::Core::GameObject* cursor = _settings.Cursor.Get())
        cursor->SetActive(enabled);
    _enabled = enabled;
}

void VrRaycastView::Update()
{
    Engine::Core::GameObject* cursor = _settings.Cursor.Get();
    if (!cursor)
        return;
    Engine::Core::Transform& transform = cursor->Transform();
    const float distance = _hitDistance->Value();
    const float maxDistance = _settings.CursorMaxDistance;
    // NaN fails both comparisons, so it needs the separate isfinite test.
    const bool rests =
        maxDistance < distance || std::abs(distance) < MinHitDistance || !std::isfinite(distance);
    if (rests)
    {
        // An earlier hit may have left the cursor shrunk.
        if (_settings.KeepAngularSize)
            transform.SetLocalScale(_authoredScale);
        transform.SetLocalPosition({0.0f, 0.0f, maxDistance});
        return;
    }
    // Pulls the cursor forward by half its size: distance 2 with scale 0.2 gives 1.9.
    float depth = distance - 0.5f * transform.LocalScale().x;
    // With authored scale 0.4, maximum 10 and distance 5.1, depth is 5.1 / 1.02 = 5 and the scale
    // halves to 0.2, whose half fills the remaining 0.1.
    if (_settings.KeepAngularSize)
    {
        // Scale with the depth the cursor is placed at, which itself stands half the (scaled)
        // size in front of the surface: depth = d - 0.5 * base * depth / max.
        depth = distance / (1.0f + 0.5f * _authoredScale.x / maxDistance);
        transform.SetLocalScale(_authoredScale * (depth / maxDistance));
    }
    transform.SetLocalPosition({0.0f, 0.0f, depth});
}

} // namespace Interaction::Raycast
