#pragma once
// The savings figure on the HUD. A change pops up a badge with the amount ("+" and the amount,
// or the negative amount) in the positive or negative colour with a sound, holds it, fades
// it, and then counts the figure from where it stands to the new one. Mortgage cues use the
// same counter with the mortgage as the change. Overlapping changes each run their own badge
// and counting; a counting reads the figure when it starts, so a later change counts on from
// wherever an earlier one has got to.
#include "engine/core/Color.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "services/OverlayInterfaces.h"
#include "views/fadeable/FadeableElement.h"
#include "views/fadeable/FadeableElementField.h"

#include <memory>
#include <vector>

namespace Views
{

class FundsCanvasHandler : public Engine::Core::Component, public IFundsCanvasHandler
{
public:
    static void Describe(Engine::Core::TypeSchema<FundsCanvasHandler>& s);

    void Awake() override;
    void Start() override;

    void SetSavingsValue(int val) override;
    void ChangeSavingsValue(int currentSavings, int savingsDelta, float delay) override;
    void ShowSavings() override;
    void HideSavings() override;
    void ShowHUD(float value);
    void HideHUD(float value) override;
    // Authoring command: appends every graphic of the display to the fadeable list.
    void GetFadeableElements();

    // The sounds, once the asset layer has loaded them (Start asks the media resolver).
    void SetClips(std::shared_ptr<Engine::Media::AudioClip> adding,
                  std::shared_ptr<Engine::Media::AudioClip> removing);

    int CurrentSavings() const { return _currentSavings; }
    const std::vector<FadeableElement>& FadeableElements() const { return _fadeableElements; }

private:
    Engine::Tween::SequenceHandle ShowSavingsDelta(int value, float delay);
    void PlaySound(bool adding);
    void StartCounting(int target, bool withSound, bool adding);
    void WriteSavings();

    Engine::Core::Handle<Engine::Ui::RectTransform> _savingsContainer;
    Engine::Core::Handle<Engine::Ui::Text> _savingsText;
    float _animationTime = 2.0f;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::AssetRef _addingAudioClip;
    Engine::Core::AssetRef _removingAudioClip;
    std::vector<FadeableElement> _fadeableElements;
    Engine::Core::Handle<Engine::Ui::Image> _savingsDeltaBackground;
    Engine::Core::Handle<Engine::Ui::Text> _savingDeltaValue;
    Engine::Core::Handle<Engine::Ui::Text> _savingsDeltaCurrency;
    Engine::Core::Color _positiveColor = Engine::Core::Color{0.2f, 0.75f, 0.3f, 1.0f};
    Engine::Core::Color _negativeColor = Engine::Core::Color{0.85f, 0.2f, 0.2f, 1.0f};
    float _deltaColorAlpha = 0.75f;
    float _deltaAnimationTime = 0.5f;
    float _deltaAnimationDelay = 1.0f;
    Engine::Tween::Ease _deltaAnimationEase = Engine::Tween::Ease::InCirc;

    int _currentSavings = 0;
    std::shared_ptr<Engine::Media::AudioClip> _addingSound;
    std::shared_ptr<Engine::Media::AudioClip> _removingSound;
};

} // namespace Views
