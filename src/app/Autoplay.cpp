/*
 * Answers story decisions by turning the head and, if asked, pressing a finger, once per frame.
 * Update looks up the panel, the current node and the victory screen afresh, then moves a small
 * state machine: idle, turning, resting, waiting, and back to idle when the question or screen
 * goes away. The turn itself lives in AutoplayHeadPose, which must be updated each frame as well,
 * because the player reads its resting state to know when the turn has ended.
 */
#include "app/Autoplay.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/input/InputState.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/Components.h"
#include "engine/render/View.h"
#include "interaction/GazeableButtons.h"
#include "interaction/PlayerHandler.h"
#include "interaction/Raycast.h"
#include "story/state_machine/StateRunnerMono.h"
#include "views/decisions/DecisionNodeProcessor.h"
#include "views/decisions/DecisionsHandler.h"
#include "views/screens/GameOverHandler.h"

#include <algorithm>
#include <cmath>

namespace App
{

using namespace Engine;

namespace
{
// Far from any finger a platform reports.
constexpr std::int64_t AutoplayFinger = (std::int64_t{1} << 30) + 1;

// Starts and stops with zero speed: 0.25 gives 0.15625, 0.5 gives 0.5. The clamp keeps an input
// outside 0 to 1 from overshooting the ends.
float Smooth(float x)
{
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

Render::HeadPose Lerp(const Render::HeadPose& a, const Render::HeadPose& b, float t)
{
    // Yaw the short way round, as a head turns.
    const float yaw = std::remainder(b.Yaw - a.Yaw, 360.0f);
    // From yaw 350 to 10 the difference of -340 becomes 20, so halfway is 360 and not 180. The yaw
    // is not wrapped back into a range.
    return {a.Yaw + yaw * t, a.Pitch + (b.Pitch - a.Pitch) * t, a.Roll + (b.Roll - a.Roll) * t};
}

template <class T> T* FindInScenes(const Core::World& world)
{
    // The first match in scene order wins.
    for (Core::Scene* scene : world.Scenes())
        if (T* found = scene->FindComponent<T>())
            return found;
    return nullptr;
}

// The point the gaze should rest on: the middle of the button's collider (what the gaze ray
// hits), or its object's position.
glm::vec3 AimPoint(Interaction::GazeableUiButton& button)
{
    if (auto* collider = button.GetComponent<Physics::BoxCollider>())
    {
        glm::vec3 sum(0.0f);
        for (const glm::vec3& corner : collider->WorldCorners())
            sum += corner;
        // A box has eight corners, so their mean is its centre, also when the box is rotated.
        return sum / 8.0f;
    }
    return button.Transform().Position();
}

// The victory screen's button while it can be pressed: the story is finished and its screen up.
Interaction::GazeableUiButton* VictoryButton(const Core::World& world)
{
    auto* screen = FindInScenes<Views::GameOverHandler>(world);
    Interaction::GazeableUiButton* button = screen ? screen->Button().GazeableUiButton() : nullptr;
    return button && button->IsActiveAndEnabled() && button->IsSelectable() ? button : nullptr;
}
} // namespace

std::string_view AutoplaySelectName(AutoplaySelect select)
{
    switch (select)
    {
    case AutoplaySelect::Touch:
        return "touch";
    case AutoplaySelect::Timeout:
        return "timeout";
    case AutoplaySelect::Dwell:
        break;
    }
    return "dwell";
}

Render::HeadPose PoseToward(const glm::quat& rigRotation, const glm::vec3& eye, const glm::vec3& target)
{
    // Undoing the rig's rotation leaves the offset in the rig's own axes, z ahead and x to the
    // right. An offset of (1, 0, 1) gives yaw 45, and (0, -1, 1) gives pitch 45, which is down.
    const glm::vec3 local = glm::inverse(rigRotation) * (target - eye);
    const float flat = std::hypot(local.x, local.z);
    // A target at the eye has no direction, so the head looks straight ahead.
    if (flat < 1e-6f && std::abs(local.y) < 1e-6f)
        return {};
    Render::HeadPose pose;
    pose.Yaw = glm::degrees(std::atan2(local.x, local.z));
    pose.Pitch = glm::degrees(std::atan2(-local.y, flat));
    return pose;
}

// ---- the head --------------------------------------------------------------------------

AutoplayHeadPose::AutoplayHeadPose(std::unique_ptr<Render::IHeadPoseProvider> underlying)
    : _underlying(std::move(underlying))
{
    // A turn asked for before the first Update then eases from the underlying pose, not from a
    // default one.
    _pose = Underlying();
}

Render::HeadPose AutoplayHeadPose::Underlying() const
{
    return _underlying ? _underlying->Pose() : Render::HeadPose{};
}

void AutoplayHeadPose::Update(double unscaledTime, float unscaledDelta)
{
    // Advanced during a hold too, so a script keeps its time and the release eases to where it is
    // by then.
    if (_underlying)
        _underlying->Update(unscaledTime, unscaledDelta);
    if (!_easing)
    {
        _pose = _holding ? _target : Underlying();
        return;
    }
    // With a 0.5 s turn, a 0.1 s frame adds 0.2. A zero or negative duration finishes in one
    // update instead of dividing by it.
    _progress = _seconds > 0.0f ? std::min(1.0f, _progress + unscaledDelta / _seconds) : 1.0f;
    // Back to the underlying pose: it may be moving (a script), so the ease follows it.
    const Render::HeadPose to = _holding ? _target : Underlying();
    _pose = Lerp(_from, to, Smooth(_progress));
    if (_progress >= 1.0f)
        _easing = false;
}

void AutoplayHeadPose::TurnTo(const Render::HeadPose& target, float seconds)
{
    // Starting from the current pose keeps the head from jumping when a turn replaces one still
    // under way.
    _from = _pose;
    _target = target;
    _seconds = seconds;
    _progress = 0.0f;
    _holding = true;
    _easing = true;
}

void AutoplayHeadPose::Release(float seconds)
{
    // Finish calls this even when no turn was made, as with the countdown; without a hold there is
    // nothing to ease back from.
    if (!_holding)
        return;
    _from = _pose;
    _seconds = seconds;
    _progress = 0.0f;
    _holding = false;
    _easing = true;
}

// ---- the player ------------------------------------------------------------------------

Autoplay::Autoplay(Core::World& world, Input::InputState& input, AutoplayHeadPose& head,
                   AutoplaySettings settings)
    : _world(world), _input(input), _head(head), _settings(std::move(settings)),
      _startScreen(world, input, _settings.StartScreen)
{
}

void Autoplay::Update()
{
    _startScreen.Update();
    // Lifts the finger that the previous Update put down, so press and release fall in different
    // frames.
    if (_fingerDown)
    {
        _input.TouchEvent(AutoplayFinger, Input::TouchPhase::Ended, _settings.TouchPosition);
        _fingerDown = false;
    }
    auto* panel = FindInScenes<Views::DecisionsHandler>(_world);
    auto* driver = FindInScenes<StateMachine::StateRunnerMono>(_world);
    const StateMachine::NodePtr current =
        driver && driver->Runner() ? driver->Runner()->CurrentNode() : StateMachine::NodePtr{};
    // Null when there is no current node or it is not a decision. The pointer borrows from
    // current, which has to outlive its use below.
    const auto* decision = dynamic_cast<const StateMachine::DecisionNode*>(current.get());
    // The countdown runs from the moment the question is asked until an answer arrives.
    const bool waiting = panel && decision && panel->IsDefaultChoicePending();

    // A pending question takes precedence over the victory screen.
    Interaction::GazeableUiButton* victory = waiting ? nullptr : VictoryButton(_world);
    if (_phase == Phase::Idle)
    {
        // With three playable answers but two buttons, the choice is checked against two.
        if (waiting)
            Begin(decision->Name(), std::min(Views::DecisionNodeProcessor::PlayableAnswers(*decision),
                                             panel->DecisionButtons().size()));
        else if (victory)
            BeginVictoryButton(*victory);
        return;
    }
    // Each kind of turn ends on its own condition: the victory button no longer pressable, or the
    // question no longer pending.
    if (_onVictoryScreen ? victory == nullptr : !waiting)
    {
        Finish();
        return;
    }
    switch (_phase)
    {
    case Phase::Turning:
        // Aims again each frame because the button or camera may move. Passing false shifts the
        // target and keeps the ease's progress.
        if (!AimAtButton(false))
            _phase = Phase::Waiting;
        else if (_head.Resting())
        {
            _phase = Phase::Resting;
            // Start of the wait after which Touch presses even if the ray has not reached the
            // button.
            _restingSince = _world.Clock().UnscaledTime();
        }
        break;
    case Phase::Resting:
        // Dwell needs nothing more here than a head kept on the button.
        if (!AimAtButton(false))
            _phase = Phase::Waiting;
        else if (_settings.Select == AutoplaySelect::Touch)
            Touch();
        break;
    case Phase::Idle:
    case Phase::Waiting:
        break;
    }
}

void Autoplay::Begin(const std::string& node, std::size_t answers)
{
    // Once the list is used up, each further decision gets answer 0. The position advances even
    // when an entry is refused, so later entries still match their decisions.
    int choice = _next < _settings.Choices.size() ? _settings.Choices[_next] : 0;
    ++_next;
    ++_answered;
    if (choice < 0 || static_cast<std::size_t>(choice) >= answers)
    {
        Core::Log::Error("autoplay " + node + ": the choice " + std::to_string(choice) +
                         " is not one of its " + std::to_string(answers) + " answers; answering 0");
        choice = 0;
    }
    if (_settings.Select == AutoplaySelect::Timeout && choice != 0)
    {
        Core::Log::Error("autoplay " + node + ": the countdown can only give answer 0, not the choice " +
                         std::to_string(choice));
        choice = 0;
    }
    Core::Log::Info("autoplay " + node + ": answer " + std::to_string(choice) + " by " +
                    std::string(AutoplaySelectName(_settings.Select)));

    _button = {};
    // Set before the early returns below: left at Idle, the next frame would begin the same
    // question again and use up another choice.
    _phase = Phase::Waiting;
    if (_settings.Select == AutoplaySelect::Timeout)
        return;
    auto* panel = FindInScenes<Views::DecisionsHandler>(_world);
    const std::size_t index = static_cast<std::size_t>(choice);
    Interaction::GazeableUiButton* button = panel && index < panel->DecisionButtons().size()
                                                ? panel->DecisionButtons()[index].GazeableUiButton()
                                                : nullptr;
    if (!button)
    {
        Core::Log::Error("autoplay " + node + ": answer " + std::to_string(choice) +
                         " has no button to look at; leaving it to the countdown");
        return;
    }
    // Kept as a handle because the button can be gone by a later frame; AimAtButton checks it each
    // time.
    _button = button->HandleTo(button);
    if (AimAtButton(true))
        _phase = Phase::Turning;
}

void Autoplay::BeginVictoryButton(Interaction::GazeableUiButton& button)
{
    Core::Log::Info("autoplay: the story is finished; the victory screen's button by " +
                    std::string(AutoplaySelectName(_settings.Select)));
    // Switches the end test in Update to the victory button. This path takes no entry from the
    // choices and does not count as an answer.
    _onVictoryScreen = true;
    _button = {};
    _phase = Phase::Waiting;
    // Left alone (timeout), the screen stays: it has no countdown.
    if (_settings.Select == AutoplaySelect::Timeout)
        return;
    _button = button.HandleTo(&button);
    if (AimAtButton(true))
        _phase = Phase::Turning;
}

// Points the turn at the button; false when the button or the camera is gone.
bool Autoplay::AimAtButton(bool restart)
{
    Interaction::GazeableUiButton* button = _button.Get();
    Render::Camera* camera = Render::HeadTracking::MainCamera(_world);
    if (!button || !camera)
    {
        // Logged at the start of a turn and not on the per-frame calls, which would repeat it.
        if (restart)
            Core::Log::Error("autoplay: no camera to turn the head for; leaving the answer to the countdown");
        return false;
    }
    const Render::HeadPose target =
        PoseToward(camera->Transform().Rotation(), camera->Transform().Position(), AimPoint(*button));
    if (restart)
        _head.TurnTo(target, _settings.TurnSeconds);
    else
        _head.Retarget(target);
    return true;
}

void Autoplay::Touch()
{
    // A touch selects what the gaze ray points at: press once it is on the button.
    bool onButton = false;
    if (auto* player = FindInScenes<Interaction::PlayerHandler>(_world))
        if (const auto* ray = player->ActiveRaycaster())
            if (Physics::BoxCollider* hit = ray->HitCollider().Get())
                onButton = &hit->Object() == &_button->Object();
    // Resting since 10.0 with a fallback of 1.0 s, the press comes from 11.0 on, wherever the ray
    // points.
    const bool late = _world.Clock().UnscaledTime() - _restingSince >= _settings.TouchFallbackSeconds;
    if (!onButton && !late)
        return;
    _input.TouchEvent(AutoplayFinger, Input::TouchPhase::Began, _settings.TouchPosition);
    // Makes the next Update send the release, while Waiting prevents a second press for the same
    // question.
    _fingerDown = true;
    _phase = Phase::Waiting;
}

void Autoplay::Finish()
{
    _phase = Phase::Idle;
    // Left set, it would end the next decision's turn at once, since no victory button is looked
    // up while a question is pending.
    _onVictoryScreen = false;
    _button = {};
    _head.Release(_settings.TurnSeconds);
}

} // namespace App
