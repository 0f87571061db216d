#pragma once
// Where a direction lands in an equirectangular (360 x 180 degree) image.
//
//   u = 0.5 + yaw / 360      yaw in (-180, 180], 0 = +Z forward = the image's centre column,
//                            positive yaw turns right (+X), so the right half of the image
//                            is to the viewer's right;
//   v = 0.5 + pitch / 180    pitch in [-90, 90], positive looks down (the engine's pitch), so
//                            v = 0 is the image's top row (straight up) and v = 1 its bottom.
//
// u and v are image coordinates: (0, 0) is the top-left pixel of the decoded frame. The
// video shader computes the same mapping per fragment from the view direction.
#include <glm/glm.hpp>

namespace Engine::Render
{

struct YawPitch
{
    float Yaw = 0.0f;
    float Pitch = 0.0f;
};

YawPitch YawPitchFromDirection(const glm::vec3& direction);
glm::vec3 DirectionFromYawPitch(float yawDegrees, float pitchDegrees);
glm::vec2 EquirectUv(float yawDegrees, float pitchDegrees);
glm::vec2 EquirectUvFromDirection(const glm::vec3& direction);

} // namespace Engine::Render
