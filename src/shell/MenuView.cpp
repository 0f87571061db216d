/*
 * Connects MenuFlow to the real scene, in both directions. Button clicks, Escape and the app's
 * pause events enter here and are passed to the flow; the flow answers by calling the scene
 * methods further down, which act on the video, sounds, panel, fade, display and scene manager.
 * When a call has really opened the menu, the panel is also turned towards the viewer and its
 * buttons are reset. MenuOpener is a separate component that lets another button open the menu.
 */
#include "shell/MenuView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/lang/TextTable.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/render/View.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/ISettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "interaction/GazeableButtons.h"
#include "services/IVideoPlayer.h"
#include "timeline/VideoFadeHandler.h"

namespace Shell
{

using Engine::Core::Log;

void MenuView::Describe(Engine::Core::TypeSchema<MenuView>& s)
{
    // The three MenuButton records are flattened: a dotted name leads through a chain of member
    // pointers to the record's button, its event targets or its event operations. The names must
    // match the authored data, so renaming one cuts it off from its value.
    s.Field("_menuPanel", &MenuView::_menuPanel)
        .Field("_menuAnchor", &MenuView::_menuAnchor)
        .Field("_menuButton", &MenuView::_menuButton)
        .Field("_gazeMenuButton", &MenuView::_gazeMenuButton)
        .Field("_videoPlayer", &MenuView::_videoPlayer)
        .Field("_voiceOverAudioSource", &MenuView::_voiceOverAudioSource)
        .Field("_audioSources", &MenuView::_audioSources)
        .Field("_hideableUIElements", &MenuView::_hideableUIElements)
        .Field("_videoFadeHandler", &MenuView::_videoFadeHandler)
        .Field("_cursorText", &MenuView::_cursorText)
        .Field("_returnToGameButton._gazeableUiButton", &MenuView::_returnToGameButton,
               &MenuButton::_gazeableUiButton)
        .Field("_returnToGameButton._onClickEvent.Targets", &MenuView::_returnToGameButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Targets)
        .Field("_returnToGameButton._onClickEvent.Operations", &MenuView::_returnToGameButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Operations)
        .Field("_resetViewButton._gazeableUiButton", &MenuView::_resetViewButton,
               &MenuButton::_gazeableUiButton)
        .Field("_resetViewButton._onClickEvent.Targets", &MenuView::_resetViewButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Targets)
        .Field("_resetViewButton._onClickEvent.Operations", &MenuView::_resetViewButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Operations)
        .Field("_returnToMenuButton._gazeableUiButton", &MenuView::_returnToMenuButton,
               &MenuButton::_gazeableUiButton)
        .Field("_returnToMenuButton._onClickEvent.Targets", &MenuView::_returnToMenuButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Targets)
        .Field("_returnToMenuButton._onClickEvent.Operations", &MenuView::_returnToMenuButton,
               &MenuButton::_onClickEvent, &Engine::Core::AuthoredEvent::Operations)
        .Field("_resetCameraView", &MenuView::_resetCameraView)
        .Operation("OpenMenu", &MenuView::OpenMenu)
        .Operation("ResetView", &MenuView::ResetView)
        .Operation("CloseMenu", &MenuView::CloseMenu)
        .Operation("ReturnToMainMenu", &MenuView::ReturnToMainMenu);
}

void MenuView::Awake()
{
    // The story is watched, not touched: the display stays bright and awake while it plays,
    // also when the main scene is opened without the start screen before it.
    if (auto* display = World().FindService<Engine::Platform::DisplaySettings>())
    {
        display->SetBrightness(1.0f);
        display->SetSleepTimeout(Engine::Platform::SleepNever);
    }
    _returnToGameButton.InitButton(*this, _clicks, "_returnToGameButton");
    _resetViewButton.InitButton(*this, _clicks, "_resetViewButton");
    _returnToMenuButton.InitButton(*this, _clicks, "_returnToMenuButton");
    if (auto* opener = _gazeMenuButton.Get())
    {
        // Stays an empty handle when the opener has no button widget.
        Engine::Core::Handle<Engine::Ui::Button> button;
        if (auto* widget = opener->Button())
            button = widget->HandleTo(widget);
        _clicks.Wire(*this, button, &MenuView::OpenMenu);
    }
    // Matches the flow, which starts in Closed.
    if (auto* panel = _menuPanel.Get())
        panel->Object().SetActive(false);
}

// Checks one authored menu button and connects its click to its event. Problems are logged with
// the menu's object name and the record's field name, so that a faulty scene can be traced.
void MenuButton::InitButton(MenuView& menu, ButtonClicks& clicks, const std::string& name)
{
    const std::string where = "MenuView on " + menu.Object().Name() + ": " + name;
    for (const std::string& problem : _onClickEvent.Check())
        Log::Error(where + "._onClickEvent " + problem);
    auto* gazeable = _gazeableUiButton.Get();
    Engine::Ui::Button* widget = gazeable ? gazeable->Button() : nullptr;
    if (!widget)
    {
        // A record with neither a button nor an event is taken as unused and passed over in
        // silence. Half a record is an error: an event without a button, or a gazeable without a
        // widget.
        if (gazeable || !_onClickEvent.Empty())
            Log::Error(where + " has no button to click");
        return;
    }
    // The record is part of the menu: while the menu lives, so does the record.
    clicks.Wire(menu, widget->HandleTo(widget), [this](MenuView&) { _onClickEvent.Raise(); });
}

void MenuView::OpenMenu()
{
    // The flow ignores an open request while it is open or returning and reports nothing back, so
    // the earlier state is kept to tell a real opening from an ignored one.
    const MenuState before = _flow.State();
    _flow.OpenMenu();
    AfterOpening(before);
}

// Acts only on a real change to Open. Closed to Open and Closing to Open pass; Open to Open and a
// refused call during Returning do not. Without the test, a repeated OpenMenu would swing the
// panel round while the viewer is using it.
void MenuView::AfterOpening(MenuState before)
{
    if (before == MenuState::Open || _flow.State() != MenuState::Open)
        return;
    TurnToTheView();
    ResetMenuButtons();
}

void MenuView::ResetView()
{
    // The menu closes first, and does so even when there is no view to reset or it lacks the
    // operation.
    CloseMenu();
    auto* view = _resetCameraView.Get();
    if (!view)
        return;
    // The target is known only as a component, so the operation is looked up by name, and its
    // absence is logged instead of calling into nothing.
    const auto* type = view->Type();
    if (!type || !type->FindOperation("ResetView"))
    {
        Log::Error("MenuView: " + view->TypeName() + " on " + view->Object().Name() +
                   " has no ResetView operation");
        return;
    }
    Log::Info("menu: view reset");
    view->CallOperation("ResetView");
}

void MenuView::ResetMenuButtons()
{
    // A button clicked the last time the menu was open is still in its clicked state.
    for (const MenuButton* button : {&_returnToGameButton, &_resetViewButton, &_returnToMenuButton})
        if (auto* gazeable = button->GazeableButton())
            gazeable->ResetButton();
}

// Turns the anchor to the heading of the gaze. Without an anchor or head tracking the panel stays
// where it was authored.
void MenuView::TurnToTheView()
{
    auto* anchor = _menuAnchor.Get();
    const auto* tracking = World().FindService<Engine::Render::HeadTracking>();
    if (!anchor || !tracking)
        return;
    // Upright and around the vertical only: the panel stays level however the head is tilted.
    const glm::vec3 forward = tracking->GazeRay(World()).Direction;
    // Looking straight up or down leaves no heading to work out, so the panel keeps its last
    // rotation instead of jumping to yaw 0.
    if (glm::abs(forward.x) < 1e-5f && glm::abs(forward.z) < 1e-5f)
        return;
    // With x first and z second the angle is 0 along +z and grows towards +x: a gaze of (1, 0, 0)
    // gives 90 degrees. The height is left out, so (0, 0.7, 0.7) gives 0.
    const float yaw = glm::degrees(std::atan2(forward.x, forward.z));
    anchor->Object().Transform().SetRotation(glm::angleAxis(glm::radians(yaw), glm::vec3(0, 1, 0)));
}

void MenuView::OnDestroy()
{
    _clicks.Clear();
}

void MenuView::Update()
{
    // The menu's own waits run while the game clock stands still.
    _flow.Update(World().Clock().UnscaledDeltaTime());
    // Called after the step so that changes made by clicks since the last check are logged too.
    LogStateChange();
}

void MenuView::LateUpdate()
{
    // After every Update: a screen over the story (the story map) closes on Escape first, and
    // then the press is not the menu's.
    if (auto* input = World().FindService<Engine::Input::InputState>();
        input && input->TakeKeyDown(Engine::Input::Key::Escape))
    {
        // The toggle may open or close. On closing, before is Open and AfterOpening returns at
        // once.
        const MenuState before = _flow.State();
        _flow.ToggleMenu();
        AfterOpening(before);
        LogStateChange();
    }
}

// Compares with the state logged last, so a state that lasts many frames gives one line. A state
// entered and left between two checks is not logged.
void MenuView::LogStateChange()
{
    const MenuState state = _flow.State();
    if (state == _loggedState)
        return;
    _loggedState = state;
    switch (state)
    {
    case MenuState::Open:
        Log::Debug("menu: open");
        break;
    case MenuState::Closing:
        Log::Debug("menu: closed");
        break;
    case MenuState::Returning:
        Log::Debug("menu: returning to the start screen");
        break;
    // Silent because the line for Closing has already reported the menu as closed.
    case MenuState::Closed:
        break;
    }
}

// Going to the background opens the menu like a button would, including the turn and the button
// reset if it was not open before. Coming back reloads the main scene, so there is nothing to
// align.
void MenuView::OnApplicationPause(bool paused)
{
    const MenuState before = _flow.State();
    if (paused)
    {
        _flow.AppPaused();
        AfterOpening(before);
    }
    else
        _flow.AppResumed();
    LogStateChange();
}

void MenuView::SetTimeScale(float scale)
{
    // This is the world's clock: everything that steps by scaled time stops with the menu, which
    // is why Update above uses unscaled time.
    World().Clock().SetTimeScale(scale);
}

bool MenuView::IsVideoPlaying() const
{
    // The handle holds a general component, and the cast finds the player interface on it. With no
    // player, or a component of another kind, the video counts as not playing and the flow will
    // not resume it.
    auto* player = dynamic_cast<Timeline::IVideoPlayer*>(_videoPlayer.Get());
    return player && player->IsPlaying();
}

bool MenuView::IsVoiceOverPlaying() const
{
    auto* voice = _voiceOverAudioSource.Get();
    return voice && voice->IsPlaying();
}

void MenuView::PauseVideoAndVoiceOver()
{
    if (auto* player = dynamic_cast<Timeline::IVideoPlayer*>(_videoPlayer.Get()))
        player->Pause();
    if (auto* voice = _voiceOverAudioSource.Get())
        voice->Pause();
}

void MenuView::PlayVideo()
{
    if (auto* player = dynamic_cast<Timeline::IVideoPlayer*>(_videoPlayer.Get()))
        player->Resume();
}

void MenuView::PlayVoiceOver()
{
    if (auto* voice = _voiceOverAudioSource.Get())
        voice->Play();
}

// Pausing goes together with muting, and resuming undoes both. No record is kept of which sources
// were playing, unlike for the video and the voice-over, so each source in the list is started.
void MenuView::SetSourcesPaused(bool paused)
{
    for (auto& handle : _audioSources)
        if (auto* source = handle.Get())
        {
            source->SetMute(paused);
            if (paused)
                source->Pause();
            else
                source->Play();
        }
}

void MenuView::SetHideablesVisible(bool visible)
{
    for (auto& handle : _hideableUIElements)
        if (auto* hideable = handle.Get())
            hideable->Object().SetActive(visible);
}

void MenuView::SetMenuPanelVisible(bool visible)
{
    if (auto* panel = _menuPanel.Get())
        panel->Object().SetActive(visible);
}

// The menu can be opened from two places, a plain button and a gazeable one; both are switched
// together, and either may be unset.
void MenuView::SetMenuButtonVisible(bool visible)
{
    if (auto* button = _menuButton.Get())
        button->SetVisible(visible);
    if (auto* gazeable = _gazeMenuButton.Get())
        gazeable->SetVisibility(visible);
}

void MenuView::ResetMenuButton()
{
    if (auto* button = _menuButton.Get())
        button->ResetButton();
    if (auto* gazeable = _gazeMenuButton.Get())
        gazeable->ResetButton();
}

float MenuView::CurrentFadeValue() const
{
    auto* fade = _videoFadeHandler.Get();
    // Without a fade handler the value is 0, a video that is not faded. The flow then asks for its
    // usual dimming, which FadeOnPause drops for the same reason.
    return fade ? fade->CurrentFadeValue() : 0.0f;
}

void MenuView::FadeOnPause(float value, float seconds)
{
    if (auto* fade = _videoFadeHandler.Get())
        fade->FadeOnPause(value, seconds);
}

void MenuView::ReturnFromPause(float value, float seconds)
{
    if (auto* fade = _videoFadeHandler.Get())
        fade->ReturnFromPause(value, seconds);
}

void MenuView::FadeToBlack(float seconds, float delay)
{
    if (auto* fade = _videoFadeHandler.Get())
        fade->FadeToBlack(seconds, delay);
}

bool MenuView::StereoViewOn() const
{
    // "CB" is 1 for the headset mode, 0 for the phone (written by the start screen).
    const auto* settings = World().FindService<Engine::Settings::ISettingsStore>();
    // A missing store or key counts as headset mode, so the message then includes the reminder
    // about the cardboard. A stored value other than 1 means phone.
    return !settings || !settings->HasKey("CB") || settings->GetInt("CB") == 1;
}

// The flow calls this with alpha 0 when the return begins and then with a rising alpha on each
// step. The object is activated each time, since it may have been inactive until now.
void MenuView::SetCursorText(const std::string& text, float alpha)
{
    if (auto* cursor = _cursorText.Get())
    {
        cursor->Object().SetActive(true);
        cursor->SetText(Engine::Lang::Translate(World(), text));
        cursor->SetAlpha(alpha);
    }
}

void MenuView::LockPortrait()
{
    if (auto* display = World().FindService<Engine::Platform::DisplaySettings>())
        display->SetOrientation(Engine::Platform::Orientation::Portrait);
    Log::Info("MenuView: display turned to portrait");
}

// Ends the tweens of the whole world, not just the menu's. The flow calls it right before it
// reloads the main scene.
void MenuView::ResetTweens()
{
    Engine::Tween::Tweens(World()).KillAll();
}

void MenuView::LoadScene(const std::string& name)
{
    if (auto* scenes = World().FindService<Engine::Scene::SceneManager>())
        scenes->LoadScene(name);
    else
        Log::Error("MenuView: no scene manager to load " + name);
}

void MenuOpener::Describe(Engine::Core::TypeSchema<MenuOpener>& s)
{
    s.Field("_button", &MenuOpener::_button)
        .Field("_menuView", &MenuOpener::_menuView)
        .Operation("Click", &MenuOpener::Click)
        .Operation("ResetButton", &MenuOpener::ResetButton);
}

void MenuOpener::Awake()
{
    if (auto* button = _button.Get())
    {
        auto self = HandleTo(this);
        // The subscription is kept so that OnDestroy can remove exactly this listener. The handler
        // goes through a handle, so a click that arrives after this component is gone does
        // nothing.
        _clickSubscription = button->OnClick.Subscribe(
            [self]
            {
                if (auto* me = self.Get())
                    me->Click();
            });
    }
}

void MenuOpener::OnDestroy()
{
    if (auto* button = _button.Get())
        button->OnClick.Unsubscribe(_clickSubscription);
}

// Goes through MenuView instead of the flow, so the panel is turned to the viewer and its buttons
// are reset here as well.
void MenuOpener::Click()
{
    if (auto* menu = _menuView.Get())
        menu->OpenMenu();
}

void MenuOpener::SetVisible(bool visible)
{
    if (auto* button = _button.Get())
        button->Object().SetActive(visible);
}

// Makes the button visible as well as clickable, so it also undoes an earlier SetVisible(false).
void MenuOpener::ResetButton()
{
    if (auto* button = _button.Get())
    {
        button->Object().SetActive(true);
        button->SetInteractable(true);
    }
}

} // namespace Shell
