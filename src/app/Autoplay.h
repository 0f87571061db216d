#pragma once
// Plays the story the way a person would (--autoplay): at each decision the head turns to the
// chosen answer's button and the answer is given by gaze dwell, by a touch, or left to the
// countdown. The head turn is a head pose provider, so the view, the gaze ray and the cursor
// all follow it exactly as they follow a real head; the touch goes through the InputState
// like one from the platform.
#include "app/PlayerOptions.h"
#include "app/ShellAutoplay.h"

#include "engine/core/Handle.h"
#include "engine/core/World.h"
#include "engine/render/HeadPose.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Input
{
class InputState;
}
namespace Interaction
{
class GazeableUiButton;
}

namespace App
{

std::string_view AutoplaySelectName(AutoplaySelect select); // "dwell", "touch", "timeout"

// The head pose, relative to the camera rig at `eye` turned by `rigRotation`, that looks
// straight at `target` (positive yaw right, positive pitch down; no roll).
Engine::Render::HeadPose PoseToward(const glm::quat& rigRotation, const glm::vec3& eye,
                                    const glm::vec3& target);

// The pose of an underlying provider (a head script, or a still head), unless a turn holds
// the head elsewhere: a turn eases from wherever the head is to its target over the turn
// time and rests there; released, it eases back to the underlying pose.
class AutoplayHeadPose : public Engine::Render::IHeadPoseProvider
{
public:
    explicit AutoplayHeadPose(std::unique_ptr<Engine::Render::IHeadPoseProvider> underlying = nullptr);

    void Update(double unscaledTime, float unscaledDelta) override;
    Engine::Render::HeadPose Pose() const override { return _pose; }

    // Turns to `target` over `seconds` from the pose now; a new target while turning starts
    // a new ease from where the head is.
    void TurnTo(const Engine::Render::HeadPose& target, float seconds);
    // Moves the target of the turn under way without restarting its ease (the button moved).
    void Retarget(const Engine::Render::HeadPose& target) { _target = target; }
    // Eases back to the underlying pose over `seconds`.
    void Release(float seconds);
    // The head has reached the turn's target and rests on it.
    bool Resting() const { return _holding && _progress >= 1.0f; }
    bool Holding() const { return _holding; }

private:
    Engine::Render::HeadPose Underlying() const;

    std::unique_ptr<Engine::Render::IHeadPoseProvider> _underlying;
    Engine::Render::HeadPose _pose;
    Engine::Render::HeadPose _from;
    Engine::Render::HeadPose _target;
    float _seconds = 0.0f;
    float _progress = 1.0f;
    bool _holding = false;
    bool _easing = false; // an ease (to a target, or back) is under way
};

struct AutoplaySettings
{
    std::vector<int> Choices;
    AutoplaySelect Select = AutoplaySelect::Dwell;
    float TurnSeconds = 0.5f;
    // A touch waits for the gaze ray to reach the button; if it never does (a button off
    // its collider), it presses anyway this long after the turn ended.
    float TouchFallbackSeconds = 1.0f;
    glm::vec2 TouchPosition{640.0f, 360.0f}; // where the finger lands: the screen's centre
    ShellAutoplaySettings StartScreen;       // what it presses on the start screen first
};

// Watches, once a frame (a step of the player's frame, after the events), for a decision of
// the story becoming current, and answers it; and, as a person leaving the finished story,
// presses the victory screen's button the same way (it leads back to the start screen).
class Autoplay
{
public:
    Autoplay(Engine::Core::World& world, Engine::Input::InputState& input, AutoplayHeadPose& head,
             AutoplaySettings settings);
    Autoplay(const Autoplay&) = delete;
    Autoplay& operator=(const Autoplay&) = delete;

    // One frame's work.
    void Update();
    // How many decisions it has started to answer.
    std::size_t Answered() const { return _answered; }
    // What was asked of the start screen cannot be done; the reason is in the log.
    bool Failed() const { return _startScreen.Failed(); }

private:
    enum class Phase
    {
        Idle,    // no decision waiting
        Turning, // turning to the button (dwell, touch)
        Resting, // on the button: the dwell runs, or the touch is due
        Waiting, // the answer is given or left to the countdown; until the panel closes
    };

    void Begin(const std::string& node, std::size_t answers);
    void BeginVictoryButton(Interaction::GazeableUiButton& button);
    void Finish();
    bool AimAtButton(bool restart);
    void Touch();

    Engine::Core::World& _world;
    Engine::Input::InputState& _input;
    AutoplayHeadPose& _head;
    AutoplaySettings _settings;
    ShellAutoplay _startScreen;

    Phase _phase = Phase::Idle;
    std::size_t _next = 0; // the next entry of the choices
    std::size_t _answered = 0;
    Engine::Core::Handle<Interaction::GazeableUiButton> _button;
    bool _onVictoryScreen = false; // the turn is to the victory screen's button, not an answer
    double _restingSince = 0.0;
    bool _fingerDown = false;
};

} // namespace App
