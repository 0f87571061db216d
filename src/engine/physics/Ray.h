#pragma once
// A ray in world space: where it starts and where it points (any length; users normalise).
#include <glm/glm.hpp>

namespace Engine::Physics
{

struct Ray
{
    glm::vec3 Origin{0.0f};
    glm::vec3 Direction{0.0f, 0.0f, 1.0f};

    glm::vec3 GetPoint(float distance) const { return Origin + glm::normalize(Direction) * distance; }
};

} // namespace Engine::Physics
