#pragma once
// The start screen's controller (InitScreenManager's flow without its widgets' looks): which
// play buttons are live, the new-game confirmation, the health-and-safety notice, the mode
// choice with its overlay fade and infographic, and the delayed load of the main scene. Time
// moves only by Update(dt), so a fixed-step frame loop drives it exactly.
#include "engine/settings/ISettingsStore.h"
#include "services/IChapterDownloadWidget.h"
#include "shell/ModalPopupPanel.h"

#include <functional>
#include <string>
#include <vector>

namespace Shell
{

enum class PlayMode
{
    Phone,
    Headset,
};

enum class StartScreenStage
{
    Choosing,   // continue / new game / downloads
    Notice,     // the health-and-safety notice with the two mode buttons
    ModeChosen, // overlay fading, then the infographic and the wait
    Loading,    // the main scene's load has been asked for
};

enum class DisplayOrientation
{
    Portrait,
    LandscapeLeft,
};

struct StartScreenSettings
{
    std::string SceneName = "Main_VideoPlayer";
    int LoadTimer = 5;    // seconds after the phone-mode overlay fade
    int LoadTimerCB = 10; // seconds after the headset-mode overlay fade
    double OverlayFade = 0.5;
};

inline constexpr const char* LoadingCaption = "Hra sa načítava...";
inline constexpr const char* PhoneNoticeAck = "Rozumiem";

class StartScreenFlow
{
public:
    using LoadScene = std::function<void(const std::string& sceneName)>;
    using ClearCache = std::function<void()>;
    // True once the story's media are in memory (the story services' preload has ended).
    using StoryReady = std::function<bool()>;

    StartScreenFlow(Engine::Settings::ISettingsStore& settings, std::vector<IChapterDownloadWidget*> widgets,
                    ModalPopupPanel& newGameModal, StartScreenSettings config, LoadScene loadScene,
                    ClearCache clearCache);

    // Once before the first frame: portrait, the play buttons set up, "CB" = 1.
    void Start();
    // One frame: the download watch, then the overlay fade and the mode delay.
    void Update(double dt);

    void PressContinue();
    void PressNewGame();
    void ChooseHeadset();
    void ChoosePhone();
    void ClearDeviceCache();

    // The main scene's load waits past its delay until this says the story's media are in
    // memory: a story opened before that starts with its media missing. Without it the load
    // goes at the end of the delay.
    void SetStoryReady(StoryReady ready) { _storyReady = std::move(ready); }
    // The delay is over and the load waits for the story's media.
    bool WaitingForStory() const { return _waitingForStory; }

    // Deletes the stored checkpoint (also the new-game confirmation's first step).
    void DeleteCheckpoint();

    StartScreenStage Stage() const { return _stage; }
    bool HasCheckpoint() const { return _hasCheckpoint; }
    bool IsSomethingBeingDownloaded() const { return _isSomethingBeingDownloaded; }
    bool ContinueInteractable() const { return _continueInteractable; }
    bool NewGameInteractable() const { return _newGameInteractable; }
    bool PhoneButtonInteractable() const { return _phoneInteractable; }
    bool HeadsetButtonInteractable() const { return _headsetInteractable; }
    bool NoticeShown() const { return _noticeShown; }
    // Brightness full and the display never sleeping: set when the notice opens.
    bool PlayDisplaySettings() const { return _playDisplay; }
    double OverlayAlpha() const { return _overlayAlpha; }
    bool OverlayShown() const { return _overlayShown; }
    bool InfographicShown(PlayMode mode) const { return _infographic && _mode == mode; }
    const std::string& NoticeText() const { return _noCBText; }
    const std::string& TimerText() const { return _timerText; }
    const std::string& TimerTextNoCB() const { return _timerTextNoCB; }
    DisplayOrientation Orientation() const { return _orientation; }
    // Seconds since the mode button was pressed.
    double SinceChoice() const { return _sinceChoice; }

private:
    void SetUpPlayButtons();
    void OpenNotice();
    void Choose(PlayMode mode);
    void FadeCompleted();

    Engine::Settings::ISettingsStore& _settings;
    std::vector<IChapterDownloadWidget*> _widgets;
    ModalPopupPanel& _newGameModal;
    StartScreenSettings _config;
    LoadScene _loadScene;
    ClearCache _clearCache;
    StoryReady _storyReady;
    bool _waitingForStory = false;

    StartScreenStage _stage = StartScreenStage::Choosing;
    PlayMode _mode = PlayMode::Phone;
    bool _hasCheckpoint = false;
    bool _isSomethingBeingDownloaded = false;
    bool _continueInteractable = false;
    bool _newGameInteractable = true;
    bool _phoneInteractable = true;
    bool _headsetInteractable = true;
    bool _noticeShown = false;
    bool _playDisplay = false;
    bool _overlayShown = false;
    bool _infographic = false;
    bool _fadeDone = false;
    double _overlayAlpha = 0;
    double _sinceChoice = 0;
    double _sinceFade = 0;
    std::string _noCBText;
    std::string _timerText;
    std::string _timerTextNoCB;
    DisplayOrientation _orientation = DisplayOrientation::Portrait;
};

} // namespace Shell
