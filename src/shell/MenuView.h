#pragma once
// The in-game menu as a scene component: MenuFlow acting on the scene's video, voice-over,
// sound sources, HUD elements, fade and panel. It hears the app's trip to the background
// (OnApplicationPause) and Escape, and the playthrough driver reaches it to return to the
// start screen after the story's end.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioSource.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "services/PlaythroughInterfaces.h"
#include "shell/ButtonClicks.h"
#include "shell/MenuFlow.h"

#include <memory>
#include <string>
#include <vector>

namespace Timeline
{
class VideoFadeHandler;
}

namespace Shell
{

class MenuButton;

class MenuView : public Engine::Core::Component, public IMenuScene, public StateMachine::IMenuView
{
public:
    static void Describe(Engine::Core::TypeSchema<MenuView>& s);

    MenuView() : _flow(*this) {}

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

    void OpenMenu() { _flow.OpenMenu(); }
    void CloseMenu() { _flow.CloseMenu(); }
    void ReturnToMainMenu() override { _flow.ReturnToMainMenu(); }
    const MenuFlow& Flow() const { return _flow; }

    // IMenuScene
    void SetTimeScale(float scale) override;
    bool IsVideoPlaying() const override;
    bool IsVoiceOverPlaying() const override;
    void PauseVideoAndVoiceOver() override;
    void PlayVideo() override;
    void PlayVoiceOver() override;
    void SetSourcesPaused(bool paused) override;
    void SetHideablesVisible(bool visible) override;
    void SetMenuPanelVisible(bool visible) override;
    void SetMenuButtonVisible(bool visible) override;
    void ResetMenuButton() override;
    float CurrentFadeValue() const override;
    void FadeOnPause(float value, float seconds) override;
    void ReturnFromPause(float value, float seconds) override;
    void FadeToBlack(float seconds, float delay) override;
    bool StereoViewOn() const override;
    void SetCursorText(const std::string& text, float alpha) override;
    void LockPortrait() override;
    void ResetTweens() override;
    void LoadScene(const std::string& name) override;

private:
    // The trace shows the menu's turns (tests and authors read them back).
    void LogStateChange();

    Engine::Core::Handle<Engine::Core::Component> _menuPanel;
    Engine::Core::Handle<MenuButton> _menuButton;
    Engine::Core::Handle<Engine::Core::Component> _videoPlayer;
    Engine::Core::Handle<Engine::Media::AudioSource> _voiceOverAudioSource;
    std::vector<Engine::Core::Handle<Engine::Media::AudioSource>> _audioSources;
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _hideableUIElements;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    Engine::Core::Handle<Engine::Ui::Text> _cursorText;
    Engine::Core::Handle<Engine::Ui::Button> _returnToGameButton;
    Engine::Core::Handle<Engine::Ui::Button> _returnToMenuButton;

    MenuFlow _flow;
    MenuState _loggedState = MenuState::Closed;
    ButtonClicks _clicks;
};

// The button that opens the menu; hidden while the menu returns to the start screen.
class MenuButton : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<MenuButton>& s);

    void Awake() override;
    void OnDestroy() override;

    void Click();
    void SetVisible(bool visible);
    // Back to its idle look: shown and live.
    void ResetButton();

private:
    Engine::Core::Handle<Engine::Ui::Button> _button;
    Engine::Core::Handle<MenuView> _menuView;
    Engine::Core::SubscriptionId _clickSubscription = 0;
};

} // namespace Shell
