/*
 * Gives gazed objects their look and click behaviour, and draws the dwell timer. A button changes
 * colour as the gaze enters and leaves; a click raises its listeners, takes its collider out of
 * the ray, shows the tick and holds the selected colour until a reset. The collider's state
 * decides whether the button is selectable, while _isClicked decides whether the gaze may recolour
 * it. The timer visual follows a GazeInputProvider through three event subscriptions, and a
 * simpler mesh variant tints a material.
 */
#include "interaction/GazeableButtons.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Graphic.h"
#include "services/MediaAssetResolver.h"

namespace Interaction
{

using Engine::Core::Color;
using Engine::Core::Handle;
using Engine::Tween::Ease;

namespace
{

Engine::Tween::TweenManager& TweensOf(const Engine::Core::Component& c)
{
    return Engine::Tween::Tweens(c.World());
}

// Red, green and blue only: the alpha stays with whoever fades the graphic.
void SetRgb(Engine::Ui::Graphic& graphic, const Color& c)
{
    graphic.SetColor(c.WithAlpha(graphic.Alpha()));
}

} // namespace

// ---- GazeableUiButton ---------------------------------------------------------------------

void GazeableUiButton::Describe(Engine::Core::TypeSchema<GazeableUiButton>& s)
{
    // Content reaches these members through the quoted names, so a member can be renamed in code
    // as long as its string stays the same.
    s.Field("_button", &GazeableUiButton::_button)
        .Field("_mainRectTransform", &GazeableUiButton::_mainRectTransform)
        .Field("_mainText", &GazeableUiButton::_mainText)
        .Field("_visibleText", &GazeableUiButton::_visibleText)
        .Field("_mainColor", &GazeableUiButton::_mainColor)
        .Field("_gazedColor", &GazeableUiButton::_gazedColor)
        .Field("_selectedColor", &GazeableUiButton::_selectedColor)
        .Field("_audioSource", &GazeableUiButton::_audioSource)
        .Field("_audioClip", &GazeableUiButton::_audioClip)
        .Field("_checkboxRectTransform", &GazeableUiButton::_checkboxRectTransform)
        .Field("_boxCollider", &GazeableUiButton::_boxCollider)
        .Field("_changeableImages", &GazeableUiButton::_changeableImages)
        .Field("_colorChangeTime", &GazeableUiButton::_colorChangeTime)
        .Field("_animationRectTransform", &GazeableUiButton::_animationRectTransform)
        .Field("_hideOnStart", &GazeableUiButton::_hideOnStart)
        .Field("_disabledOnClick", &GazeableUiButton::_disabledOnClick)
        .Field("_disabledFade", &GazeableUiButton::_disabledFade)
        .Field("_resettingTimer", &GazeableUiButton::_resettingTimer)
        .Field("_clickableDuringPause", &GazeableUiButton::_clickableDuringPause)
        .Operation("Init", &GazeableUiButton::Init)
        .Operation("Show", &GazeableUiButton::Show)
        .Operation("Hide", &GazeableUiButton::Hide)
        .Operation("EnableButton", &GazeableUiButton::EnableButton)
        .Operation("DisableButton", &GazeableUiButton::DisableButton)
        // The contract's spelling, kept on purpose: content invokes it by this name.
        .Operation("DisableInteractavity", &GazeableUiButton::DisableInteractavity)
        .Operation("ResetClickableButton", &GazeableUiButton::ResetClickableButton)
        .Operation("ResetButton", &GazeableUiButton::ResetButton)
        .Operation("SetVisibility", &GazeableUiButton::SetVisibility)
        .Operation("SetRotation", &GazeableUiButton::SetRotation)
        .Operation("SetCollider", &GazeableUiButton::SetCollider)
        .Operation("OnClick", &GazeableUiButton::OnClick)
        .Operation("OnGazeOn", &GazeableUiButton::OnGazeOn)
        .Operation("OnGazeOff", &GazeableUiButton::OnGazeOff);
}

// A clip that was set before this point is kept and the resolver is not asked. The graphics to
// fade are gathered once, here, so a graphic added under the root later takes no part in Show and
// Hide.
void GazeableUiButton::Awake()
{
    // The click sound, from the story's preloaded media.
    if (!_clip && !_audioClip.Reference.empty())
        if (auto* resolver = World().FindService<Timeline::IMediaAssetResolver>())
            if (auto clip = resolver->FindAudioClip(_audioClip))
                SetAudioClip(std::move(clip));
    if (Engine::Ui::RectTransform* root = _mainRectTransform.Get())
        for (Engine::Ui::Graphic* graphic : root->GetComponentsInChildren<Engine::Ui::Graphic>())
            _fadeableElements.emplace_back(*graphic);
    _colorTweens.resize(_changeableImages.size());
    // The zero-length hide makes the button start out invisible, and the disabled collider keeps
    // the ray from finding it until something such as EnableButton or Init brings both back.
    if (_hideOnStart)
    {
        SetColliderEnabled(false);
        for (Views::FadeableElement& element : _fadeableElements)
            element.Hide(0.0f, Ease::Linear);
    }
}

void GazeableUiButton::Start()
{
    SetTickVisible(false);
    if (Engine::Media::AudioSource* source = _audioSource.Get())
    {
        source->SetPlayOnAwake(false);
        source->SetLoop(false);
        if (_clip)
            source->SetClip(_clip);
    }
}

void GazeableUiButton::SetAudioClip(std::shared_ptr<Engine::Media::AudioClip> clip)
{
    _clip = std::move(clip);
    if (Engine::Media::AudioSource* source = _audioSource.Get())
        source->SetClip(_clip);
}

// A clicked button ignores the gaze, so the selected colour stays until a reset clears _isClicked.
// OnGazeOff follows the same rule.
void GazeableUiButton::OnGazeOn()
{
    if (!_isClicked)
        ChangeColor(_gazedColor, true);
}

void GazeableUiButton::OnGazeOff()
{
    if (!_isClicked)
        ChangeColor(_mainColor, true);
}

void GazeableUiButton::OnClick()
{
    // Listeners run first, before the button changes its look.
    if (Engine::Ui::Button* button = _button.Get())
        button->OnClick.Raise();
    // With _disabledOnClick set no reset is scheduled, and the button stays clicked and out of the
    // ray until Init, ResetClickableButton or ResetButton is called.
    if (!_disabledOnClick)
        Invoke("ResetButton", _resettingTimer, [this] { ResetButton(); });
    // Out of the ray: it cannot be clicked again until it is re-enabled.
    SetColliderEnabled(false);
    SetTickVisible(true);
    if (Engine::Media::AudioSource* source = _audioSource.Get(); source && source->Clip())
        source->Play();
    ChangeColor(_selectedColor, true);
    if (Engine::Ui::RectTransform* animated = _animationRectTransform.Get())
    {
        // A punch still running would make the next one start off its rest position.
        _punch.Kill(true);
        _punch = TweensOf(*this)
                     .PunchLocalPosition(animated->Transform(), glm::vec3(0.0f, 0.0f, -15.0f),
                                         _colorChangeTime, 10, 1.0f)
                     .SetUpdate(_clickableDuringPause);
    }
    // Set last, so during the listeners' run a first click still counts as not clicked: a listener
    // that calls DisableInteractavity gets its fade, which FadeButton would refuse afterwards.
    _isClicked = true;
}

// Makes the button ready for a new text, whatever state the last use left it in. The colour is set
// at once rather than tweened, so the old selected colour does not linger while EnableButton fades
// the button in.
void GazeableUiButton::Init(std::string text)
{
    if (Engine::Ui::Text* label = _mainText.Get())
        label->SetText(text);
    if (Engine::Ui::Text* label = _visibleText.Get())
        label->SetText(text);
    SetTickVisible(false);
    _isClicked = false;
    EnableButton();
    ChangeColor(_mainColor, false);
    // Stopping the earlier routine first means that two calls within one frame leave one pending
    // resize. Both calls must use the same routine name for this to work.
    StopRoutine("SetGridWidth");
    StartRoutine("SetGridWidth", SetGridWidth());
}

// Fades left over from FadeButton drive the same alpha values, so they are killed before the
// elements start theirs. FadeButton does the reverse and stops the element fades; one side must
// always yield, or two tweens would write one alpha.
void GazeableUiButton::Show(float value)
{
    KillButtonFades();
    for (Views::FadeableElement& element : _fadeableElements)
        element.Show(value, 0.0f, Ease::Linear);
}

void GazeableUiButton::Hide(float value)
{
    KillButtonFades();
    for (Views::FadeableElement& element : _fadeableElements)
        element.Hide(value, Ease::Linear);
}

void GazeableUiButton::EnableButton()
{
    SetColliderEnabled(true);
    Show(1.0f);
}

// The collider goes off at once, so the button cannot be picked by the ray during the second it
// takes to fade out.
void GazeableUiButton::DisableButton()
{
    SetColliderEnabled(false);
    Hide(1.0f);
}

// Unlike DisableButton this fades to _disabledFade, which can leave the button visible but dimmed.
// On a clicked button only the collider changes, because FadeButton returns early.
void GazeableUiButton::DisableInteractavity()
{
    SetColliderEnabled(false);
    FadeButton(_disabledFade);
}

// The full way back after a click or a disable: the alpha fades in again through EnableButton, and
// the main colour is set at once.
void GazeableUiButton::ResetClickableButton()
{
    SetTickVisible(false);
    _isClicked = false;
    EnableButton();
    ChangeColor(_mainColor, false);
}

// The lighter reset that OnClick schedules. It tweens the colour back and starts no alpha fade,
// since a click alone does not fade the button out.
void GazeableUiButton::ResetButton()
{
    SetColliderEnabled(true);
    SetTickVisible(false);
    _isClicked = false;
    ChangeColor(_mainColor, true);
}

void GazeableUiButton::SetVisibility(bool val)
{
    if (Engine::Ui::RectTransform* animated = _animationRectTransform.Get())
        animated->Object().SetActive(val);
    if (Engine::Ui::Text* label = _mainText.Get())
        label->SetEnabled(val);
}

// Turns the button about its local y axis only; the x and z angles are read back and kept.
void GazeableUiButton::SetRotation(float rotation)
{
    Engine::Ui::RectTransform* root = _mainRectTransform.Get();
    if (!root)
        return;
    const glm::vec3 euler = root->Transform().LocalEulerAngles();
    root->Transform().SetLocalEulerAngles({euler.x, rotation, euler.z});
}

Engine::Core::Routine GazeableUiButton::SetGridWidth()
{
    // Layout settles during the frame; the rect's size is final at its end.
    co_await Engine::Core::WaitEndOfFrame();
    SetCollider();
}

// Fits the collider to the rect of this component's own object, which need not be
// _mainRectTransform. A rect of 200 by 50 gives a box of 200 by 50 by 1. The size is not followed
// afterwards, so call this again when the layout changes.
void GazeableUiButton::SetCollider()
{
    auto* rect = GetComponent<Engine::Ui::RectTransform>();
    Engine::Physics::BoxCollider* collider = _boxCollider.Get();
    if (!rect || !collider)
        return;
    const Engine::Ui::Rect r = rect->GetRect();
    collider->SetSize({r.Width(), r.Height(), 1.0f});
}

// Recolours every image that still exists, with one tween slot per image at the same index. Only
// red, green and blue are written, so this can run alongside a fade of the alpha.
void GazeableUiButton::ChangeColor(const Color& target, bool animate)
{
    // The image list may have changed size since Awake, and the loop below indexes both lists
    // together.
    _colorTweens.resize(_changeableImages.size());
    for (std::size_t i = 0; i < _changeableImages.size(); ++i)
    {
        Engine::Ui::Image* image = _changeableImages[i].Get();
        // Stopped without completing, so a new tween sets out from the colour now on screen: a
        // gaze that leaves halfway fades back from the halfway shade instead of jumping. It comes
        // before the null check so that the tween of a vanished image is dropped too.
        _colorTweens[i].Kill();
        if (!image)
            continue;
        if (!animate)
        {
            SetRgb(*image, target);
            continue;
        }
        // The lambdas keep their own copy of the handle, not a reference into _changeableImages,
        // which may be resized while the tween runs.
        Handle<Engine::Ui::Image> handle = _changeableImages[i];
        _colorTweens[i] = TweensOf(*this)
                              .To<Color>(
                                  handle, [handle] { return handle->Color(); },
                                  [handle](Color c) { SetRgb(*handle.Get(), c); }, target, _colorChangeTime)
                              .SetUpdate(_clickableDuringPause);
    }
}

// Fades the images and the label to the alpha val. Graphics that are neither keep the alpha they
// have, even where an element fade was stopped midway. A clicked button is left as it is.
void GazeableUiButton::FadeButton(float val)
{
    if (_isClicked)
        return;
    KillButtonFades();
    for (Views::FadeableElement& element : _fadeableElements)
        element.StopFade();
    auto& tweens = TweensOf(*this);
    for (const Handle<Engine::Ui::Image>& handle : _changeableImages)
    {
        if (!handle)
            continue;
        // Each handle is stored so that KillButtonFades can end the fade early. Two images and a
        // label give four entries, because the label is added once per image.
        _buttonFades.push_back(tweens
                                   .ToAlpha(
                                       handle, [handle] { return handle->Color(); },
                                       [handle](Color c) { handle->SetColor(c); }, val, _colorChangeTime)
                                   .SetUpdate(_clickableDuringPause));
        // The label fades with each image, so a button without images keeps its label's alpha.
        if (Handle<Engine::Ui::Text> label = _visibleText)
            _buttonFades.push_back(tweens
                                       .ToAlpha(
                                           label, [label] { return label->Color(); },
                                           [label](Color c) { label->SetColor(c); }, val, _colorChangeTime)
                                       .SetUpdate(_clickableDuringPause));
    }
}

// Ends only the fades started by FadeButton; those of _fadeableElements are stopped separately.
// Emptying the list keeps finished handles from piling up over repeated calls.
void GazeableUiButton::KillButtonFades()
{
    for (Engine::Tween::TweenHandle& fade : _buttonFades)
        fade.Kill();
    _buttonFades.clear();
}

// There is no separate flag: the collider is the state. A button without a collider is never
// selectable, and one whose collider is enabled but not active is not selectable either.
bool GazeableUiButton::IsSelectable() const
{
    const Engine::Physics::BoxCollider* collider = _boxCollider.Get();
    return collider && collider->IsActiveAndEnabled();
}

void GazeableUiButton::SetColliderEnabled(bool enabled)
{
    if (Engine::Physics::BoxCollider* collider = _boxCollider.Get())
        collider->SetEnabled(enabled);
}

void GazeableUiButton::SetTickVisible(bool visible)
{
    if (Engine::Ui::RectTransform* tick = _checkboxRectTransform.Get())
        tick->Object().SetActive(visible);
}

// ---- GazeTimerVisualizer ------------------------------------------------------------------

void GazeTimerVisualizer::Describe(Engine::Core::TypeSchema<GazeTimerVisualizer>& s)
{
    s.Field("TimerBackground", &GazeTimerVisualizer::TimerBackground)
        .Field("TimerImage", &GazeTimerVisualizer::TimerImage)
        .Operation("StartAnimation", &GazeTimerVisualizer::StartAnimation)
        .Operation("ResetAnimation", &GazeTimerVisualizer::ResetAnimation)
        .Operation("ConfirmAnimation", &GazeTimerVisualizer::ConfirmAnimation);
}

void GazeTimerVisualizer::Awake()
{
    // Both images start empty and transparent, so the first StartAnimation has the whole way from
    // 0 to 1 to go.
    for (const Handle<Engine::Ui::Image>& image : {TimerBackground, TimerImage})
        if (image)
        {
            image->SetAlpha(0.0f);
            image->SetFillAmount(0.0f);
        }
}

// Can be called again to change provider or duration: the old subscriptions go first, so no event
// is handled twice. A null provider just detaches. The fill runs on animTime alone and does not
// read the provider's progress, so the two finish together only if animTime equals the dwell time.
void GazeTimerVisualizer::Init(const std::shared_ptr<InputProviders::GazeInputProvider>& gazeInputProvider,
                               float animTime)
{
    Unsubscribe();
    _gazeInputProvider = gazeInputProvider;
    _animationTime = animTime;
    if (!gazeInputProvider)
        return;
    // The provider may outlive this component or die first; the handle guards both ways.
    Handle<GazeTimerVisualizer> self = HandleTo(this);
    _beginId = gazeInputProvider->OnGazeBegin.Subscribe(
        [self]
        {
            if (self)
                self->StartAnimation();
        });
    _cancelId = gazeInputProvider->OnGazeCancelled.Subscribe(
        [self]
        {
            if (self)
                self->ResetAnimation();
        });
    _submitId = gazeInputProvider->OnGazeSubmitted.Subscribe(
        [self]
        {
            if (self)
                self->ConfirmAnimation();
        });
}

namespace
{

// Linear easing makes the fill proportional to the time passed: halfway through the duration, a
// fill from 0 to 1 stands at 0.5. The id lets a later Kill stop the tween without a stored handle.
Engine::Tween::TweenHandle FillTo(Engine::Tween::TweenManager& tweens, const Handle<Engine::Ui::Image>& image,
                                  float end, float duration, const char* id)
{
    return tweens
        .To<float>(
            image, [image] { return image->FillAmount(); }, [image](float v) { image->SetFillAmount(v); },
            end, duration)
        .SetEase(Ease::Linear)
        .SetId(id)
        .SetUpdate(true);
}

Engine::Tween::TweenHandle AlphaTo(Engine::Tween::TweenManager& tweens,
                                   const Handle<Engine::Ui::Image>& image, float end, float duration,
                                   const char* id)
{
    return tweens
        .ToAlpha(
            image, [image] { return image->Color(); }, [image](Color c) { image->SetColor(c); }, end,
            duration)
        .SetId(id)
        .SetUpdate(true);
}

} // namespace

// OnGazeBegin arrives on every frame of a dwell, so _animating lets only the first call through;
// without it the tweens would be started anew each frame. With an animation time of 2 s the images
// are opaque after 0.4 s and full after 2 s.
void GazeTimerVisualizer::StartAnimation()
{
    if (_animating)
        return;
    auto& tweens = TweensOf(*this);
    // A fill still draining from the last reset would pull against the new one.
    tweens.Kill(TimerHideId);
    _animating = true;
    const float fade = _animationTime / 5.0f;
    if (TimerBackground)
    {
        FillTo(tweens, TimerBackground, 1.0f, _animationTime, TimerId);
        AlphaTo(tweens, TimerBackground, 1.0f, fade, TimerId);
    }
    if (TimerImage)
    {
        AlphaTo(tweens, TimerImage, 1.0f, fade, TimerId);
        FillTo(tweens, TimerImage, 1.0f, _animationTime, TimerId);
    }
}

// Runs on every change of focus, even when no dwell was shown; the images then simply tween
// towards the 0 they already have. Clearing _animating is what allows the next dwell to start. The
// way back takes a fifth of the animation time.
void GazeTimerVisualizer::ResetAnimation()
{
    auto& tweens = TweensOf(*this);
    tweens.Kill(TimerId);
    _animating = false;
    const float fade = _animationTime / 5.0f;
    if (TimerBackground)
    {
        FillTo(tweens, TimerBackground, 0.0f, fade, TimerHideId);
        AlphaTo(tweens, TimerBackground, 0.0f, fade, TimerId);
    }
    if (TimerImage)
    {
        AlphaTo(tweens, TimerImage, 0.0f, fade, TimerId);
        FillTo(tweens, TimerImage, 0.0f, fade, TimerHideId);
    }
}

// Plays a short shrinking punch on the background when a dwell completes. _animating stays true,
// so the Begin event that follows in the same pass starts nothing and the full timer remains until
// the focus changes.
void GazeTimerVisualizer::ConfirmAnimation()
{
    Engine::Ui::Image* background = TimerBackground.Get();
    if (!background)
        return;
    // Completing a running punch first puts the scale back where it rests.
    _punch.Kill(true);
    _punch = TweensOf(*this)
                 .PunchScale(background->Transform(), glm::vec3(-0.125f), 0.25f, 10, 1.0f)
                 .SetUpdate(true);
}

void GazeTimerVisualizer::OnDestroy()
{
    Unsubscribe();
}

// Can be called at any time, also twice: once the weak pointer is reset, the lock fails and only
// the ids are cleared again. A provider that has already gone took its subscriptions with it.
void GazeTimerVisualizer::Unsubscribe()
{
    if (auto provider = _gazeInputProvider.lock())
    {
        provider->OnGazeBegin.Unsubscribe(_beginId);
        provider->OnGazeCancelled.Unsubscribe(_cancelId);
        provider->OnGazeSubmitted.Unsubscribe(_submitId);
    }
    _gazeInputProvider.reset();
    _beginId = _cancelId = _submitId = 0;
}

// ---- Gazeable -----------------------------------------------------------------------------

void Gazeable::Describe(Engine::Core::TypeSchema<Gazeable>& s)
{
    s.Field("_renderer", &Gazeable::_renderer)
        .Field("_highlightColor", &Gazeable::_highlightColor)
        .Field("_originalColor", &Gazeable::_originalColor)
        .Operation("OnGazeOn", &Gazeable::OnGazeOn)
        .Operation("OnGazeOff", &Gazeable::OnGazeOff)
        .Operation("OnClick", &Gazeable::OnClick);
}

void Gazeable::OnGazeOn()
{
    TweenColor(_highlightColor);
}
void Gazeable::OnGazeOff()
{
    TweenColor(_originalColor);
}
void Gazeable::OnClick()
{
    Engine::Core::Log::Info("Click");
}

// Both gaze directions share one tween slot, so a quick look on and off turns the running change
// round from its present colour. Without a renderer nothing happens.
void Gazeable::TweenColor(const Color& target)
{
    Engine::Render::MeshRenderer* renderer = _renderer.Get();
    if (!renderer)
        return;
    _colorTween.Kill();
    _colorTween = TweensOf(*this).MaterialColor(renderer->Material(), "_Color", target, 0.5f);
}

// ---- GazeableAnswersToggleGroup ------------------------------------------------------------

void GazeableAnswersToggleGroup::Describe(Engine::Core::TypeSchema<GazeableAnswersToggleGroup>& s)
{
    s.Field("_tripleSetupRotation", &GazeableAnswersToggleGroup::_tripleSetupRotation)
        .Field("_dualSetupRotation", &GazeableAnswersToggleGroup::_dualSetupRotation)
        .Operation("InitAnswers", &GazeableAnswersToggleGroup::InitAnswers);
}

void GazeableAnswersToggleGroup::InitAnswers(std::vector<std::string>) {}

} // namespace Interaction
