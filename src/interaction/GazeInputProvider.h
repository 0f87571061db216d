#pragma once
// Dwell timing: how long the same object stays under the gaze. When the dwell time is
// reached it raises a one-frame Submit and the events that drive the dwell-timer visual.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "interaction/ActionSystem.h"
#include "interaction/GazeRoles.h"
#include "interaction/Properties.h"

#include <memory>
#include <string>

namespace Interaction::InputProviders
{

struct GazeInputProviderSettings
{
    // Dwell time in seconds; must be above 0.
    float SubmitTime = 0.0f;
};

// The dwell time a refused value falls back to (the bundled scenes author 2 s).
inline constexpr float DefaultSubmitTime = 2.0f;

// Throws an argument-out-of-range error naming SubmitTime unless it is a finite number above 0.
void ValidateGazeSettings(const GazeInputProviderSettings& settings);
bool IsValidSubmitTime(float seconds);

class GazeInputProvider final : public ActionSystem::IUpdatable
{
public:
    using FocusedObject = Engine::Core::Handle<IExistential>;

    // `currentTime` is in seconds; the player gives unscaled time, so a paused game still
    // dwells. A dwell time of 0 or less is refused (see ValidateGazeSettings).
    GazeInputProvider(
        std::shared_ptr<const GazeInputProviderSettings> settings,
        std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<FocusedObject>> focusedObject,
        std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<double>> currentTime);

    bool Enabled() const override { return _enabled; }
    void SetEnabled(bool enabled) { _enabled = enabled; }
    void Update() override;

    float Progress() const { return _progress; }
    bool Submit() const { return _submit; }
    bool Reset() const { return _reset; }
    const GazeInputProviderSettings& Settings() const { return *_settings; }

    // Begin: every frame of a running dwell on a clickable, the completing one included.
    // Cancelled: every change of focus. Submitted: a dwell on a clickable completed.
    Engine::Core::Event<> OnGazeBegin;
    Engine::Core::Event<> OnGazeCancelled;
    Engine::Core::Event<> OnGazeSubmitted;

private:
    std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<FocusedObject>> _focusedObjectInput;
    std::shared_ptr<const Nardel::Utilities::Common::IReadOnlyProperty<double>> _timeInput;
    FocusedObject _focusedObject;
    FocusedObject _lastObject;
    double _time = 0.0;
    std::shared_ptr<const GazeInputProviderSettings> _settings;
    float _progress = 0.0f;
    bool _submit = false;
    bool _reset = false;
    bool _enabled = false;
};

} // namespace Interaction::InputProviders
