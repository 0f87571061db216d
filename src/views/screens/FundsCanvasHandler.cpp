/*
 * Shows the player's savings and animates changes to them. SetSavingsValue writes a total at once,
 * while ChangeSavingsValue first plays a badge with the signed difference and then counts the
 * shown total up or down to the new one. _currentSavings is the state they share: it decides which
 * sound is played, it is where the count starts, and the count writes back to it. Separately, the
 * HUD's graphics are gathered and hidden in Awake, and ShowHUD and HideHUD fade them as a group.
 */
#include "views/screens/FundsCanvasHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"

#include <string>

namespace Views
{

using Engine::Core::Handle;
using Engine::Core::Log;
using Engine::Ui::Graphic;

namespace
{
// Seconds into the badge sequence at which the punch begins, while the badge is still fading in if
// _deltaAnimationTime is longer than this.
constexpr float PunchAt = 0.25f;
constexpr float PunchScale = 1.05f;
constexpr int PunchVibrato = 10;
constexpr float PunchElasticity = 1.0f;

// Zero counts as positive: 5 gives "+5", 0 gives "+0", and -5 keeps the minus sign that to_string
// writes.
std::string Signed(int value)
{
    return (value >= 0 ? "+" : "") + std::to_string(value);
}

// The getter and setter dereference the handle, so callers test it before they build the tween.
Engine::Tween::TweenHandle Alpha(Engine::Core::World& world, const Handle<Graphic>& graphic, float alpha,
                                 float time)
{
    return Engine::Tween::Tweens(world).ToAlpha(
        graphic, [graphic] { return graphic->Color(); },
        [graphic](Engine::Core::Color c) { graphic->SetColor(c); }, alpha, time);
}
} // namespace

void FundsCanvasHandler::Describe(Engine::Core::TypeSchema<FundsCanvasHandler>& s)
{
    s.Field("_savingsContainer", &FundsCanvasHandler::_savingsContainer)
        .Field("_savingsText", &FundsCanvasHandler::_savingsText)
        .Field("_animationTime", &FundsCanvasHandler::_animationTime)
        .Field("_audioSource", &FundsCanvasHandler::_audioSource)
        .Field("_addingAudioClip", &FundsCanvasHandler::_addingAudioClip)
        .Field("_removingAudioClip", &FundsCanvasHandler::_removingAudioClip)
        .Field("_fadeableElements", &FundsCanvasHandler::_fadeableElements)
        .Field("_savingsDeltaBackground", &FundsCanvasHandler::_savingsDeltaBackground)
        .Field("_savingDeltaValue", &FundsCanvasHandler::_savingDeltaValue)
        .Field("_savingsDeltaCurrency", &FundsCanvasHandler::_savingsDeltaCurrency)
        .Field("_positiveColor", &FundsCanvasHandler::_positiveColor)
        .Field("_negativeColor", &FundsCanvasHandler::_negativeColor)
        .Field("_deltaColorAlpha", &FundsCanvasHandler::_deltaColorAlpha)
        .Field("_deltaAnimationTime", &FundsCanvasHandler::_deltaAnimationTime)
        .Field("_deltaAnimationDelay", &FundsCanvasHandler::_deltaAnimationDelay)
        .Field("_deltaAnimationEase", &FundsCanvasHandler::_deltaAnimationEase)
        .Operation("SetSavingsValue", &FundsCanvasHandler::SetSavingsValue)
        .Operation("ShowSavings", &FundsCanvasHandler::ShowSavings)
        .Operation("HideSavings", &FundsCanvasHandler::HideSavings)
        .Operation("ShowHUD", &FundsCanvasHandler::ShowHUD)
        .Operation("HideHUD", &FundsCanvasHandler::HideHUD)
        .Operation("GetFadeableElements", &FundsCanvasHandler::GetFadeableElements)
        // Three arguments, authored as [currentSavings, savingsDelta, delay].
        .Operation(
            "ChangeSavingsValue", Engine::Core::ValueKind::List,
            [](FundsCanvasHandler& funds, const Engine::Core::Value& v)
            {
                const Engine::Core::ValueList& args = v.AsList();
                // The length is checked before any indexing, so a wrongly authored cue throws with
                // a clear message instead of reading past the end of the list.
                if (args.size() != 3)
                    throw Engine::Core::ArgumentException(
                        "ChangeSavingsValue takes [currentSavings, savingsDelta, delay], got a list of " +
                        std::to_string(args.size()) + " values.");
                funds.ChangeSavingsValue(args[0].AsInt(), args[1].AsInt(), args[2].AsFloat());
            });
}

void FundsCanvasHandler::Awake()
{
    // Runs while the list holds only the authored elements; the child graphics added next do not
    // go through it.
    ResolveAuthoredAlphas(_fadeableElements);
    for (Graphic* graphic : GetComponentsInChildren<Graphic>())
        _fadeableElements.emplace_back(*graphic);
    for (FadeableElement& element : _fadeableElements)
        element.Hide(0.0f, Engine::Tween::Ease::Linear);
    // The badge parts start invisible. The labels keep this white, since ShowSavingsDelta animates
    // only their alpha, while the background gets a new colour with each change.
    for (const Handle<Graphic>& badge :
         {Handle<Graphic>(_savingsDeltaBackground), Handle<Graphic>(_savingDeltaValue),
          Handle<Graphic>(_savingsDeltaCurrency)})
        if (Graphic* graphic = badge.Get())
            graphic->SetColor(Engine::Core::Color{1, 1, 1, 0});
}

void FundsCanvasHandler::Start()
{
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    if (!resolver)
        return;
    // A sound already given through SetClips is kept, and an empty reference is not looked up.
    // Without a resolver both sounds stay as they are, and PlaySound skips a missing one.
    if (!_addingSound && !_addingAudioClip.Reference.empty())
        _addingSound = resolver->FindAudioClip(_addingAudioClip);
    if (!_removingSound && !_removingAudioClip.Reference.empty())
        _removingSound = resolver->FindAudioClip(_removingAudioClip);
}

void FundsCanvasHandler::SetClips(std::shared_ptr<Engine::Media::AudioClip> adding,
                                  std::shared_ptr<Engine::Media::AudioClip> removing)
{
    _addingSound = std::move(adding);
    _removingSound = std::move(removing);
}

void FundsCanvasHandler::WriteSavings()
{
    if (Engine::Ui::Text* text = _savingsText.Get())
        text->SetText(std::to_string(_currentSavings));
}

// Sets the total without badge, sound or counting.
void FundsCanvasHandler::SetSavingsValue(int val)
{
    _currentSavings = val;
    WriteSavings();
    Log::Debug("FundsCanvasHandler: savings " + std::to_string(val));
}

// currentSavings is the new total and savingsDelta is only the text and colour of the badge; the
// two are not checked against each other. With 100 shown, the arguments 150, 50 and 0 show "+50"
// and then count from 100 to 150.
void FundsCanvasHandler::ChangeSavingsValue(int currentSavings, int savingsDelta, float delay)
{
    // Decided now, before the count moves _currentSavings, and captured for both callbacks. An
    // equal total counts as removing.
    const bool adding = _currentSavings < currentSavings;
    Log::Debug("FundsCanvasHandler: change " + Signed(savingsDelta) + " to " +
               std::to_string(currentSavings) +
               (delay > 0.0f ? " after " + std::to_string(delay) + " s" : ""));
    auto self = HandleTo(this);
    // The callbacks hold a handle to the component, so a sequence that outlives it plays no sound
    // and starts no count.
    ShowSavingsDelta(savingsDelta, delay)
        .OnStart(
            [self, adding]
            {
                if (FundsCanvasHandler* me = self.Get())
                    me->PlaySound(adding);
            })
        .OnComplete(
            [self, currentSavings, delay, adding]
            {
                if (FundsCanvasHandler* me = self.Get())
                    me->StartCounting(currentSavings, delay > 0.0f, adding);
            });
}

// Runs when the badge sequence completes, and counts from whatever _currentSavings holds at that
// point, not from its value when the change was requested.
void FundsCanvasHandler::StartCounting(int target, bool withSound, bool adding)
{
    Log::Debug("FundsCanvasHandler: counts " + std::to_string(_currentSavings) + " to " +
               std::to_string(target));
    // True only for a delayed change, which therefore plays its sound twice: as the badge sequence
    // starts and again as the counting begins.
    if (withSound)
        PlaySound(adding);
    auto self = HandleTo(this);
    // The tween moves _currentSavings itself, so the field passes through the values in between
    // until _animationTime is over. OnUpdate copies each step to the text.
    Engine::Tween::Tweens(World())
        .To<int>(
            self, [self] { return self->_currentSavings; }, [self](int v) { self->_currentSavings = v; },
            target, _animationTime)
        .OnUpdate(
            [self]
            {
                if (FundsCanvasHandler* me = self.Get())
                    me->WriteSavings();
            });
}

void FundsCanvasHandler::PlaySound(bool adding)
{
    Log::Debug(std::string("FundsCanvasHandler: plays the ") + (adding ? "adding" : "removing") + " sound");
    const std::shared_ptr<Engine::Media::AudioClip>& clip = adding ? _addingSound : _removingSound;
    Engine::Media::AudioSource* source = _audioSource.Get();
    if (!source || !clip)
        return;
    // Both sounds share one source, so the clip is set before every play.
    source->SetClip(clip);
    source->Play();
}

// Builds the badge's sequence and returns it so the caller can attach callbacks. With a = 1 and h
// = 2, the parts fade in from 0 to 1 s, the punch runs from 0.25 to 1.25 s, and the fade-out runs
// from 3 to 3.5 s. Badge parts that are not set are left out.
Engine::Tween::SequenceHandle FundsCanvasHandler::ShowSavingsDelta(int value, float delay)
{
    const float a = _deltaAnimationTime;
    const float h = _deltaAnimationDelay;
    const Engine::Tween::Ease ease = _deltaAnimationEase;
    Engine::Core::World& world = World();
    if (Engine::Ui::Text* amount = _savingDeltaValue.Get())
        amount->SetText(Signed(value));
    Log::Debug("FundsCanvasHandler: badge " + Signed(value));
    const Handle<Graphic> badge(_savingsDeltaBackground);
    const Handle<Graphic> amount(_savingDeltaValue);
    const Handle<Graphic> currency(_savingsDeltaCurrency);
    // The colour follows the sign of the value, with zero as positive. Alpha starts at 0 so that
    // the fade-in begins from nothing, even if an earlier badge was still visible.
    if (Graphic* background = badge.Get())
        background->SetColor((value < 0 ? _negativeColor : _positiveColor).WithAlpha(0.0f));

    auto sequence = Engine::Tween::Tweens(world).Sequence();
    if (badge)
        sequence.Insert(0.0f, Alpha(world, badge, _deltaColorAlpha, a).SetEase(ease));
    for (const Handle<Graphic>& label : {amount, currency})
        if (label)
            sequence.Insert(0.0f, Alpha(world, label, 1.0f, a).SetEase(ease));
    // The punch amount is an offset from the normal scale, so 1.05 is passed as 0.05 on each axis.
    if (Engine::Ui::Image* background = _savingsDeltaBackground.Get())
        sequence.Insert(PunchAt, Engine::Tween::Tweens(world).PunchScale(background->Object().Transform(),
                                                                         glm::vec3(PunchScale - 1.0f), a,
                                                                         PunchVibrato, PunchElasticity));
    sequence.AppendInterval(h);
    // Placed at a fixed time instead of being appended, so all three parts fade out together, in
    // half the time of the fade-in.
    for (const Handle<Graphic>& graphic : {badge, amount, currency})
        if (graphic)
            sequence.Insert(a + h, Alpha(world, graphic, 0.0f, a * 0.5f).SetEase(ease));
    // Delays the sequence as a whole; the times inside it stay relative to its own start.
    sequence.SetDelay(delay);
    return sequence;
}

// Switches the container object on or off at once, independently of the alpha fades in ShowHUD and
// HideHUD.
void FundsCanvasHandler::ShowSavings()
{
    if (Engine::Ui::RectTransform* container = _savingsContainer.Get())
        container->Object().SetActive(true);
    Log::Debug("FundsCanvasHandler: shows the savings");
}

void FundsCanvasHandler::HideSavings()
{
    if (Engine::Ui::RectTransform* container = _savingsContainer.Get())
        container->Object().SetActive(false);
    Log::Debug("FundsCanvasHandler: hides the savings");
}

// The value is handed unchanged to every element, including the child graphics added in Awake.
void FundsCanvasHandler::ShowHUD(float value)
{
    for (FadeableElement& element : _fadeableElements)
        element.Show(value, 0.0f, Engine::Tween::Ease::Linear);
}

void FundsCanvasHandler::HideHUD(float value)
{
    for (FadeableElement& element : _fadeableElements)
        element.Hide(value, Engine::Tween::Ease::Linear);
}

void FundsCanvasHandler::GetFadeableElements()
{
    if (_fadeableElements.empty())
        Log::Info("No fadeable elements found!");
    for (Graphic* graphic : GetComponentsInChildren<Graphic>())
        _fadeableElements.emplace_back(*graphic);
}

} // namespace Views
