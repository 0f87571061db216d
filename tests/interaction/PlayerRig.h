/*
 * Builds a small gaze-interaction world in code, so that a test can turn the eye, queue input and
 * advance time one fixed step at a time. The constructor sets up the services, then the object
 * tree, then writes the handler's authored fields by name through the component type registry. A
 * test then uses Look, Next or TouchNextFrame to prepare a frame and Step to run it. Queued input
 * waits in _pending until a frame hook hands it to the input state. The raw pointers refer to
 * things living in the World member, so they must not outlive the rig.
 */
#pragma once
// A player rig in a fixed-step world: the PlayerHandler on "Player", its ray origin "Eye"
// looking down +Z with the cursor below it, the dwell-timer visual under the cursor, real
// input and physics services, and helpers to put gaze targets in front of the eye.
#include "TestGazeables.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/physics/Physics.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Image.h"
#include "interaction/GazeableButtons.h"
#include "interaction/InteractionComponents.h"
#include "interaction/PlayerHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace InteractionTests
{

// Something to point an authored transform reference at.
class Anchor : public Engine::Core::Component
{
};

// The ASSERT macros return from this function on failure, so the caller carries on with the field
// unset. A dotted name such as "_raycastSettings.MaxDistance" is looked up as one string.
inline void SetField(Engine::Core::Component& c, const std::string& name, const Engine::Core::Value& value)
{
    const Engine::Core::TypeInfo* type = c.Type();
    ASSERT_NE(type, nullptr) << "component type is not registered";
    const Engine::Core::FieldInfo* field = type->FindField(name);
    ASSERT_NE(field, nullptr) << "no field " << name;
    field->Set(c, value);
}

// The value carries a handle to the component, so the field refers to c itself rather than to a
// copy.
inline Engine::Core::Value Ref(Engine::Core::Component& c)
{
    return Engine::Core::Value(c.SelfHandle());
}

struct PlayerRigOptions
{
    float SubmitTime = 0.5f;
    float MaxDistance = 100.0f;
    bool MouseRaycast = false;
    // When false, Timer, Background and Fill stay null, so a fixture that dereferences them needs
    // this left on.
    bool WithTimer = true;
    // This and TapThroughPoint are written to the handler only when true; otherwise its own
    // default stands.
    bool FreshGaze = false;
    bool TapThroughPoint = false;
};

class PlayerRig
{
public:
    // The frame hook captures this, so the rig has to stay at the address where it was built.
    explicit PlayerRig(PlayerRigOptions options = {})
    {
        // Comes first because SetField finds fields through the registered type.
        Interaction::RegisterInteractionComponents(Engine::Core::ComponentRegistry::Instance());
        Input = &Engine::Input::InputState::Attach(World);
        Engine::Physics::Physics::Install(World);
        Display = &World.OwnService<Engine::Platform::DisplaySettings>(World);
        // Feeds what a test queued for the next frame, after InputState::BeginFrame.
        World.AddFrameHook(Engine::Core::FrameStep::PlatformEvents,
                           [this]
                           {
                               // A feed must not call Next itself: growing the vector here could
                               // invalidate the loop.
                               for (auto& feed : _pending)
                                   feed(*Input);
                               _pending.clear();
                           });

        // Lives until the constructor returns, so it spans each AddComponent and the field writes
        // after it. Fields must be set within it to be there when the components awake.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        Player = &Scene.CreateObject("Player");
        Eye = &Scene.CreateObject("Eye", Player);
        // Has to be a direct child of the eye, since VrRaycastView throws for any other parent.
        Cursor = &Scene.CreateObject("Cursor", Eye);
        Cursor->Transform().SetLocalScale(glm::vec3(0.2f));
        auto& eyeAnchor = Eye->AddComponent<Anchor>();
        auto& cursorAnchor = Cursor->AddComponent<Anchor>();
        auto& playerAnchor = Player->AddComponent<Anchor>();

        if (options.WithTimer)
        {
            auto& timer = Scene.CreateObject("Timer", Cursor);
            Background = &Scene.CreateObject("Background", &timer).AddComponent<Engine::Ui::Image>();
            Fill = &Scene.CreateObject("Fill", &timer).AddComponent<Engine::Ui::Image>();
            Timer = &timer.AddComponent<Interaction::GazeTimerVisualizer>();
            Timer->TimerBackground = Background->HandleTo(Background);
            Timer->TimerImage = Fill->HandleTo(Fill);
        }

        Handler = &Player->AddComponent<Interaction::PlayerHandler>();
        SetField(*Handler, "_raycastSettings.MaxDistance", options.MaxDistance);
        // -1 has every bit set, so no layer is masked out.
        SetField(*Handler, "_raycastSettings.LayerMask", -1);
        SetField(*Handler, "_vrRaycastSettings.RaycastOrigin", Ref(eyeAnchor));
        SetField(*Handler, "_vrRaycastSettings.Cursor", Ref(cursorAnchor));
        SetField(*Handler, "_moveSettings.PlayerTransform", Ref(playerAnchor));
        SetField(*Handler, "_moveSettings.CameraTransform", Ref(eyeAnchor));
        SetField(*Handler, "_rotateSettings.CameraTransform", Ref(eyeAnchor));
        SetField(*Handler, "_gazeInputProviderSettings.SubmitTime", options.SubmitTime);
        if (Timer)
            SetField(*Handler, "_gazeTimerVisualizer", Ref(*Timer));
        SetField(*Handler, "_mouseRaycast", options.MouseRaycast);
        if (options.TapThroughPoint)
            SetField(*Handler, "_tapThroughPoint", true);
        if (options.FreshGaze)
            SetField(*Handler, "_gazeInputProviderSettings.FreshGaze", true);
    }

    // A gaze target: a 1 x 1 x 0.2 box centred `distance` in front of the eye, at a yaw angle.
    template <class T> T& AddTarget(const std::string& name, float distance, float yawDegrees = 0.0f)
    {
        auto& object = Scene.CreateObject(name);
        // Yaw 0 gives +Z and yaw 90 gives +X, so a distance of 5 at yaw 90 lands at (5, 0, 0). The
        // position is in world space and counts on the eye being at the origin.
        const glm::vec3 direction =
            glm::angleAxis(glm::radians(yawDegrees), glm::vec3(0, 1, 0)) * glm::vec3(0, 0, 1);
        object.Transform().SetPosition(direction * distance);
        // Turning the box by the same yaw keeps its thin side towards the eye; at distance 5 the
        // near face is at 4.9.
        object.Transform().SetEulerAngles({0.0f, yawDegrees, 0.0f});
        object.AddComponent<Engine::Physics::BoxCollider>().SetSize({1.0f, 1.0f, 0.2f});
        return object.AddComponent<T>(Journal);
    }

    void Look(float yawDegrees, float pitchDegrees = 0.0f)
    {
        // Sets absolute angles, so successive calls do not add up. Look(90) faces a target added
        // at yaw 90.
        Eye->Transform().SetLocalEulerAngles({pitchDegrees, yawDegrees, 0.0f});
    }

    // Input for the next frame only (a press is released the frame after).
    void Next(std::function<void(Engine::Input::InputState&)> feed) { _pending.push_back(std::move(feed)); }
    void TouchNextFrame()
    {
        Next(
            [](Engine::Input::InputState& in) {
                in.TouchEvent(1, Engine::Input::TouchPhase::Began, {10, 10});
            });
        // The lift is left to Step, because queuing it here would deliver Began and Ended in the
        // same frame.
        _liftTouch = true;
    }

    void Step()
    {
        World.Step();
        // The step above has delivered Began, so Ended queued now arrives in the following step.
        if (_liftTouch)
        {
            Next(
                [](Engine::Input::InputState& in) {
                    in.TouchEvent(1, Engine::Input::TouchPhase::Ended, {10, 10});
                });
            _liftTouch = false;
        }
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            Step();
    }

    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    // Initialised from World, which must therefore be declared before it.
    Engine::Core::Scene& Scene = World.CreateScene("Main");
    Engine::Input::InputState* Input = nullptr;
    Engine::Platform::DisplaySettings* Display = nullptr;
    // The type is qualified because the member has the same name.
    std::shared_ptr<InteractionTests::Journal> Journal = std::make_shared<InteractionTests::Journal>();
    Engine::Core::GameObject* Player = nullptr;
    Engine::Core::GameObject* Eye = nullptr;
    Engine::Core::GameObject* Cursor = nullptr;
    Engine::Ui::Image* Background = nullptr;
    Engine::Ui::Image* Fill = nullptr;
    Interaction::GazeTimerVisualizer* Timer = nullptr;
    Interaction::PlayerHandler* Handler = nullptr;

private:
    std::vector<std::function<void(Engine::Input::InputState&)>> _pending;
    bool _liftTouch = false;
};

} // namespace InteractionTests
