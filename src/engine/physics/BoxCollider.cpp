/*
 * Computes the world-space corners of a box collider and registers the component type under its
 * name.
 */
#include "engine/physics/BoxCollider.h"

#include "engine/physics/PhysicsComponents.h"

namespace Engine::Physics
{

std::array<glm::vec3, 8> BoxCollider::WorldCorners() const
{
    const glm::mat4 toWorld = Transform().LocalToWorld();
    const glm::vec3 half = glm::abs(_size) * 0.5f;
    std::array<glm::vec3, 8> corners{};
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i pick the high or low side on x, y and z: corner 5 (binary 101) is
        // high x, low y, high z.
        glm::vec3 local = _center + glm::vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y,
                                              (i & 4) ? half.z : -half.z);
        corners[static_cast<std::size_t>(i)] = glm::vec3(toWorld * glm::vec4(local, 1.0f));
    }
    return corners;
}

void RegisterPhysicsComponents(Core::ComponentRegistry& registry)
{
    registry.Register<BoxCollider>("BoxCollider");
}

} // namespace Engine::Physics
