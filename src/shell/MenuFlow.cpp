/*
 * Runs the menu as a small state machine: Closed to Open, through Closing back to Closed, or into
 * Returning, which ends with the scene being replaced. Opening stores what was playing and how far
 * the video was faded, and closing restores from those values. The calls act on the scene at once;
 * the delayed steps wait in Update, which must keep receiving time while the game's time scale is
 * 0.
 */
#include "shell/MenuFlow.h"

#include "engine/core/Log.h"

#include <algorithm>

namespace Shell
{

namespace
{
constexpr double TimeSlack = 1e-6; // fixed steps add up a hair short of a whole second
constexpr double HidePanelAfter = 1.0;
constexpr double CursorFade = 0.5;
constexpr double PortraitAfter = 3.0;
constexpr double StartSceneAfter = 4.0;
} // namespace

void MenuFlow::OpenMenu()
{
    // Closing is let through on purpose: reopening within the second leaves that state, so the
    // pending hiding of the panel is dropped.
    if (_state == MenuState::Open || _state == MenuState::Returning)
        return;
    PauseGame();
    _scene.SetMenuPanelVisible(true);
    _currentFadeValue = _scene.CurrentFadeValue();
    // A video already fully faded is not dimmed again.
    if (_currentFadeValue < 1.0f)
        _scene.FadeOnPause(0.8f, 1.0f);
    _state = MenuState::Open;
}

void MenuFlow::PauseGame()
{
    // Both must be read before the pause below, after which they would no longer tell what was
    // playing.
    _isVideoPlaying = _scene.IsVideoPlaying();
    _isVoiceOverPlaying = _scene.IsVoiceOverPlaying();
    _scene.SetTimeScale(0.0f);
    _scene.PauseVideoAndVoiceOver();
    _scene.SetSourcesPaused(true);
    _scene.SetHideablesVisible(false);
}

void MenuFlow::CloseMenu()
{
    if (_state != MenuState::Open)
        return;
    _scene.ResetMenuButton();
    ResumeGame();
    _state = MenuState::Closing;
    _sinceClose = 0;
}

void MenuFlow::ResumeGame()
{
    _scene.SetTimeScale(1.0f);
    _scene.SetHideablesVisible(true);
    // A fade below 0.5 returns to fully clear, a stronger one to its stored value: 0.3 gives 0,
    // 0.7 stays 0.7.
    _scene.ReturnFromPause(_currentFadeValue < 0.5f ? 0.0f : _currentFadeValue, 0.25f);
    if (_isVideoPlaying)
        _scene.PlayVideo();
    if (_isVoiceOverPlaying)
        _scene.PlayVoiceOver();
    _scene.SetSourcesPaused(false);
}

void MenuFlow::ToggleMenu()
{
    if (_state == MenuState::Open)
        CloseMenu();
    else
        OpenMenu();
}

void MenuFlow::ReturnToMainMenu()
{
    if (_state == MenuState::Returning)
        return;
    _scene.SetTimeScale(1.0f);
    _scene.SetCursorText(_scene.StereoViewOn() ? ReturnToMenuString : ReturnToMenuStringNoCB, 0.0f);
    _scene.FadeToBlack(0.5f, 0.0f);
    _scene.SetMenuButtonVisible(false);
    _state = MenuState::Returning;
    _sinceReturn = 0;
    _portraitDone = false;
    _panelHidden = false;
    _startSceneLoaded = false;
}

void MenuFlow::AppPaused()
{
    _wasPaused = true;
    OpenMenu();
}

void MenuFlow::AppResumed()
{
    if (!_wasPaused)
        return;
    Engine::Core::Log::Info("Reloading after pause");
    _scene.ResetTweens();
    _wasPaused = false;
    _scene.SetTimeScale(1.0f);
    _scene.LoadScene(MainSceneName);
}

void MenuFlow::Update(double dt)
{
    if (_state == MenuState::Closing)
    {
        _sinceClose += dt;
        if (_sinceClose + TimeSlack >= HidePanelAfter)
        {
            _scene.SetMenuPanelVisible(false);
            _state = MenuState::Closed;
        }
        return;
    }
    if (_state != MenuState::Returning || _startSceneLoaded)
        return;
    _sinceReturn += dt;
    const bool stereo = _scene.StereoViewOn();
    if (!_panelHidden)
    {
        // The message fades in linearly: 0.25 s after the return began, alpha is 0.25 / 0.5 = 0.5.
        auto alpha = static_cast<float>(std::min(1.0, _sinceReturn / CursorFade));
        _scene.SetCursorText(stereo ? ReturnToMenuString : ReturnToMenuStringNoCB, alpha);
        if (_sinceReturn + TimeSlack >= CursorFade)
        {
            _scene.SetMenuPanelVisible(false);
            _panelHidden = true;
        }
    }
    if (!_portraitDone && _sinceReturn + TimeSlack >= PortraitAfter)
    {
        _scene.LockPortrait();
        _portraitDone = true;
    }
    // The three steps are checked independently, so one long dt of 5 s hides the panel, turns to
    // portrait and loads in a single call, in that order.
    if (_sinceReturn + TimeSlack >= StartSceneAfter)
    {
        _scene.SetTimeScale(1.0f);
        _scene.LoadScene(StartSceneName);
        _startSceneLoaded = true; // the main scene ends here; there is no way back
    }
}

} // namespace Shell
