#pragma once
// Recentres the video and the HUD on the direction the player is looking: once 0.25 s after
// the scene starts, and whenever the player selects one of its two reset buttons, optionally
// after a countdown with a prompt to look straight ahead. This is what a player uses when the
// headset has drifted; it works the same in phone mode.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Text.h"
#include "interaction/GazeableButtons.h"
#include "timeline/VideoFadeHandler.h"

#include <string>
#include <vector>

namespace Views
{

class ResetCameraView : public Engine::Core::Component
{
public:
    static constexpr const char* ResetPrompt = "Pohľad sa resetuje - pozeraj sa pred seba";
    // Delay of the first recentring of every scene.
    static constexpr float SceneStartResetDelay = 0.25f;

    static void Describe(Engine::Core::TypeSchema<ResetCameraView>& s);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void ResetView();

    struct Parts
    {
        Interaction::GazeableUiButton* ResetButton = nullptr;
        Interaction::GazeableUiButton* BackResetButton = nullptr;
        // Any component on each of these objects.
        Engine::Core::Component* TimerObject = nullptr;
        Engine::Core::Component* ResettingView = nullptr;
        Engine::Core::Component* PlayerView = nullptr;
        Engine::Core::Component* Hud = nullptr;
        Engine::Ui::Text* ResetText = nullptr;
        Timeline::VideoFadeHandler* VideoFadeHandler = nullptr;
    };
    // Scene set-up from code, before the component wakes; the scene loader fills the fields instead.
    void SetParts(const Parts& parts);
    void SetUseTimer(bool useTimer) { _useTimer = useTimer; }

private:
    void StartTimer();
    void ShowTimerObject();
    void HideTimerObject();
    static Engine::Core::GameObject* ObjectOf(const Engine::Core::Handle<Engine::Core::Component>& c);
    void SetTimerObjectActive(bool active);

    Engine::Core::Handle<Interaction::GazeableUiButton> _resetButton;
    Engine::Core::Handle<Interaction::GazeableUiButton> _backResetButton;
    // Any component on each object; the object (or its transform) is what is used.
    Engine::Core::Handle<Engine::Core::Component> _timerObject;
    Engine::Core::Handle<Engine::Core::Component> _resettingViewTransform;
    Engine::Core::Handle<Engine::Core::Component> _playerView;
    Engine::Core::Handle<Engine::Core::Component> _hudTransform;
    Engine::Core::Handle<Engine::Ui::Text> _resetText;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    float _timeInterval = 1.0f;
    float _hideTimer = 0.5f;
    float _timer = 5.0f;
    float _fadeTimer = 0.33f;
    bool _useTimer = false;
    // Yaw added to the view's heading when the video surface is turned: the angle between the
    // surface's own forward and the middle of the picture on it.
    float _surfaceHeadingOffset = 90.0f;

    struct Listener
    {
        Engine::Core::Handle<Engine::Ui::Button> Button;
        Engine::Core::SubscriptionId Id{};
    };
    std::vector<Listener> _listeners;
};

} // namespace Views
