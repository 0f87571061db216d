#pragma once
// The overlay after a losing ending and after the final ending. After a lost life it shows a
// title ("TRY HARDER!" while lives remain, "GAME OVER" when none are left) with its emoji and,
// after LifeCountTimer, the lives left; after GameOverTimer it hides itself and fades the
// video to black. After the final ending it shows the victory title, message and emojis and a
// button back to the main menu, and stays until that button is used.
//
// The processors of endings set the two timers before the screen shows; until then they keep
// their authored values. All fades are alpha fades on an ease-in exponential curve, on game
// time.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/IGameOverScreen.h"
#include "views/decisions/DecisionButton.h"

#include <map>
#include <string>
#include <vector>

namespace Timeline
{
class VideoFadeHandler;
}

namespace Views
{

// The victory screen's button as the driver uses it: the button's click event, and its gaze
// control switched off.
class FinishButton final : public GameManagers::IFinishButton
{
public:
    explicit FinishButton(const DecisionButton& button) : _button(button) {}
    Engine::Core::Event<>& Clicked() override;
    void DisableButton() override;

private:
    const DecisionButton& _button;
    Engine::Core::Event<> _unbound; // when the entry has no button
};

class GameOverHandler : public Engine::Core::Component, public GameManagers::IGameOverScreen
{
public:
    static void Describe(Engine::Core::TypeSchema<GameOverHandler>& s);

    GameOverHandler() : _finishButton(_decisionButton) {}

    void Awake() override;

    float GameOverTimer() const override { return _gameOverTimer; }
    void SetGameOverTimer(float seconds) override { _gameOverTimer = seconds; }
    float LifeCountTimer() const override { return _lifeCountTimer; }
    void SetLifeCountTimer(float seconds) override { _lifeCountTimer = seconds; }

    void ShowScreen(int livesLeft) override;
    void ShowFinishScreen() override;
    void HideScreen() override;
    GameManagers::IFinishButton* DecisionButton() override;
    const Views::DecisionButton& Button() const { return _decisionButton; }

    // Scheduled by ShowScreen after LifeCountTimer.
    void ShowLivesLeft();

private:
    void AnimateGraphics(float val, float time, bool disableAfterCompletion);
    void ShowEmoji(Engine::Ui::Image* image);
    void HideAllEmojis(bool animated);
    void HideEmoji(Engine::Ui::Image& image, bool animated);
    void SetPanelActive(bool active);
    Engine::Tween::TweenHandle FadeAlpha(Engine::Ui::Graphic& graphic, float alpha, float time);
    std::string LivesLine() const;

    Engine::Core::Handle<Engine::Ui::RectTransform> _gameOverPanel;
    Engine::Core::Handle<Engine::Ui::Text> _livesLeftText;
    Engine::Core::Handle<Engine::Ui::Text> _gameOverText;
    Views::DecisionButton _decisionButton;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    // Authored but read by nothing: the screen's stay is GameOverTimer.
    float _visibleTimer = 2.0f;
    std::string _victoryLives = "Hra je úspešne ukončená";
    std::string _livesText = "lives left: ";
    std::string _retryString = "TRY HARDER!";
    std::string _gameOverString = "GAME OVER";
    std::string _victoryText = "VICTORY";
    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _graphics;
    Engine::Core::Handle<Engine::Ui::Image> _backgroundPanel;
    float _gameOverTimer = 5.0f;
    float _lifeCountTimer = 2.0f;
    Engine::Core::Handle<Engine::Ui::Image> _gameOverImage;
    Engine::Core::Handle<Engine::Ui::Image> _livesLeftImage;
    std::vector<Engine::Core::Handle<Engine::Ui::Image>> _victoryImages;
    Engine::Core::Handle<Engine::Core::Component> _addressableAsyncLoader;
    // Optional: the victory screen's second button, to the story map; usable while the
    // victory screen is shown.
    Engine::Core::Handle<Interaction::GazeableUiButton> _storyMapButton;

    int _livesLeft = 0;
    FinishButton _finishButton;
    // One running fade per graphic: a newer fade replaces the older one.
    std::map<const Engine::Ui::Graphic*, Engine::Tween::TweenHandle> _fades;
};

} // namespace Views
