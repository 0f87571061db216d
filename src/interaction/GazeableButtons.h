#pragma once
// The buttons the player uses in both viewing modes, the dwell-timer visual, and a plain
// gazeable object. The gaze ray finds a button through the box collider on its own object.
#include "engine/core/Color.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/FieldTypes.h"
#include "engine/render/Components.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "interaction/GazeInputProvider.h"
#include "interaction/GazeRoles.h"
#include "views/fadeable/FadeableElement.h"

#include <memory>
#include <string>
#include <vector>

namespace Interaction
{

// States: hidden (collider off, alpha 0), active (collider on, main or gazed colour),
// clicked (collider off, selected colour, tick shown) and dimmed (collider off, images and
// label at the disabled alpha). Colour changes touch red, green and blue only; alpha belongs
// to the fades, so a hidden button that gets a colour stays hidden until it is shown.
class GazeableUiButton : public Engine::Core::Component, public virtual IGazeable, public virtual IClickable
{
public:
    static void Describe(Engine::Core::TypeSchema<GazeableUiButton>& s);

    void Awake() override;
    void Start() override;

    void OnGazeOn() override;
    void OnGazeOff() override;
    bool Exists() const override { return !IsDestroyed(); }
    void OnClick() override;
    bool IsClicked() const override { return _isClicked; }
    // Whether the ray can reach it now: shown, not yet clicked, collider on.
    bool IsSelectable() const;

    void Init(std::string text);
    void Show(float value);
    void Hide(float value);
    void EnableButton();
    void DisableButton();
    // Spelled as content and the decision panel call it ("Interactavity"), kept on purpose.
    void DisableInteractavity();
    void ResetClickableButton();
    void ResetButton();
    void SetVisibility(bool val);
    void SetRotation(float rotation);
    void SetCollider();

    Engine::Ui::Button* Button() const { return _button.Get(); }
    // The click sound, once the asset layer has loaded `_audioClip`.
    void SetAudioClip(std::shared_ptr<Engine::Media::AudioClip> clip);
    const std::vector<Views::FadeableElement>& FadeableElements() const { return _fadeableElements; }

private:
    Engine::Core::Routine SetGridWidth();
    void ChangeColor(const Engine::Core::Color& target, bool animate);
    void FadeButton(float val);
    void SetColliderEnabled(bool enabled);
    void SetTickVisible(bool visible);
    void KillButtonFades();

    Engine::Core::Handle<Engine::Ui::Button> _button;
    Engine::Core::Handle<Engine::Ui::RectTransform> _mainRectTransform;
    Engine::Core::Handle<Engine::Ui::Text> _mainText;
    Engine::Core::Handle<Engine::Ui::Text> _visibleText;
    Engine::Core::Color _mainColor = Engine::Core::Color::White();
    Engine::Core::Color _gazedColor = Engine::Core::Color::White();
    Engine::Core::Color _selectedColor = Engine::Core::Color::White();
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::AssetRef _audioClip;
    Engine::Core::Handle<Engine::Ui::RectTransform> _checkboxRectTransform;
    Engine::Core::Handle<Engine::Physics::BoxCollider> _boxCollider;
    std::vector<Engine::Core::Handle<Engine::Ui::Image>> _changeableImages;
    float _colorChangeTime = 0.3f;
    Engine::Core::Handle<Engine::Ui::RectTransform> _animationRectTransform;
    bool _hideOnStart = true;
    bool _disabledOnClick = true;
    float _disabledFade = 0.2f;
    float _resettingTimer = 1.0f;
    bool _clickableDuringPause = false;
    std::vector<Views::FadeableElement> _fadeableElements;

    bool _isClicked = false;
    std::shared_ptr<Engine::Media::AudioClip> _clip;
    // Running tweens, so a newer one on the same thing replaces the older.
    std::vector<Engine::Tween::TweenHandle> _colorTweens; // parallel to _changeableImages
    std::vector<Engine::Tween::TweenHandle> _buttonFades;
    Engine::Tween::TweenHandle _punch;
};

// The dwell timer: two images whose fill grows from empty to full while the gaze rests on a
// clickable. Put it under the cursor object so it is drawn where the gaze rests, in both
// eye views. Everything runs on real time, so it animates while the game is paused.
class GazeTimerVisualizer : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<GazeTimerVisualizer>& s);

    void Awake() override;
    void OnDestroy() override;

    // animTime: the dwell time, so the fill completes with the dwell.
    void Init(const std::shared_ptr<InputProviders::GazeInputProvider>& gazeInputProvider, float animTime);

    void StartAnimation();
    void ResetAnimation();
    void ConfirmAnimation();

    bool Animating() const { return _animating; }
    float AnimationTime() const { return _animationTime; }

    Engine::Core::Handle<Engine::Ui::Image> TimerBackground;
    Engine::Core::Handle<Engine::Ui::Image> TimerImage;

    static constexpr const char* TimerId = "Timer";
    static constexpr const char* TimerHideId = "TimerHide";

private:
    void Unsubscribe();

    float _animationTime = 0.0f;
    bool _animating = false;
    std::weak_ptr<InputProviders::GazeInputProvider> _gazeInputProvider;
    Engine::Core::SubscriptionId _beginId = 0;
    Engine::Core::SubscriptionId _cancelId = 0;
    Engine::Core::SubscriptionId _submitId = 0;
    Engine::Tween::TweenHandle _punch;
};

// A minimal clickable scene object: its material colour brightens while gazed at.
class Gazeable : public Engine::Core::Component, public virtual IGazeable, public virtual IClickable
{
public:
    static void Describe(Engine::Core::TypeSchema<Gazeable>& s);

    void OnGazeOn() override;
    void OnGazeOff() override;
    bool Exists() const override { return !IsDestroyed(); }
    void OnClick() override;
    bool IsClicked() const override { return _isClicked; }

private:
    void TweenColor(const Engine::Core::Color& target);

    Engine::Core::Handle<Engine::Render::MeshRenderer> _renderer;
    Engine::Core::Color _highlightColor = Engine::Core::Color::White();
    Engine::Core::Color _originalColor = Engine::Core::Color::White();
    bool _isClicked = false;
    Engine::Tween::TweenHandle _colorTween;
};

// Rotation settings for answer layouts; it has no behaviour of its own.
class GazeableAnswersToggleGroup : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<GazeableAnswersToggleGroup>& s);
    void InitAnswers(std::vector<std::string> answers);

private:
    float _tripleSetupRotation = 33.0f;
    float _dualSetupRotation = 10.0f;
};

} // namespace Interaction
