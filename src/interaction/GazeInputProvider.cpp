/*
 * Measures how long the focus rests on one object and turns that into a progress from 0 to 1.
 * Update samples the focus first: a change restarts the clock, raises OnGazeCancelled and ends the
 * pass; otherwise the elapsed time is compared with the shared dwell setting. On completion Submit
 * is true for that one pass, and the progress stays at 1 until the focus changes, so a long stare
 * submits once.
 */
#include "interaction/GazeInputProvider.h"

#include "engine/core/Clock.h"
#include "engine/core/Errors.h"

#include <algorithm>
#include <cmath>

namespace Interaction::InputProviders
{

bool IsValidSubmitTime(float seconds)
{
    return std::isfinite(seconds) && seconds > 0.0f;
}

void ValidateGazeSettings(const GazeInputProviderSettings& settings)
{
    if (!IsValidSubmitTime(settings.SubmitTime))
        throw Engine::Core::ArgumentOutOfRangeException(
            "SubmitTime", "The gaze dwell time SubmitTime must be a number of seconds above 0, got " +
                              std::to_string(settings.SubmitTime) + ".");
}

GazeInputProvider::GazeInputProvider(
    std::shared_ptr<const GazeInputProviderSettings> settings,
    std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<FocusedObject>> focusedObject,
    std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<double>> currentTime)
    : _focusedObjectInput(std::move(focusedObject)), _timeInput(std::move(currentTime)),
      _settings(std::move(settings))
{
    if (!_settings)
        throw Engine::Core::ArgumentNullException("settings");
    if (!_focusedObjectInput)
        throw Engine::Core::ArgumentNullException("focusedObject");
    if (!_timeInput)
        throw Engine::Core::ArgumentNullException("currentTime");
    ValidateGazeSettings(*_settings);
}

void GazeInputProvider::Update()
{
    _focusedObject = _focusedObjectInput->Value();
    _submit = false;
    _reset = !(_focusedObject == _lastObject);
    if (_reset)
    {
        _time = _timeInput->Value();
        _progress = 0.0f;
        _lastObject = _focusedObject;
        OnGazeCancelled.Raise();
        return;
    }
    if (!_focusedObject || _progress >= 1.0f)
        return;

    // The settings are shared and may have been changed since construction.
    const float submitTime = _settings->SubmitTime;
    // Written as a negated test so that NaN is turned away too, before it reaches the division.
    // With a dwell of 2 s, 0.5 s of elapsed time gives a progress of 0.25.
    if (!(submitTime > 0.0f))
        return;
    const double elapsed = _timeInput->Value() - _time;
    // Within the clock's tolerance counts as reached: a dwell of 1 s is done after sixty
    // frames of 1/60 s although the float steps add up to a hair less.
    if (elapsed >= submitTime - Engine::Core::TimeEpsilon)
        _progress = 1.0f;
    else
        _progress = std::clamp(static_cast<float>(elapsed / submitTime), 0.0f, 1.0f);

    // An object that is not clickable still gains progress and sets Submit; only the events are
    // held back. On the completing pass Submitted goes out before Begin.
    const bool clickable = dynamic_cast<IClickable*>(_focusedObject.Get()) != nullptr;
    if (_progress >= 1.0f)
    {
        _submit = true;
        if (clickable)
            OnGazeSubmitted.Raise();
    }
    if (clickable)
        OnGazeBegin.Raise();
}

} // namespace Interaction::InputProviders
