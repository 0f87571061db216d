#pragma once
// The lives display of the HUD: one image per life, tinted with the on colour for every life
// still held and the off colour for the others, a heart-rate readout, and the sounds of a lost
// life or a lost game, which come together with the images after the same delay.
//
// The lives are read from the stored settings through the game manager the processor factory
// shares (ILifeCountHandler::SharedGameManager). The on and off colours go into the images'
// tint, so the display's fades (which own the alpha) and the colours never undo each other.
#include "engine/core/Color.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ILifeCountHandler.h"
#include "services/OverlayInterfaces.h"
#include "views/fadeable/FadeableElement.h"
#include "views/fadeable/FadeableElementField.h"

#include <memory>
#include <vector>

namespace Views
{

class LifeCountHandler : public Engine::Core::Component,
                         public GameManagers::ILifeCountHandler,
                         public ILifeCounterHud
{
public:
    static void Describe(Engine::Core::TypeSchema<LifeCountHandler>& s);

    void Awake() override;
    void Start() override;

    void UpdateLifePoints(bool soundEffect, float delay) override;
    // Fades the display in over `value` seconds after `delay` seconds.
    void ShowHUD(float value, float delay) override;
    void HideHUD(float value) override;
    // Counts the heart-rate readout to `bpm` over _animationTime seconds.
    void SetBPM(int bpm);

    // Editor commands.
    void GetFadeableElements();
    // Stores 1 life and writes the store to disk: the next lost life ends the game.
    void SetLivesToOne();

    // The sounds, once the asset layer has loaded them (Start asks the media resolver).
    void SetClips(std::shared_ptr<Engine::Media::AudioClip> lifeLost,
                  std::shared_ptr<Engine::Media::AudioClip> gameOver);

    int CurrentBPM() const { return _currentBPM; }
    const std::vector<FadeableElement>& FadeableElements() const { return _fadeableElements; }

private:
    void ResetLifePoints();
    void PlayGameOverSound();
    int StoredLives();

    std::vector<Engine::Core::Handle<Engine::Ui::Image>> _lifePoints;
    Engine::Core::Handle<Engine::Ui::Text> _bpmText;
    float _animationTime = 1.0f;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    std::vector<FadeableElement> _fadeableElements;
    Engine::Core::Color _onColor = Engine::Core::Color::White();
    Engine::Core::Color _offColor = Engine::Core::Color::White();
    Engine::Core::AssetRef _gameOverClip;
    Engine::Core::AssetRef _lifeLostClip;

    int _currentBPM = 0;
    std::shared_ptr<Engine::Media::AudioClip> _gameOverSound;
    std::shared_ptr<Engine::Media::AudioClip> _lifeLostSound;
    bool _missingManagerReported = false;
    Engine::Tween::TweenHandle _bpmTween;
};

} // namespace Views
