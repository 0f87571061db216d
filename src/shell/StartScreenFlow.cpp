/*
 * Runs the start screen as stages that only move forward: Choosing, Notice, ModeChosen, Loading.
 * The press methods check the stage and their button's flag before acting, and Update does the
 * timed part: the overlay fade, then a delay that depends on the mode, then the scene load. Start
 * has to run first, as it reads the checkpoint that decides whether Continue is live and whether
 * New Game asks for confirmation.
 */
#include "shell/StartScreenFlow.h"

#include "engine/core/Log.h"

#include <algorithm>

namespace Shell
{

namespace
{
// Fixed steps add up with rounding (30 steps of 1/30 s fall a hair short of 1 s); a wait
// ends within this much of its length.
constexpr double TimeSlack = 1e-6;
// Both the count Start expects and the limit on how many widgets Update polls.
constexpr std::size_t WatchedWidgets = 3;
} // namespace

StartScreenFlow::StartScreenFlow(Engine::Settings::ISettingsStore& settings,
                                 std::vector<IChapterDownloadWidget*> widgets, ModalPopupPanel& newGameModal,
                                 StartScreenSettings config, LoadScene loadScene, ClearCache clearCache)
    : _settings(settings), _widgets(std::move(widgets)), _newGameModal(newGameModal),
      _config(std::move(config)), _loadScene(std::move(loadScene)), _clearCache(std::move(clearCache))
{
}

void StartScreenFlow::Start()
{
    // A start screen without its three chapter widgets is authored wrongly; say so once
    // and watch the ones there are rather than failing on every frame.
    std::size_t present = static_cast<std::size_t>(
        std::count_if(_widgets.begin(), _widgets.end(), [](auto* widget) { return widget != nullptr; }));
    if (present < WatchedWidgets)
        Engine::Core::Log::Error("start screen: expected 3 chapter download widgets, found " +
                                 std::to_string(present));
    _orientation = DisplayOrientation::Portrait;
    SetUpPlayButtons();
    // ChooseHeadset writes no setting, so this 1 stands unless ChoosePhone replaces it with 0.
    _settings.SetInt("CB", 1);
}

void StartScreenFlow::SetUpPlayButtons()
{
    // A key that holds an empty string counts as no checkpoint.
    _hasCheckpoint = _settings.HasKey("CHECKPOINT") && !_settings.GetString("CHECKPOINT").empty();
    _continueInteractable = _hasCheckpoint;
}

void StartScreenFlow::Update(double dt)
{
    bool downloading = false;
    // Null entries are skipped, and the first running download ends the search.
    for (std::size_t i = 0; i < std::min(_widgets.size(), WatchedWidgets) && !downloading; ++i)
        downloading = _widgets[i] != nullptr && _widgets[i]->IsDownloading();
    _isSomethingBeingDownloaded = downloading;
    _newGameInteractable = !downloading;
    // Without a checkpoint Continue stays off, whatever the downloads do.
    if (_hasCheckpoint)
        _continueInteractable = !downloading;

    // The button flags above follow the downloads in every stage; the clocks below run only once a
    // mode is chosen.
    if (_stage != StartScreenStage::ModeChosen)
        return;
    _sinceChoice += dt;
    if (!_fadeDone)
    {
        _overlayAlpha = std::min(1.0, _sinceChoice / _config.OverlayFade);
        if (_sinceChoice + TimeSlack >= _config.OverlayFade)
        {
            _overlayAlpha = 1.0;
            FadeCompleted();
        }
        // The step that ends the fade also returns here, so the delay starts counting with the
        // next Update. With a delay of 3 and steps of 0.5 s, the load comes on the sixth Update
        // after it.
        return;
    }
    _sinceFade += dt;
    int delay = _mode == PlayMode::Headset ? _config.LoadTimerCB : _config.LoadTimer;
    if (_sinceFade + TimeSlack >= static_cast<double>(delay))
    {
        // Asked again on each Update once the delay is over, so the load follows on the first one
        // that finds the story ready. With no callback set there is no wait.
        if (_storyReady && !_storyReady())
        {
            // The flag keeps the message to one line per wait instead of one per frame.
            if (!_waitingForStory)
                Engine::Core::Log::Info("start screen: " + _config.SceneName +
                                        " waits for the story's media to be loaded");
            _waitingForStory = true;
            return;
        }
        _waitingForStory = false;
        // Set before the callback, so later Updates return early and the scene is loaded once.
        _stage = StartScreenStage::Loading;
        Engine::Core::Log::Info("load scene " + _config.SceneName);
        if (_loadScene)
            _loadScene(_config.SceneName);
    }
}

void StartScreenFlow::PressContinue()
{
    if (_stage != StartScreenStage::Choosing || !_continueInteractable)
        return;
    OpenNotice();
}

void StartScreenFlow::PressNewGame()
{
    if (_stage != StartScreenStage::Choosing || !_newGameInteractable)
        return;
    // With no checkpoint there is nothing to lose, so the question is skipped.
    if (!_hasCheckpoint)
    {
        OpenNotice();
        return;
    }
    _newGameModal.ShowPopup();
    // Subscribed once per opening and never taken off: a confirm after earlier cancels runs
    // it once per opening. Deleting and opening the notice come out the same however often.
    _newGameModal.ConfirmAction.Subscribe(
        [this]
        {
            DeleteCheckpoint();
            OpenNotice();
        });
}

void StartScreenFlow::DeleteCheckpoint()
{
    _settings.DeleteKey("CHECKPOINT");
    _settings.Save();
}

void StartScreenFlow::OpenNotice()
{
    _noticeShown = true;
    _playDisplay = true;
    // Only Choosing moves on to Notice, so a repeated confirm can't pull a later stage back.
    if (_stage == StartScreenStage::Choosing)
        _stage = StartScreenStage::Notice;
}

void StartScreenFlow::ChooseHeadset()
{
    if (_stage == StartScreenStage::Notice && _headsetInteractable)
        Choose(PlayMode::Headset);
}

void StartScreenFlow::ChoosePhone()
{
    if (_stage != StartScreenStage::Notice || !_phoneInteractable)
        return;
    // Leaves the Notice stage first, which already blocks a second choice of either mode.
    Choose(PlayMode::Phone);
    // At once, while the overlay still fades.
    _settings.SetInt("CB", 0);
    _settings.Save();
    _noCBText = PhoneNoticeAck;
    _phoneInteractable = false;
}

// Both clocks and the fade flag restart together, as Update relies on them to tell the fade from
// the delay.
void StartScreenFlow::Choose(PlayMode mode)
{
    _mode = mode;
    _stage = StartScreenStage::ModeChosen;
    _overlayShown = true;
    _overlayAlpha = 0;
    _sinceChoice = 0;
    _sinceFade = 0;
    _fadeDone = false;
}

// Runs once the overlay is fully opaque, so the turn to landscape and the infographic come in
// behind it.
void StartScreenFlow::FadeCompleted()
{
    _fadeDone = true;
    _phoneInteractable = false;
    _headsetInteractable = false;
    _infographic = true;
    (_mode == PlayMode::Headset ? _timerText : _timerTextNoCB) = LoadingCaption;
    _orientation = DisplayOrientation::LandscapeLeft;
}

void StartScreenFlow::ClearDeviceCache()
{
    if (_clearCache)
        _clearCache();
    // Told after the clearing callback, and including widgets beyond those Update polls.
    for (auto* widget : _widgets)
        if (widget != nullptr)
            widget->OnCachePurged();
}

} // namespace Shell
