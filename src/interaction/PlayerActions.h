#pragma once
// The player's four actions: moving and rotating (debug aids on a desktop; at rest on a
// phone), raising gaze on and off, and clicking.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "interaction/ActionSystem.h"
#include "interaction/GazeRoles.h"
#include "interaction/Properties.h"

#include <glm/glm.hpp>

#include <memory>

namespace Actions
{

template <class T> using Input = std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<T>>;

struct MoveActionSettings
{
    Engine::Core::Handle<Engine::Core::GameObject> PlayerTransform; // what is moved
    Engine::Core::Handle<Engine::Core::GameObject>
        CameraTransform; // whose orientation gives forward and right
    float Speed = 1.0f;
};

struct RotateActionSettings
{
    Engine::Core::Handle<Engine::Core::GameObject> CameraTransform; // what is rotated
};

class MoveAction final : public ActionSystem::IAction
{
public:
    // deltaTime: the game's frame delta (scaled), so a paused game stops moving.
    MoveAction(MoveActionSettings settings, Input<glm::vec2> velocityInput, Input<float> deltaTime);

    std::int32_t Flags() const override
    {
        return static_cast<std::int32_t>(ActionSystem::ActionFlags::DebugMode);
    }
    bool Enabled() const override { return _enabled; }
    void Update() override;
    void SetEnabled(bool enabled) { _enabled = enabled; }

    MoveActionSettings Settings;
    glm::vec2 Velocity() const { return _velocity; }
    glm::vec3 LastStep() const { return _position; }

private:
    Input<glm::vec2> _velocityInput;
    Input<float> _deltaTime;
    glm::vec2 _velocity{0.0f};
    glm::vec3 _position{0.0f};
    bool _enabled = true;
};

class RotateAction final : public ActionSystem::IAction
{
public:
    RotateAction(RotateActionSettings settings, Input<bool> shouldRotate,
                 Input<glm::vec2> angularVelocityInput);

    std::int32_t Flags() const override
    {
        return static_cast<std::int32_t>(ActionSystem::ActionFlags::DebugMode);
    }
    bool Enabled() const override { return _enabled; }
    // Degrees per frame as the mouse axes give them, not scaled by time.
    void Update() override;
    void SetEnabled(bool enabled) { _enabled = enabled; }

    RotateActionSettings Settings;
    glm::vec2 AngularVelocity() const { return _angularVelocity; }

private:
    Input<bool> _shouldRotate;
    Input<glm::vec2> _angularVelocityInput;
    glm::vec2 _angularVelocity{0.0f};
    bool _enabled = true;
};

class GazeAction final : public ActionSystem::IAction
{
public:
    explicit GazeAction(Input<Engine::Core::Handle<Interaction::IGazeable>> focusedGazeableInput);

    std::int32_t Flags() const override
    {
        return ActionSystem::ActionFlags::BuildMode | ActionSystem::ActionFlags::DebugMode;
    }
    bool Enabled() const override { return _enabled; }
    // On a change of focus: gaze off the old object, then gaze on the new one.
    void Update() override;
    void SetEnabled(bool enabled) { _enabled = enabled; }

private:
    Input<Engine::Core::Handle<Interaction::IGazeable>> _focusedGazeableInput;
    Engine::Core::Handle<Interaction::IGazeable> _lastGazeable;
    Engine::Core::Handle<Interaction::IGazeable> _focusedGazeable;
    bool _enabled = true;
};

class ClickAction final : public ActionSystem::IAction
{
public:
    ClickAction(Input<Engine::Core::Handle<Interaction::IClickable>> focusedClickable,
                Input<bool> shouldClick);

    std::int32_t Flags() const override
    {
        return ActionSystem::ActionFlags::BuildMode | ActionSystem::ActionFlags::DebugMode;
    }
    bool Enabled() const override { return _enabled; }
    // Does not ask IsClicked: a button that must not be clicked twice leaves the ray.
    void Update() override;
    void SetEnabled(bool enabled) { _enabled = enabled; }

private:
    Input<Engine::Core::Handle<Interaction::IClickable>> _focusedClickable;
    Input<bool> _shouldClick;
    bool _enabled = true;
};

} // namespace Actions
