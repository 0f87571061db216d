#include "shell/InitScreenManager.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneManager.h"
#include "engine/settings/ISettingsStore.h"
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
    auto* settings = World().FindService<Engine::Settings::ISettingsStore>();
    if (!settings)
    {
        Log::Error("InitScreenManager: no settings store; the start screen cannot run");
        return;
    }
    std::vector<IChapterDownloadWidget*> widgets;
    for (auto& handle : _addressablesPreloaders)
    {
        auto* widget = dynamic_cast<IChapterDownloadWidget*>(handle.Get());
        if (handle && !widget)
            Log::Error("InitScreenManager: " + handle->TypeName() + " is no chapter download widget");
        widgets.push_back(widget);
    }
    auto* dialog = dynamic_cast<ModalPopupPanelView*>(_newGameModal.Get());
    if (_newGameModal && !dialog)
        Log::Error("InitScreenManager: " + _newGameModal->TypeName() + " is no ModalPopupPanel");
    StartScreenSettings config;
    config.SceneName = _sceneName;
    config.LoadTimer = _loadTimer;
    config.LoadTimerCB = _loadTimerCB;
    config.OverlayFade = _overlayFade;
    auto self = HandleTo(this);
    _flow = std::make_unique<StartScreenFlow>(
        *settings, std::move(widgets), dialog ? dialog->Panel() : _fallbackPanel, config,
        [self](const std::string& name)
        {
            auto* me = self.Get();
            if (!me)
                return;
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

void InitScreenManager::Start()
{
    if (!_flow)
        return;
    _flow->Start();
    SetShown(_healthAndSafetyScreen, false);
    SetShown(_infographicsViewCB, false);
    SetShown(_infographicsViewNoCB, false);
    if (auto* overlay = _loadingOverlay.Get())
    {
        overlay->SetAlpha(0);
        overlay->Object().SetActive(false);
    }
    Apply();
}

void InitScreenManager::Update()
{
    if (!_flow)
        return;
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

void InitScreenManager::CBClicked()
{
    if (!_flow)
        return;
    const bool choosing = _flow->Stage() == StartScreenStage::Notice;
    _flow->ChooseHeadset();
    if (choosing && _flow->Stage() == StartScreenStage::ModeChosen)
        Log::Info("start screen: headset mode chosen");
    Apply();
}

void InitScreenManager::NoCBClicked()
{
    if (!_flow)
        return;
    const bool choosing = _flow->Stage() == StartScreenStage::Notice;
    _flow->ChoosePhone();
    if (choosing && _flow->Stage() == StartScreenStage::ModeChosen)
        Log::Info("start screen: phone mode chosen");
    Apply();
}

void InitScreenManager::ClearCache()
{
    if (_flow)
        _flow->ClearDeviceCache();
}

void InitScreenManager::SetShown(const Engine::Core::Handle<Engine::Core::Component>& what, bool shown)
{
    if (auto* component = what.Get())
        component->Object().SetActive(shown);
}

void InitScreenManager::Apply()
{
    const StartScreenFlow& flow = *_flow;
    // The flow opens the new-game question on the plain panel; without this the dialog's
    // object would stay hidden and new game over a checkpoint would wait for an answer
    // nobody can see.
    if (auto* dialog = dynamic_cast<ModalPopupPanelView*>(_newGameModal.Get()))
        if (dialog->Panel().IsShown() != _wasModalShown)
        {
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
    if (flow.NoticeShown())
    {
        SetShown(_mainPanel, false);
        SetShown(_healthAndSafetyScreen, true);
    }
    if (auto* overlay = _loadingOverlay.Get(); overlay && flow.OverlayShown())
    {
        overlay->Object().SetActive(true);
        overlay->SetAlpha(static_cast<float>(flow.OverlayAlpha()));
    }
    if (flow.InfographicShown(PlayMode::Headset))
        SetShown(_infographicsViewCB, true);
    if (flow.InfographicShown(PlayMode::Phone))
        SetShown(_infographicsViewNoCB, true);
    if (auto* text = _timerText.Get();
        text && !flow.TimerText().empty() && text->String() != flow.TimerText())
        text->SetText(flow.TimerText());
    if (auto* text = _timerTextNoCB.Get();
        text && !flow.TimerTextNoCB().empty() && text->String() != flow.TimerTextNoCB())
        text->SetText(flow.TimerTextNoCB());
    if (auto* text = _noCBText.Get();
        text && !flow.NoticeText().empty() && text->String() != flow.NoticeText())
        text->SetText(flow.NoticeText());
}

} // namespace Shell
