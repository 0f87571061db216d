#pragma once
// The in-game menu's flow (MenuView without its looks): pausing everything when it opens,
// resuming with the video fade rules when it closes, the return to the start screen with its
// message by mode, and the app's trip to the background and back. The scene it acts on is a
// small interface, so the flow runs the same on the real scene and on a recording fake. Time
// moves only by Update(dt), in game seconds.
#include <string>

namespace Shell
{

inline constexpr const char* ReturnToMenuString = "Návrat do menu. Odlož svoj cardboard.";
inline constexpr const char* ReturnToMenuStringNoCB = "Návrat do menu.";
inline constexpr const char* StartSceneName = "Init";
inline constexpr const char* MainSceneName = "Main_VideoPlayer";

// What the menu pauses, hides, fades and loads in its scene.
class IMenuScene
{
public:
    virtual ~IMenuScene() = default;

    virtual void SetTimeScale(float scale) = 0;
    virtual bool IsVideoPlaying() const = 0;
    virtual bool IsVoiceOverPlaying() const = 0;
    virtual void PauseVideoAndVoiceOver() = 0;
    virtual void PlayVideo() = 0;
    virtual void PlayVoiceOver() = 0;
    // Paused and muted, or unmuted and playing (also a source that had finished).
    virtual void SetSourcesPaused(bool paused) = 0;
    virtual void SetHideablesVisible(bool visible) = 0;
    virtual void SetMenuPanelVisible(bool visible) = 0;
    virtual void SetMenuButtonVisible(bool visible) = 0;
    virtual void ResetMenuButton() = 0;

    virtual float CurrentFadeValue() const = 0;
    virtual void FadeOnPause(float value, float seconds) = 0;
    virtual void ReturnFromPause(float value, float seconds) = 0;
    virtual void FadeToBlack(float seconds, float delay) = 0;

    // The headset's stereo view is on (the message then reminds to take the headset off).
    virtual bool StereoViewOn() const = 0;
    virtual void SetCursorText(const std::string& text, float alpha) = 0;
    virtual void LockPortrait() = 0;
    virtual void ResetTweens() = 0;
    // Replaces every open scene with the named one.
    virtual void LoadScene(const std::string& name) = 0;
};

enum class MenuState
{
    Closed,
    Open,
    Closing,   // resumed; the panel hides 1 s later
    Returning, // message, fade to black, portrait at 3 s, the start scene at 4 s
};

class MenuFlow
{
public:
    explicit MenuFlow(IMenuScene& scene) : _scene(scene) {}

    void OpenMenu();
    void CloseMenu();
    void ReturnToMainMenu();
    // The app's life cycle: sent to the background (the menu opens), and back (the main
    // scene reloads and resumes at the stored checkpoint). A resume without a pause does
    // nothing; losing focus is just OpenMenu.
    void AppPaused();
    void AppResumed();
    // Escape: opens a closed menu, closes an open one.
    void ToggleMenu();

    void Update(double dt);

    MenuState State() const { return _state; }

private:
    void PauseGame();
    void ResumeGame();

    IMenuScene& _scene;
    MenuState _state = MenuState::Closed;
    bool _isVideoPlaying = false;
    bool _isVoiceOverPlaying = false;
    float _currentFadeValue = 0;
    bool _wasPaused = false;
    double _sinceClose = 0;
    double _sinceReturn = 0;
    bool _portraitDone = false;
    bool _panelHidden = false;
    bool _startSceneLoaded = false;
};

} // namespace Shell
