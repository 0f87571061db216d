#pragma once
// The start screen as a scene component: StartScreenFlow behind the authored buttons, texts,
// panels and the overlay. Each frame the flow steps by the frame's game time and the screen
// copies its state onto the widgets (which buttons are live, what is shown, the overlay's
// alpha, the captions); the flow's scene load goes to the scene manager, its display settings
// (orientation, brightness, sleep) to the platform's DisplaySettings.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "shell/ButtonClicks.h"
#include "shell/StartScreenFlow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Shell
{

class ModalPopupPanelView;

class InitScreenManager : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<InitScreenManager>& s);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void Continue();
    void NewGame();
    void CBClicked();
    void NoCBClicked();
    void ClearCache();

    // Null before Awake.
    const StartScreenFlow* Flow() const { return _flow.get(); }

private:
    void Apply();
    void ApplyDisplay();
    void ShowInfographic(const Engine::Core::Handle<Engine::Core::Component>& view);
    void SetShown(const Engine::Core::Handle<Engine::Core::Component>& what, bool shown);

    Engine::Core::Handle<Engine::Ui::Button> _playButton;
    Engine::Core::Handle<Engine::Ui::Button> _newGameButton;
    Engine::Core::Handle<Engine::Ui::Button> _CBButton;
    Engine::Core::Handle<Engine::Ui::Button> _noCBbutton;
    Engine::Core::Handle<Engine::Ui::Button> _clearCacheButton;
    Engine::Core::Handle<Engine::Core::Component> _newGameModal;
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _addressablesPreloaders;
    Engine::Core::Handle<Engine::Core::Component> _mainPanel;
    Engine::Core::Handle<Engine::Core::Component> _healthAndSafetyScreen;
    Engine::Core::Handle<Engine::Ui::Graphic> _loadingOverlay;
    Engine::Core::Handle<Engine::Core::Component> _infographicsViewCB;
    Engine::Core::Handle<Engine::Core::Component> _infographicsViewNoCB;
    Engine::Core::Handle<Engine::Ui::Text> _timerText;
    Engine::Core::Handle<Engine::Ui::Text> _timerTextNoCB;
    Engine::Core::Handle<Engine::Ui::Text> _noCBText;
    std::string _sceneName = "Main_VideoPlayer";
    int _loadTimer = 5;
    int _loadTimerCB = 10;
    float _overlayFade = 0.5f;

    // Stands in when no dialog is authored: new game over a checkpoint then waits forever,
    // as a dialog nobody can answer would.
    ModalPopupPanel _fallbackPanel;
    std::unique_ptr<StartScreenFlow> _flow;
    // The notice's choice, for the view the main scene opens with: none until a button is pressed.
    std::optional<bool> _headsetChosen;
    ButtonClicks _clicks;
    bool _wasModalShown = false;
    static constexpr float InfographicFade = 0.5f;
    bool _infographicStarted = false;
    bool _playDisplayApplied = false;
    DisplayOrientation _appliedOrientation = DisplayOrientation::Portrait;
    bool _orientationApplied = false;
};

} // namespace Shell
