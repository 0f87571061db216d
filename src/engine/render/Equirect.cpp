/*
 * Converts between directions, yaw and pitch in degrees, and image coordinates.
 * EquirectUvFromDirection chains two of the steps: (1, 0, 0) becomes yaw 90, pitch 0, then uv
 * (0.75, 0.5).
 */
#include "engine/render/Equirect.h"

#include <cmath>

namespace Engine::Render
{

YawPitch YawPitchFromDirection(const glm::vec3& direction)
{
    glm::vec3 d = glm::normalize(direction);
    float yaw = glm::degrees(std::atan2(d.x, d.z));
    // The clamp keeps a rounding error in normalize from pushing asin outside its domain, which
    // would give NaN.
    float pitch = -glm::degrees(std::asin(glm::clamp(d.y, -1.0f, 1.0f)));
    return {yaw, pitch};
}

glm::vec3 DirectionFromYawPitch(float yawDegrees, float pitchDegrees)
{
    float yaw = glm::radians(yawDegrees);
    float pitch = glm::radians(pitchDegrees);
    return {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

glm::vec2 EquirectUv(float yawDegrees, float pitchDegrees)
{
    return {0.5f + yawDegrees / 360.0f, 0.5f + pitchDegrees / 180.0f};
}

glm::vec2 EquirectUvFromDirection(const glm::vec3& direction)
{
    YawPitch yp = YawPitchFromDirection(direction);
    return EquirectUv(yp.Yaw, yp.Pitch);
}

} // namespace Engine::Render
