/*
 * Turns polled inputs into effects on the scene: steps of the player, turns of the camera, gaze-on
 * and gaze-off calls, and clicks. Each action refuses null input properties in its constructor and
 * reads their values afresh in Update. Only the gaze action carries something from one Update into
 * the next: the object it last reported on.
 */
#include "interaction/PlayerActions.h"

#include "engine/core/Errors.h"

#include <glm/gtc/quaternion.hpp>

namespace Actions
{

namespace
{
template <class T> void Require(const T& input, const char* name)
{
    if (!input)
        throw Engine::Core::ArgumentNullException(name);
}
} // namespace

MoveAction::MoveAction(MoveActionSettings settings, Input<glm::vec2> velocityInput, Input<float> deltaTime)
    : Settings(std::move(settings)), _velocityInput(std::move(velocityInput)),
      _deltaTime(std::move(deltaTime))
{
    // Checks the members, because the parameters were moved from in the initialiser list and are
    // empty by now.
    Require(_velocityInput, "velocityInput");
    Require(_deltaTime, "deltaTime");
}

void MoveAction::Update()
{
    const glm::vec2 input = _velocityInput->Value();
    // At Speed 1 and a 0.02 s frame the scale is 0.1, so a full axis value of 1 gives a 0.1 unit
    // step.
    const float scale = Settings.Speed * 5.0f * _deltaTime->Value();
    _velocity = input * scale;
    Engine::Core::GameObject* player = Settings.PlayerTransform.Get();
    Engine::Core::GameObject* camera = Settings.CameraTransform.Get();
    if (!player || !camera)
        return;
    const glm::vec3 world = camera->Transform().Rotation() * glm::vec3(_velocity.x, 0.0f, _velocity.y);
    // Horizontal part only, not renormalised: looking down shortens the step.
    _position = glm::vec3(world.x, 0.0f, world.z);
    player->Transform().SetPosition(player->Transform().Position() + _position);
}

RotateAction::RotateAction(RotateActionSettings settings, Input<bool> shouldRotate,
                           Input<glm::vec2> angularVelocityInput)
    : Settings(std::move(settings)), _shouldRotate(std::move(shouldRotate)),
      _angularVelocityInput(std::move(angularVelocityInput))
{
    Require(_shouldRotate, "shouldRotate");
    Require(_angularVelocityInput, "angularVelocityInput");
}

void RotateAction::Update()
{
    // Read before the button test, so AngularVelocity() stays current even while nothing turns.
    _angularVelocity = _angularVelocityInput->Value();
    if (!_shouldRotate->Value())
        return;
    Engine::Core::GameObject* camera = Settings.CameraTransform.Get();
    if (!camera)
        return;
    Engine::Core::Transform& t = camera->Transform();
    const glm::quat yaw = glm::angleAxis(glm::radians(_angularVelocity.x), glm::vec3(0, 1, 0));
    const glm::quat pitch = glm::angleAxis(glm::radians(-_angularVelocity.y), glm::vec3(1, 0, 0));
    // World-space yaw first, then pitch about the camera's own horizontal axis.
    t.SetRotation(yaw * t.Rotation() * pitch);
}

GazeAction::GazeAction(Input<Engine::Core::Handle<Interaction::IGazeable>> focusedGazeableInput)
    : _focusedGazeableInput(std::move(focusedGazeableInput))
{
    Require(_focusedGazeableInput, "focusedGazeableInput");
}

void GazeAction::Update()
{
    _focusedGazeable = _focusedGazeableInput->Value();
    // An unchanged focus ends here, so gaze-on is raised once per change and not once per frame.
    if (_focusedGazeable == _lastGazeable)
        return;
    // A gazeable destroyed meanwhile cannot hear that the gaze left it.
    if (Interaction::IGazeable* last = _lastGazeable.Get())
        last->OnGazeOff();
    if (Interaction::IGazeable* focused = _focusedGazeable.Get())
        focused->OnGazeOn();
    // Stored even when empty: going from A to nothing and back to A raises gaze-on for A again.
    _lastGazeable = _focusedGazeable;
}

ClickAction::ClickAction(Input<Engine::Core::Handle<Interaction::IClickable>> focusedClickable,
                         Input<bool> shouldClick)
    : _focusedClickable(std::move(focusedClickable)), _shouldClick(std::move(shouldClick))
{
    Require(_focusedClickable, "focusedClickable");
    Require(_shouldClick, "shouldClick");
}

void ClickAction::Update()
{
    if (!_shouldClick->Value())
        return;
    // With no clickable in focus the handle is empty and the click does nothing.
    if (Interaction::IClickable* clickable = _focusedClickable->Value().Get())
        clickable->OnClick();
}

} // namespace Actions
