/*
 * Turns the HUD a little towards the tracked view each frame, about the vertical axis only.
 * LateUpdate measures the angle between the view's level heading and the HUD's forward, picks a
 * tracking speed from it, and uses that speed to blend the two rotations. Awake and PauseTracking
 * choose the threshold that LateUpdate compares with. The chosen speed persists between frames, so
 * the result depends on earlier angles too.
 */
#include "views/overlays/TrackingHUD.h"

#include "engine/core/World.h"
#include "engine/render/Components.h"
#include "engine/render/View.h"

#include <algorithm>
#include <cmath>

namespace Views
{

void TrackingHUD::Describe(Engine::Core::TypeSchema<TrackingHUD>& s)
{
    s.Field("_trackedObject", &TrackingHUD::_trackedObject)
        .Field("_trackingSpeed", &TrackingHUD::_trackingSpeed)
        .Field("_normalTrackingSpeed", &TrackingHUD::_normalTrackingSpeed)
        .Field("_slowTrackingSpeed", &TrackingHUD::_slowTrackingSpeed)
        .Field("_angleThreshold", &TrackingHUD::_angleThreshold)
        .Field("_questionAngleThreshold", &TrackingHUD::_questionAngleThreshold)
        .Field("_animate", &TrackingHUD::_animate)
        .Field("angle", &TrackingHUD::angle)
        .Field("_lowerAngleThreshold", &TrackingHUD::_lowerAngleThreshold)
        .Operation("PauseTracking", &TrackingHUD::PauseTracking);
}

void TrackingHUD::Awake()
{
    // Copied here because the scene may have set _angleThreshold to something other than the
    // default.
    _currentAngleThreshold = _angleThreshold;
}

void TrackingHUD::PauseTracking(bool val)
{
    _currentAngleThreshold = val ? _questionAngleThreshold : _angleThreshold;
}

float TrackingHUD::AngleBetween(const glm::vec3& a, const glm::vec3& b)
{
    const float lengths = glm::length(a) * glm::length(b);
    // Written as a negated comparison so that a NaN length also returns 0.
    if (!(lengths > 1e-12f))
        return 0.0f;
    // Rounding can push the ratio slightly past 1, where acos would give NaN.
    const float cosine = std::clamp(glm::dot(a, b) / lengths, -1.0f, 1.0f);
    return glm::degrees(std::acos(cosine));
}

namespace
{

// Component-wise interpolation the short way round, normalised.
glm::quat Lerp(const glm::quat& from, glm::quat to, float t)
{
    // A quaternion and its negative are the same rotation; flipping the sign avoids blending the
    // long way round.
    if (glm::dot(from, to) < 0.0f)
        to = -to;
    const glm::quat mixed(from.w + (to.w - from.w) * t, from.x + (to.x - from.x) * t,
                          from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
    const float length = glm::length(mixed);
    return length > 1e-12f ? mixed / length : from;
}

} // namespace

void TrackingHUD::LateUpdate()
{
    Engine::Core::Component* tracked = _trackedObject.Get();
    if (!tracked)
        return;
    Engine::Core::Transform& hud = Transform();
    // A camera's transform is the player's rig; where the player looks is the head pose on top.
    glm::quat view = tracked->Transform().Rotation();
    if (const auto* tracking = World().FindService<Engine::Render::HeadTracking>())
        if (const auto* camera = tracked->GetComponent<Engine::Render::Camera>())
            view = tracking->ViewRotation(*camera);

    _trackedObjectForward = view * glm::vec3(0.0f, 0.0f, 1.0f);
    _trackedObjectForward.y = 0.0f;
    angle = AngleBetween(_trackedObjectForward, hud.Forward());

    // Between the two thresholds the speed is left as it was. With 30 and 5, an angle of 20 keeps
    // the normal speed if the view came back from 40, and the slow speed if it has not yet passed
    // 30. With _animate set, passing the upper threshold leaves the speed alone.
    if (angle > _currentAngleThreshold)
    {
        if (!_animate)
            _trackingSpeed = _normalTrackingSpeed;
    }
    else if (angle < _lowerAngleThreshold)
        _trackingSpeed = _slowTrackingSpeed;

    // The clamp keeps a long frame or a high speed from overshooting the view.
    const float t = std::clamp(World().Clock().DeltaTime() * _trackingSpeed, 0.0f, 1.0f);
    const glm::quat turned = Lerp(hud.Rotation(), view, t);
    // Only the yaw is kept: the HUD never tilts or rolls with the head.
    hud.SetEulerAngles({0.0f, Engine::Core::EulerFromQuat(turned).y, 0.0f});
}

} // namespace Views
