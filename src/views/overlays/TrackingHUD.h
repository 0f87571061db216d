#pragma once
// Turns its object (the HUD) about the vertical axis so that it follows the player's view
// lazily: it holds still for small head movements, follows once the view has turned past
// the threshold, and slows down again when it is nearly in front. While a question is shown
// the threshold is wider. Runs after every other per-frame update. A tracked camera is
// followed with the head pose on top of it (the world's head tracking), as the player sees.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

#include <glm/glm.hpp>

namespace Views
{

class TrackingHUD : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<TrackingHUD>& s);

    void Awake() override;
    void LateUpdate() override;

    // true while a question is on screen: the wider threshold is in force.
    void PauseTracking(bool val);

    float Angle() const { return angle; }
    float TrackingSpeed() const { return _trackingSpeed; }
    float CurrentAngleThreshold() const { return _currentAngleThreshold; }
    glm::vec3 TrackedObjectForward() const { return _trackedObjectForward; }

    // Degrees between two directions; 0 when either has no length.
    static float AngleBetween(const glm::vec3& a, const glm::vec3& b);

private:
    // Any component on the camera's object; its transform is followed.
    Engine::Core::Handle<Engine::Core::Component> _trackedObject;
    float _trackingSpeed = 1.0f;
    float _normalTrackingSpeed = 0.001f;
    float _slowTrackingSpeed = 0.000001f;
    float _angleThreshold = 30.0f;
    float _questionAngleThreshold = 90.0f;
    bool _animate = false;
    float angle = 0.0f; // the name the scene editor shows
    float _lowerAngleThreshold = 5.0f;
    float _currentAngleThreshold = 30.0f;

    glm::vec3 _trackedObjectForward{0.0f, 0.0f, 1.0f};
};

} // namespace Views
