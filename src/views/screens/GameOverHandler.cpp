/*
 * Drives the ending overlay with alpha fades, all kept in one map keyed by graphic, for the
 * background, the listed graphics and the emoji images. ShowScreen starts the fade-in and
 * schedules both ShowLivesLeft and HideScreen, while ShowFinishScreen schedules nothing, so its
 * screen stays until HideScreen is called. AnimateGraphics also switches the panel object, for a
 * timed fade only when the time is up. Awake brings the graphics and emojis to the transparent
 * state from which the first fades start.
 */
#include "views/screens/GameOverHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"
#include "engine/tween/TweenManager.h"
#include "services/IAddressableLoader.h"
#include "timeline/VideoFadeHandler.h"

namespace Views
{

using Engine::Core::Log;
using Engine::Tween::Ease;

namespace
{
// The background stops at 0.15 while the other graphics go to full alpha. Hiding the emojis takes
// as long as hiding the overlay, so both finish together; an emoji takes twice that time to
// appear.
constexpr float BackgroundAlpha = 0.15f;
constexpr float OverlayFadeTime = 0.5f;
constexpr float EmojiShowTime = 1.0f;
constexpr float EmojiHideTime = 0.5f;
constexpr float VideoFadeTime = 0.5f;
} // namespace

// Returns the button's own event, or _unbound when there is none, so a caller can subscribe
// without a null check. _button refers to the handler's _decisionButton, so this object must not
// outlive its handler.
Engine::Core::Event<>& FinishButton::Clicked()
{
    Engine::Core::Event<>* clicked = _button.ButtonClickedEvent();
    return clicked ? *clicked : _unbound;
}

void FinishButton::DisableButton()
{
    if (Interaction::GazeableUiButton* gaze = _button.GazeableUiButton())
        gaze->DisableButton();
}

void GameOverHandler::Describe(Engine::Core::TypeSchema<GameOverHandler>& s)
{
    s.Field("_gameOverPanel", &GameOverHandler::_gameOverPanel)
        .Field("_livesLeftText", &GameOverHandler::_livesLeftText)
        .Field("_gameOverText", &GameOverHandler::_gameOverText)
        .Field("_decisionButton", &GameOverHandler::_decisionButton)
        .Field("_videoFadeHandler", &GameOverHandler::_videoFadeHandler)
        .Field("_visibleTimer", &GameOverHandler::_visibleTimer)
        .Field("_victoryLives", &GameOverHandler::_victoryLives)
        .Field("_livesText", &GameOverHandler::_livesText)
        .Field("_retryString", &GameOverHandler::_retryString)
        .Field("_gameOverString", &GameOverHandler::_gameOverString)
        .Field("_victoryText", &GameOverHandler::_victoryText)
        .Field("_graphics", &GameOverHandler::_graphics)
        .Field("_backgroundPanel", &GameOverHandler::_backgroundPanel)
        .Field("_gameOverTimer", &GameOverHandler::_gameOverTimer)
        .Field("_lifeCountTimer", &GameOverHandler::_lifeCountTimer)
        .Field("_gameOverImage", &GameOverHandler::_gameOverImage)
        .Field("_livesLeftImage", &GameOverHandler::_livesLeftImage)
        .Field("_victoryImages", &GameOverHandler::_victoryImages)
        .Field("_addressableAsyncLoader", &GameOverHandler::_addressableAsyncLoader)
        .Field("_storyMapButton", &GameOverHandler::_storyMapButton)
        .Operation("ShowScreen", &GameOverHandler::ShowScreen)
        .Operation("ShowFinishScreen", &GameOverHandler::ShowFinishScreen)
        .Operation("HideScreen", &GameOverHandler::HideScreen)
        .Operation("ShowLivesLeft", &GameOverHandler::ShowLivesLeft);
}

void GameOverHandler::Awake()
{
    // Present but fully transparent, so the first ShowScreen fades in from nothing.
    AnimateGraphics(0.0f, 0.0f, false);
    if (Interaction::GazeableUiButton* gaze = _decisionButton.GazeableUiButton())
        gaze->Hide(0.0f);
    // Not animated, so the emojis are switched off and left white with alpha 0 before any
    // ShowEmoji.
    HideAllEmojis(false);
}

GameManagers::IFinishButton* GameOverHandler::DecisionButton()
{
    // The || binds tighter than the ?:, so either the gaze control or the plain button is enough.
    // With neither, the caller gets null and must check for it.
    return _decisionButton.GazeableUiButton() || _decisionButton.Button() ? &_finishButton : nullptr;
}

// Joins the translated label and _livesLeft with nothing between them, so the label has to end in
// its own space: the default text, left untranslated, gives "lives left: 2" for two lives.
std::string GameOverHandler::LivesLine() const
{
    return Engine::Lang::Translate(World(), _livesText) + std::to_string(_livesLeft);
}

void GameOverHandler::ShowScreen(int livesLeft)
{
    // Switched on at once, because AnimateGraphics sets the panel only at the end of a timed fade
    // and the fade-in would otherwise go unseen.
    SetPanelActive(true);
    if (Engine::Ui::Text* line = _livesLeftText.Get())
        line->Object().SetActive(false);
    AnimateGraphics(1.0f, OverlayFadeTime, false);
    // Stored before LivesLine is called below, and kept for ShowLivesLeft, which runs later
    // without arguments.
    _livesLeft = livesLeft;
    Invoke("ShowLivesLeft", _lifeCountTimer, [this] { ShowLivesLeft(); });
    if (Engine::Ui::Text* line = _livesLeftText.Get())
        line->SetText(LivesLine());
    // Zero or fewer lives gives the game-over title and emoji; 1 or more gives the retry pair.
    const bool lost = livesLeft <= 0;
    const std::string title = Engine::Lang::Translate(World(), lost ? _gameOverString : _retryString);
    if (Engine::Ui::Text* text = _gameOverText.Get())
        text->SetText(title);
    ShowEmoji(lost ? _gameOverImage.Get() : _livesLeftImage.Get());
    Log::Debug("GameOverHandler: shows \"" + title + "\"");
    Invoke("HideScreen", _gameOverTimer, [this] { HideScreen(); });
}

// Switches on the line that ShowScreen hid. The text is built again from _livesLeft, so it uses
// the translation in force now.
void GameOverHandler::ShowLivesLeft()
{
    if (Engine::Ui::Text* line = _livesLeftText.Get())
    {
        line->Object().SetActive(true);
        line->SetText(LivesLine());
    }
    Log::Debug("GameOverHandler: shows \"" + LivesLine() + "\"");
    // A retry loads its scene afresh: nothing of the lost road needs to stay in memory.
    if (auto* loader = dynamic_cast<Nardel::Addressables::IAddressableLoader*>(_addressableAsyncLoader.Get()))
        loader->ReleaseAll();
    else if (_addressableAsyncLoader)
        Log::Error("GameOverHandler: " + _addressableAsyncLoader->TypeName() + " is no content loader");
}

void GameOverHandler::ShowFinishScreen()
{
    const std::string title = Engine::Lang::Translate(World(), _victoryText);
    const std::string line = Engine::Lang::Translate(World(), _victoryLives);
    if (Engine::Ui::Text* text = _gameOverText.Get())
        text->SetText(title);
    if (Engine::Ui::Text* lives = _livesLeftText.Get())
    {
        lives->SetText(line);
        lives->Object().SetActive(true);
    }
    AnimateGraphics(1.0f, OverlayFadeTime, false);
    // The victory images all fade in together, where ShowScreen picks a single emoji.
    for (auto& image : _victoryImages)
        ShowEmoji(image.Get());
    if (Interaction::GazeableUiButton* gaze = _decisionButton.GazeableUiButton())
        gaze->EnableButton();
    if (Interaction::GazeableUiButton* map = _storyMapButton.Get())
        map->ResetClickableButton();
    Log::Debug("GameOverHandler: shows \"" + title + "\" and \"" + line + "\"");
}

// Reached from ShowScreen's timer or by a direct call. The panel object stays on during the fade
// and goes off when the background's fade completes, so the fade can be seen.
void GameOverHandler::HideScreen()
{
    AnimateGraphics(0.0f, OverlayFadeTime, true);
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->FadeToBlack(VideoFadeTime, 0.0f, 0);
    HideAllEmojis(true);
    if (Interaction::GazeableUiButton* map = _storyMapButton.Get())
        map->DisableButton();
    Log::Debug("GameOverHandler: hides the screen");
}

void GameOverHandler::SetPanelActive(bool active)
{
    if (Engine::Ui::RectTransform* panel = _gameOverPanel.Get())
        panel->Object().SetActive(active);
}

// Starts a fade and records it as the graphic's running one. The map entry is taken by reference,
// so the old fade is killed and the new handle stored in the same place; a graphic seen for the
// first time gets an empty handle. The returned handle lets the caller add a completion step.
Engine::Tween::TweenHandle GameOverHandler::FadeAlpha(Engine::Ui::Graphic& graphic, float alpha, float time)
{
    Engine::Tween::TweenHandle& running = _fades[&graphic];
    running.Kill();
    Engine::Core::Handle<Engine::Ui::Graphic> target = graphic.HandleTo(&graphic);
    running = Engine::Tween::Tweens(World())
                  .ToAlpha(
                      target, [target] { return target.Get()->Color(); },
                      [target](Engine::Core::Color c) { target.Get()->SetColor(c); }, alpha, time)
                  .SetEase(Ease::InExpo);
    return running;
}

// Takes the graphics to val, and the background to 0.15 for any val above 0 or to 0 otherwise.
// With a time of 0 or less everything is set within the call; otherwise the panel is switched when
// the background's fade ends. ShowScreen passes 1, 0.5 and false: graphics to 1, background to
// 0.15, panel on after half a second.
void GameOverHandler::AnimateGraphics(float val, float time, bool disableAfterCompletion)
{
    const float backgroundAlpha = val > 0.0f ? BackgroundAlpha : 0.0f;
    Engine::Ui::Image* background = _backgroundPanel.Get();
    if (time <= 0.0f)
    {
        if (background)
        {
            // A fade still running would write its own alpha over the one set here.
            _fades[background].Kill();
            background->SetAlpha(backgroundAlpha);
        }
        SetPanelActive(!disableAfterCompletion);
    }
    else if (background)
    {
        // The completion step holds a handle instead of this, so it does nothing if the component
        // is gone by then.
        auto self = HandleTo(this);
        FadeAlpha(*background, backgroundAlpha, time)
            .OnComplete(
                [self, disableAfterCompletion]
                {
                    if (GameOverHandler* me = self.Get())
                        me->SetPanelActive(!disableAfterCompletion);
                });
    }
    else
    {
        // Without a background the panel follows after the same time.
        Invoke("AnimateGraphicsPanel", time,
               [this, disableAfterCompletion] { SetPanelActive(!disableAfterCompletion); });
    }
    for (auto& handle : _graphics)
        if (Engine::Ui::Graphic* graphic = handle.Get())
        {
            if (time <= 0.0f)
            {
                _fades[graphic].Kill();
                graphic->SetAlpha(val);
            }
            else
                FadeAlpha(*graphic, val, time);
        }
}

void GameOverHandler::ShowEmoji(Engine::Ui::Image* image)
{
    if (!image)
        return;
    // Switched on before the fade, since HideEmoji leaves the object off.
    image->Object().SetActive(true);
    FadeAlpha(*image, 1.0f, EmojiShowTime);
}

// Both paths end in the same state, object off and colour white with alpha 0, so the next
// ShowEmoji fades in from nothing.
void GameOverHandler::HideEmoji(Engine::Ui::Image& image, bool animated)
{
    if (!animated)
    {
        _fades[&image].Kill();
        image.Object().SetActive(false);
        image.SetColor(Engine::Core::Color{1, 1, 1, 0});
        return;
    }
    Engine::Core::Handle<Engine::Ui::Image> target = image.HandleTo(&image);
    // The object is switched off only on completion, so the emoji stays visible while it fades
    // over half a second.
    FadeAlpha(image, 0.0f, EmojiHideTime)
        .OnComplete(
            [target]
            {
                if (Engine::Ui::Image* done = target.Get())
                {
                    done->Object().SetActive(false);
                    done->SetColor(Engine::Core::Color{1, 1, 1, 0});
                }
            });
}

// Covers every emoji, whichever ending was shown, so callers need not remember which ones are on.
void GameOverHandler::HideAllEmojis(bool animated)
{
    if (Engine::Ui::Image* image = _gameOverImage.Get())
        HideEmoji(*image, animated);
    if (Engine::Ui::Image* image = _livesLeftImage.Get())
        HideEmoji(*image, animated);
    for (auto& handle : _victoryImages)
        if (Engine::Ui::Image* image = handle.Get())
            HideEmoji(*image, animated);
}

} // namespace Views
