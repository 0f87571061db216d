/*
 * Casts world-space rays against the box colliders in a world's scenes. Both kinds of cast
 * normalise the direction first, then walk the same filtered set of boxes and run an interval test
 * on each in that box's local space. The single cast keeps the nearest candidate, while the other
 * gathers them all and sorts at the end. Nothing is cached between casts, so a moved, resized or
 * disabled box counts from the next call on.
 */
#include "engine/physics/Physics.h"

#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace Engine::Physics
{

namespace
{
bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool LayerInMask(int layer, std::uint32_t mask)
{
    // The range test has to come before the shift, because shifting a 32-bit value by a negative
    // amount or by 32 or more is undefined. Mask 5 (binary 101) lets layers 0 and 2 through.
    return layer >= 0 && layer < 32 && (mask & (1u << static_cast<unsigned>(layer))) != 0;
}

// Normalises the cast's inputs; false when they cannot hit anything.
bool PrepareCast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, glm::vec3& unit)
{
    // An infinite maximum distance is allowed; only NaN and negative values are refused.
    if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    const float length = glm::length(direction);
    // Finite components can still give a length of zero or infinity, by underflow or overflow when
    // squared, so the length is checked before dividing by it.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    unit = direction / length;
    return true;
}
} // namespace

Physics& Physics::Install(Core::World& world)
{
    if (Physics* existing = world.FindService<Physics>())
        return *existing;
    return world.OwnService<Physics>(world);
}

bool Physics::RaycastBox(const BoxCollider& box, const glm::vec3& origin, const glm::vec3& unitDirection,
                         float maxDistance, RaycastHit& hit)
{
    // The box is axis-aligned in its local space; carrying the ray there keeps the ray
    // parameter in world units (the local direction is not renormalised), so rotation,
    // scale and shear of the hierarchy all come out right.
    const glm::mat4 toWorld = box.Transform().LocalToWorld();
    const glm::mat4 toLocal = glm::inverse(toWorld);
    const glm::vec3 o = glm::vec3(toLocal * glm::vec4(origin, 1.0f));
    // The w of 0 keeps the translation out of the direction. Take a size 1 box at the world
    // origin, scaled by 2, and a ray from z = -5 along +z: o.z is -2.5 and d.z is 0.5, so the low
    // face at -0.5 gives t = 4, the world distance.
    const glm::vec3 d = glm::vec3(toLocal * glm::vec4(unitDirection, 0.0f));
    if (!Finite(o) || !Finite(d))
        return false; // a collapsed (zero-scale) box has no inside to hit

    const glm::vec3 half = glm::abs(box.Size()) * 0.5f;
    const glm::vec3 lo = box.Center() - half;
    const glm::vec3 hi = box.Center() + half;

    // The ray is inside the box where its per-axis intervals overlap, so tEnter keeps the latest
    // entry and tExit the earliest exit.
    float tEnter = -std::numeric_limits<float>::infinity();
    float tExit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A ray parallel to this pair of faces never crosses them: it misses if it starts outside
        // them, otherwise the axis sets no limit. Dividing here could give 0/0, a NaN.
        if (d[axis] == 0.0f)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        // Entering through the low face means travelling +axis: the outward normal is -axis.
        float sign = -1.0f;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        // The comparison is strict, so a ray entering exactly through an edge or corner takes its
        // normal from the lowest axis involved.
        if (t0 > tEnter)
        {
            tEnter = t0;
            enterAxis = axis;
            enterSign = sign;
        }
        tExit = std::min(tExit, t1);
        // Equal values pass, so a ray that only touches an edge still counts as a hit.
        if (tEnter > tExit)
            return false;
    }
    // Behind the origin, or the origin is inside (the ray only leaves the box).
    if (enterAxis < 0 || tEnter < 0.0f || tEnter > maxDistance)
        return false;

    // Both limits are inclusive: an origin exactly on the entry face hits at distance 0, and a
    // face exactly at maxDistance is still reached.
    glm::vec3 localNormal(0.0f);
    localNormal[enterAxis] = enterSign;
    // Normals transform with the inverse transpose so non-uniform scale keeps them normal.
    const glm::mat3 normalMatrix = glm::transpose(glm::mat3(toLocal));
    glm::vec3 normal = normalMatrix * localNormal;
    const float normalLength = glm::length(normal);
    hit.Normal = normalLength > 0.0f ? normal / normalLength : localNormal;
    hit.Distance = tEnter;
    hit.Point = origin + unitDirection * tEnter;
    hit.Collider = {};
    return true;
}

template <class Visit> void Physics::ForEachCandidate(std::uint32_t layerMask, Visit&& visit) const
{
    for (Core::Scene* scene : _world.Scenes())
        for (BoxCollider* box : scene->FindComponents<BoxCollider>())
            if (box->IsHittable() && LayerInMask(box->Layer(), layerMask))
                visit(*box);
}

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                      std::uint32_t layerMask, RaycastHit& hit) const
{
    // Reset before the checks, so a caller that reuses the struct never sees an older result after
    // a miss.
    hit = RaycastHit{};
    glm::vec3 unit;
    if (!PrepareCast(origin, direction, maxDistance, unit))
        return false;
    bool found = false;
    ForEachCandidate(layerMask,
                     [&](BoxCollider& box)
                     {
                         RaycastHit candidate;
                         if (RaycastBox(box, origin, unit, maxDistance, candidate) &&
                             (!found || candidate.Distance < hit.Distance))
                         {
                             hit = candidate;
                             // Set after the copy, which would otherwise overwrite it with the
                             // candidate's empty handle.
                             hit.Collider = box.HandleTo(&box);
                             found = true;
                         }
                     });
    return found;
}

std::vector<RaycastHit> Physics::RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                                            float maxDistance, std::uint32_t layerMask) const
{
    std::vector<RaycastHit> hits;
    glm::vec3 unit;
    if (!PrepareCast(origin, direction, maxDistance, unit))
        return hits;
    ForEachCandidate(layerMask,
                     [&](BoxCollider& box)
                     {
                         RaycastHit candidate;
                         if (RaycastBox(box, origin, unit, maxDistance, candidate))
                         {
                             candidate.Collider = box.HandleTo(&box);
                             hits.push_back(candidate);
                         }
                     });
    // The stable sort leaves hits at equal distances in the order the scenes were walked.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaycastHit& a, const RaycastHit& b) { return a.Distance < b.Distance; });
    return hits;
}

} // namespace Engine::Physics
