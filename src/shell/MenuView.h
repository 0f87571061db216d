#pragma once
// The in-game menu as a scene component: MenuFlow acting on the scene's video, voice-over,
// sound sources, HUD elements, fade and panel. It hears the app's trip to the background
// (OnApplicationPause) and Escape, and the playthrough driver reaches it to return to the
// start screen after the story's end.
//
// Its three panel buttons are MenuButton records: a gazeable button (clicked by a touch, the
// mouse, or a dwell of the gaze, in both viewing modes) and the event its click raises, whose
// callbacks the scene authors (CloseMenu, ResetView, ReturnToMainMenu are what the menu
// offers). The menu resets the buttons to clickable each time it opens (their looks run on
// real time with `_clickableDuringPause`, as the game clock stands still). `_menuAnchor`'s
// object is turned to where the player looks when the menu opens, so a world-space panel under
// it opens in front of the view.
#include "engine/core/AuthoredEvent.h"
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

namespace Interaction
{
class GazeableUiButton;
}

namespace Shell
{

class MenuView;
class MenuOpener;

// A button of the menu's panel: the gazeable button and the event each of its clicks raises.
// A record the menu holds, authored as "<field>._gazeableUiButton" and
// "<field>._onClickEvent.Targets" / "<field>._onClickEvent.Operations".
class MenuButton
{
public:
    // Subscribes the button's UI click so that each click raises the event, while `menu`
    // lives; problems with the authored callbacks are logged naming `name`.
    void InitButton(MenuView& menu, ButtonClicks& clicks, const std::string& name);
    Interaction::GazeableUiButton* GazeableButton() const { return _gazeableUiButton.Get(); }
    const Engine::Core::AuthoredEvent& OnClickEvent() const { return _onClickEvent; }

private:
    friend class MenuView;

    Engine::Core::Handle<Interaction::GazeableUiButton> _gazeableUiButton;
    Engine::Core::AuthoredEvent _onClickEvent;
};

class MenuView : public Engine::Core::Component, public IMenuScene, public StateMachine::IMenuView
{
public:
    static void Describe(Engine::Core::TypeSchema<MenuView>& s);

    MenuView() : _flow(*this) {}

    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

    void OpenMenu();
    void CloseMenu() { _flow.CloseMenu(); }
    // The view reset button: the menu closes and the view recentres (`_resetCameraView`'s
    // ResetView, with its countdown once the game runs again).
    void ResetView();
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
    void ResetMenuButtons();
    // The menu has just opened (from `before`): in front of the view, its buttons clickable.
    void AfterOpening(MenuState before);
    void TurnToTheView();

    Engine::Core::Handle<Engine::Core::Component> _menuPanel;
    Engine::Core::Handle<Engine::Core::Component> _menuAnchor;
    // The screen-corner opener (phone mode).
    Engine::Core::Handle<MenuOpener> _menuButton;
    // The opener in the world, for the gaze (the headset has no screen corner to tap).
    Engine::Core::Handle<Interaction::GazeableUiButton> _gazeMenuButton;
    Engine::Core::Handle<Engine::Core::Component> _videoPlayer;
    Engine::Core::Handle<Engine::Media::AudioSource> _voiceOverAudioSource;
    std::vector<Engine::Core::Handle<Engine::Media::AudioSource>> _audioSources;
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _hideableUIElements;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    Engine::Core::Handle<Engine::Ui::Text> _cursorText;
    MenuButton _returnToGameButton;
    MenuButton _resetViewButton;
    MenuButton _returnToMenuButton;
    // Whatever recentres the view: a component with a ResetView operation.
    Engine::Core::Handle<Engine::Core::Component> _resetCameraView;

    MenuFlow _flow;
    MenuState _loggedState = MenuState::Closed;
    ButtonClicks _clicks;
};

// The screen-corner button that opens the menu; hidden while the menu returns to the start
// screen. Registered under the type name "MenuButton", which scene files use for it.
class MenuOpener : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<MenuOpener>& s);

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
