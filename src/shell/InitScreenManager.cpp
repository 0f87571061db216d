/*
 * Builds the start screen's StartScreenFlow and keeps the scene's widgets in step with it. Awake
 * creates the flow, hands it callbacks for loading a scene, clearing the asset cache and asking
 * whether the story is ready, and wires the buttons; Start sets the first picture. From then on a
 * press or a frame changes the flow first, and Apply then copies the flow's state outwards. The
 * flow decides what is live or visible, while this class remembers what it has already passed on,
 * so that one-time effects are not repeated every frame.
 */
#include "shell/InitScreenManager.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/render/View.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/ISettingsStore.h"
#include "services/IStoryMediaState.h"
#include "shell/InfographicView.h"
#include "shell/ModalPopupPanelView.h"

namespace Shell
{

using Engine::Core::Log;

void InitScreenManager::Describe(Engine::Core::TypeSchema<InitScreenManager>& s)
{
    s.Field("_playButton", &InitScreenManager::_playButton)
        .Field("_newGameButton", &InitScreenManager::_newGameButton)
        .Field("_CBButton", &InitScreenManager::_CBButton)
        .Field("_noCBbutton", &InitScreenManager::_noCBbutton)
        .Field("_clearCacheButton", &InitScreenManager::_clearCacheButton)
        .Field("_newGameModal", &InitScreenManager::_newGameModal)
        .Field("_addressablesPreloaders", &InitScreenManager::_addressablesPreloaders)
        .Field("_mainPanel", &InitScreenManager::_mainPanel)
        .Field("_healthAndSafetyScreen", &InitScreenManager::_healthAndSafetyScreen)
        .Field("_loadingOverlay", &InitScreenManager::_loadingOverlay)
        .Field("_infographicsViewCB", &InitScreenManager::_infographicsViewCB)
        .Field("_infographicsViewNoCB", &InitScreenManager::_infographicsViewNoCB)
        .Field("_timerText", &InitScreenManager::_timerText)
        .Field("_timerTextNoCB", &InitScreenManager::_timerTextNoCB)
        .Field("_noCBText", &InitScreenManager::_noCBText)
        .Field("_sceneName", &InitScreenManager::_sceneName)
        .Field("_loadTimer", &InitScreenManager::_loadTimer)
        .Field("_loadTimerCB", &InitScreenManager::_loadTimerCB)
        .Field("_overlayFade", &InitScreenManager::_overlayFade)
        .Operation("Continue", &InitScreenManager::Continue)
        .Operation("NewGame", &InitScreenManager::NewGame)
        .Operation("CBClicked", &InitScreenManager::CBClicked)
        .Operation("NoCBClicked", &InitScreenManager::NoCBClicked)
        .Operation("ClearCache", &InitScreenManager::ClearCache);
}

void InitScreenManager::Awake()
{
    // Loads get the main thread's time over smooth frames while the screen waits; the phone's
    // own sleep timeout holds until the notice asks for play.
    if (auto* display = World().FindService<Engine::Platform::DisplaySettings>())
    {
        display->SetBackgroundLoadingPriority(Engine::Platform::LoadingPriority::High);
        display->SetTargetFrameRate(60);
        display->UseSystemSleepTimeout();
    }
    // The start screen is a phone's screen, also on the way back from a story seen in the
    // headset; the notice's button chooses the view the story is seen in.
    if (auto* stereo = World().FindService<Engine::Render::StereoSwitch>(); stereo && stereo->Enabled())
    {
        stereo->SetEnabled(false);
        Log::Info("View mode phone: the start screen");
    }
    auto* settings = World().FindService<Engine::Settings::ISettingsStore>();
    if (!settings)
    {
        // Returning here leaves _flow null and the buttons unwired; Start and Update check for
        // that and do nothing.
        Log::Error("InitScreenManager: no settings store; the start screen cannot run");
        return;
    }
    std::vector<IChapterDownloadWidget*> widgets;
    for (auto& handle : _addressablesPreloaders)
    {
        // The handle may point at any component, so the cast tests whether it offers the download
        // interface. An empty handle also gives null, but without an error.
        auto* widget = dynamic_cast<IChapterDownloadWidget*>(handle.Get());
        if (handle && !widget)
            Log::Error("InitScreenManager: " + handle->TypeName() + " is no chapter download widget");
        // Pushed even when null, so the list keeps the length and order of
        // _addressablesPreloaders.
        widgets.push_back(widget);
    }
    auto* dialog = dynamic_cast<ModalPopupPanelView*>(_newGameModal.Get());
    if (_newGameModal && !dialog)
        Log::Error("InitScreenManager: " + _newGameModal->TypeName() + " is no ModalPopupPanel");
    // The authored values are read once, here; changing the fields later does not reach the flow.
    StartScreenSettings config;
    config.SceneName = _sceneName;
    config.LoadTimer = _loadTimer;
    config.LoadTimerCB = _loadTimerCB;
    config.OverlayFade = _overlayFade;
    // The callbacks hold a handle instead of a bare pointer and resolve it at each call, so one
    // that runs after this component is gone finds null and touches nothing.
    auto self = HandleTo(this);
    // _fallbackPanel is declared before _flow in the class, so it is destroyed after the flow that
    // was given it. Keep that order.
    _flow = std::make_unique<StartScreenFlow>(
        *settings, std::move(widgets), dialog ? dialog->Panel() : _fallbackPanel, config,
        [self](const std::string& name)
        {
            auto* me = self.Get();
            if (!me)
                return;
            // The story is seen the way the notice's button said: the stereo view for the
            // cardboard headset, the plain view on the phone.
            auto* stereo = me->World().FindService<Engine::Render::StereoSwitch>();
            // The view is switched before the load is requested. With no choice recorded the
            // switch is left as it is.
            if (stereo && me->_headsetChosen)
            {
                stereo->SetEnabled(*me->_headsetChosen);
                Log::Info(std::string("View mode ") + (*me->_headsetChosen ? "headset" : "phone"));
            }
            if (auto* scenes = me->World().FindService<Engine::Scene::SceneManager>())
                scenes->LoadScene(name);
            else
                Log::Error("InitScreenManager: no scene manager to load " + name);
        },
        [self]
        {
            if (auto* me = self.Get())
                if (auto* assets = me->World().FindService<Engine::Assets::AssetSystem>())
                    assets->ClearCache();
        });
    // Without the app's story runtime (a start screen on its own) there is nothing to wait for.
    _flow->SetStoryReady(
        [self]
        {
            auto* me = self.Get();
            const auto* media = me ? me->World().FindService<IStoryMediaState>() : nullptr;
            return !media || media->StoryMediaLoaded();
        });
    // Wired last, so that a click finds the flow already built.
    _clicks.Wire(*this, _playButton, &InitScreenManager::Continue);
    _clicks.Wire(*this, _newGameButton, &InitScreenManager::NewGame);
    _clicks.Wire(*this, _CBButton, &InitScreenManager::CBClicked);
    _clicks.Wire(*this, _noCBbutton, &InitScreenManager::NoCBClicked);
    _clicks.Wire(*this, _clearCacheButton, &InitScreenManager::ClearCache);
}

void InitScreenManager::OnDestroy()
{
    _clicks.Clear();
}

// Brings flow and widgets to a common starting point. The flow starts first, the authored objects
// are then hidden, and the flow's state is laid over them at the end.
void InitScreenManager::Start()
{
    if (!_flow)
        return;
    _flow->Start();
    // Also what a return from the story leaves behind.
    if (auto* assets = World().FindService<Engine::Assets::AssetSystem>())
    {
        assets->UnloadUnusedAssets();
        Log::Info("start screen: unused assets unloaded, " + std::to_string(assets->CollectGarbage()) +
                  " collected");
    }
    SetShown(_healthAndSafetyScreen, false);
    // An InfographicView hides itself when it wakes; anything else authored there is hidden here.
    for (auto* view : {&_infographicsViewCB, &_infographicsViewNoCB})
        if (!dynamic_cast<InfographicView*>(view->Get()))
            SetShown(*view, false);
    if (auto* overlay = _loadingOverlay.Get())
    {
        // Alpha goes to 0 along with the object, so no authored opacity is left over when Apply
        // activates the overlay later.
        overlay->SetAlpha(0);
        overlay->Object().SetActive(false);
    }
    // Has to follow the hiding above: if the flow already shows the notice or an infographic,
    // Apply turns it on again.
    Apply();
}

void InitScreenManager::Update()
{
    if (!_flow)
        return;
    // This is scaled game time, so a world left at time scale 0 would hold the countdown still;
    // MenuFlow sets the scale back to 1 before it loads the start scene. Stepping before Apply
    // puts this frame's state on the widgets, not the last one's.
    _flow->Update(World().Clock().DeltaTime());
    Apply();
}

void InitScreenManager::Continue()
{
    if (_flow)
        _flow->PressContinue();
    Apply();
}

void InitScreenManager::NewGame()
{
    if (_flow)
        _flow->PressNewGame();
    Apply();
}

// Records the headset choice only when this very press moved the flow from Notice to ModeChosen.
// The stage is therefore read before and after the call: a second press, made in ModeChosen, has
// choosing false and cannot overwrite the first choice.
void InitScreenManager::CBClicked()
{
    if (!_flow)
        return;
    const bool choosing = _flow->Stage() == StartScreenStage::Notice;
    _flow->ChooseHeadset();
    if (choosing && _flow->Stage() == StartScreenStage::ModeChosen)
    {
        Log::Info("start screen: headset mode chosen");
        _headsetChosen = true;
    }
    Apply();
}

// The mirror of CBClicked. The false stored here is a real choice and makes the load callback turn
// stereo off, whereas an empty _headsetChosen makes it leave the view alone.
void InitScreenManager::NoCBClicked()
{
    if (!_flow)
        return;
    const bool choosing = _flow->Stage() == StartScreenStage::Notice;
    _flow->ChoosePhone();
    if (choosing && _flow->Stage() == StartScreenStage::ModeChosen)
    {
        Log::Info("start screen: phone mode chosen");
        _headsetChosen = false;
    }
    Apply();
}

void InitScreenManager::ClearCache()
{
    // There is no Apply here; whatever the flow changes is drawn by the next Update.
    if (_flow)
        _flow->ClearDeviceCache();
}

// Apply calls this on every frame in which the flow shows an infographic, so the flag is needed to
// keep the fade from starting over each time. Both views share the flag: the first one shown is
// the only one this component ever starts.
void InitScreenManager::ShowInfographic(const Engine::Core::Handle<Engine::Core::Component>& view)
{
    if (_infographicStarted)
        return;
    _infographicStarted = true;
    if (auto* infographic = dynamic_cast<InfographicView*>(view.Get()))
        infographic->ShowInfographics(InfographicFade, Engine::Tween::Ease::InSine);
    else
        SetShown(view, true);
}

void InitScreenManager::SetShown(const Engine::Core::Handle<Engine::Core::Component>& what, bool shown)
{
    if (auto* component = what.Get())
        component->Object().SetActive(shown);
}

// Runs with every Apply but reaches the platform only when something is new. If the display
// service is missing nothing is marked as applied, so the next call tries again.
void InitScreenManager::ApplyDisplay()
{
    const StartScreenFlow& flow = *_flow;
    auto* display = World().FindService<Engine::Platform::DisplaySettings>();
    if (!display)
        return;
    // _appliedOrientation starts as Portrait, so comparing alone would skip a flow that also
    // starts in Portrait; _orientationApplied forces the first call through.
    if (!_orientationApplied || flow.Orientation() != _appliedOrientation)
    {
        _orientationApplied = true;
        _appliedOrientation = flow.Orientation();
        display->SetOrientation(_appliedOrientation == DisplayOrientation::Portrait
                                    ? Engine::Platform::Orientation::Portrait
                                    : Engine::Platform::Orientation::Landscape);
    }
    // Done once; nothing here takes the brightness or the sleep setting back if the flow's flag
    // drops again.
    if (flow.PlayDisplaySettings() && !_playDisplayApplied)
    {
        _playDisplayApplied = true;
        display->SetBrightness(1.0f);
        display->SetSleepTimeout(Engine::Platform::SleepNever);
    }
}

void InitScreenManager::Apply()
{
    const StartScreenFlow& flow = *_flow;
    ApplyDisplay();
    // The flow opens the new-game question on the plain panel; without this the dialog's
    // object would stay hidden and new game over a checkpoint would wait for an answer
    // nobody can see.
    if (auto* dialog = dynamic_cast<ModalPopupPanelView*>(_newGameModal.Get()))
        if (dialog->Panel().IsShown() != _wasModalShown)
        {
            // The last seen state is stored so that SyncVisible runs once per change, on opening
            // as well as on closing, and not every frame.
            _wasModalShown = dialog->Panel().IsShown();
            dialog->SyncVisible();
        }
    if (auto* button = _playButton.Get())
        button->SetInteractable(flow.ContinueInteractable());
    if (auto* button = _newGameButton.Get())
        button->SetInteractable(flow.NewGameInteractable());
    if (auto* button = _CBButton.Get())
        button->SetInteractable(flow.HeadsetButtonInteractable());
    if (auto* button = _noCBbutton.Get())
        button->SetInteractable(flow.PhoneButtonInteractable());
    // A one-way switch: no branch in Apply brings the main panel back or hides the notice again.
    if (flow.NoticeShown())
    {
        SetShown(_mainPanel, false);
        SetShown(_healthAndSafetyScreen, true);
    }
    // While the flow shows the overlay its alpha is refreshed on each Apply, which is what makes
    // the fade move. When OverlayShown turns false the overlay keeps its last state.
    if (auto* overlay = _loadingOverlay.Get(); overlay && flow.OverlayShown())
    {
        overlay->Object().SetActive(true);
        overlay->SetAlpha(static_cast<float>(flow.OverlayAlpha()));
    }
    if (flow.InfographicShown(PlayMode::Headset))
        ShowInfographic(_infographicsViewCB);
    if (flow.InfographicShown(PlayMode::Phone))
        ShowInfographic(_infographicsViewNoCB);
    // The flow's captions are the source texts; each is shown in the player's language.
    auto show = [this](Engine::Ui::Text* text, const std::string& caption)
    {
        // An empty caption means no change, so the widget keeps the text it already has.
        if (!text || caption.empty())
            return;
        std::string shown = Engine::Lang::Translate(World(), caption);
        // Apply runs every frame but captions change rarely; comparing first avoids setting the
        // same text again.
        if (text->String() != shown)
            text->SetText(std::move(shown));
    };
    show(_timerText.Get(), flow.TimerText());
    show(_timerTextNoCB.Get(), flow.TimerTextNoCB());
    show(_noCBText.Get(), flow.NoticeText());
}

} // namespace Shell
