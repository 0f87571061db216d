#pragma once
// Ray casts against the box colliders of every scene in a world. Installed as a World
// service (`Physics::Install(world)`, found with `world.Service<Physics>()`).
//
// A ray hits a box when it enters it in front of the origin within the maximum distance:
// a ray that starts inside a box does not hit that box (it only leaves it), so a volume
// around the eye never swallows the gaze. Layer masks are bit sets: a collider on layer L is
// tested when (mask & (1 << L)) != 0; layers outside 0..31 are never tested.
#include "engine/core/Handle.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Ray.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Physics
{

inline constexpr std::uint32_t AllLayers = 0xFFFFFFFFu;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

// What a ray cast found. After a miss it is reset: distance 0, no collider.
struct RaycastHit
{
    glm::vec3 Point{0.0f};
    glm::vec3 Normal{0.0f};
    float Distance = 0.0f;
    Core::Handle<BoxCollider> Collider;

    BoxCollider* GetCollider() const { return Collider.Get(); }
    Core::GameObject* Object() const { return Collider ? &Collider->Object() : nullptr; }
};

class Physics
{
public:
    explicit Physics(Core::World& world) : _world(world) {}

    // Creates the service owned by the world (or returns the one installed).
    static Physics& Install(Core::World& world);

    // The nearest hit along the ray. A zero or non-finite direction, a non-finite origin or
    // a negative or NaN maximum distance hit nothing. Equal distances go to the collider
    // earlier in scene order.
    bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                 std::uint32_t layerMask, RaycastHit& hit) const;
    bool Raycast(const Ray& ray, float maxDistance, std::uint32_t layerMask, RaycastHit& hit) const
    {
        return Raycast(ray.Origin, ray.Direction, maxDistance, layerMask, hit);
    }
    // Every hit along the ray, nearest first.
    std::vector<RaycastHit> RaycastAll(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                       std::uint32_t layerMask) const;

    // One box against a ray with a normalised direction; the hit's collider is left empty.
    static bool RaycastBox(const BoxCollider& box, const glm::vec3& origin, const glm::vec3& unitDirection,
                           float maxDistance, RaycastHit& hit);

private:
    template <class Visit> void ForEachCandidate(std::uint32_t layerMask, Visit&& visit) const;

    Core::World& _world;
};

} // namespace Engine::Physics
