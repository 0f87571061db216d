/*
 * Shows the lives held as tinted images, plays the matching sound and counts the heart-rate
 * readout. UpdateLifePoints is the main path: it picks the clip at once, then runs
 * PlayGameOverSound and ResetLifePoints, either directly or after the delay. Both the clip and the
 * images depend on StoredLives, which asks the shared game manager afresh each time, so no count
 * is cached here. Start or SetClips has to supply the sounds before anything can be heard.
 */
#include "views/screens/LifeCountHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/settings/ISettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "game/GameManager.h"
#include "services/MediaAssetResolver.h"

#include <algorithm>
#include <string>

namespace Views
{

using Engine::Core::Log;

void LifeCountHandler::Describe(Engine::Core::TypeSchema<LifeCountHandler>& s)
{
    s.Field("_lifePoints", &LifeCountHandler::_lifePoints)
        .Field("_bpmText", &LifeCountHandler::_bpmText)
        .Field("_animationTime", &LifeCountHandler::_animationTime)
        .Field("_audioSource", &LifeCountHandler::_audioSource)
        .Field("_fadeableElements", &LifeCountHandler::_fadeableElements)
        .Field("_onColor", &LifeCountHandler::_onColor)
        .Field("_offColor", &LifeCountHandler::_offColor)
        .Field("_gameOverClip", &LifeCountHandler::_gameOverClip)
        .Field("_lifeLostClip", &LifeCountHandler::_lifeLostClip)
        .Operation("UpdateLifePoints", Engine::Core::ValueKind::List,
                   [](LifeCountHandler& lives, const Engine::Core::Value& v)
                   {
                       // An operation carries one value, so two arguments travel as a list. The
                       // size is checked before indexing; [true, 1.5] asks for the sound and a
                       // delay of 1.5 seconds, while a list of one or three values throws.
                       const Engine::Core::ValueList& args = v.AsList();
                       if (args.size() != 2)
                           throw Engine::Core::ArgumentException(
                               "UpdateLifePoints takes [soundEffect, delay], got a list of " +
                               std::to_string(args.size()) + " values.");
                       lives.UpdateLifePoints(args[0].AsBool(), args[1].AsFloat());
                   })
        .Operation("ShowHUD", Engine::Core::ValueKind::List,
                   [](LifeCountHandler& lives, const Engine::Core::Value& v)
                   {
                       const Engine::Core::ValueList& args = v.AsList();
                       if (args.size() != 2)
                           throw Engine::Core::ArgumentException(
                               "ShowHUD takes [value, delay], got a list of " + std::to_string(args.size()) +
                               " values.");
                       lives.ShowHUD(args[0].AsFloat(), args[1].AsFloat());
                   })
        .Operation("HideHUD", &LifeCountHandler::HideHUD)
        .Operation("SetBPM", &LifeCountHandler::SetBPM)
        .Operation("GetFadeableElements", &LifeCountHandler::GetFadeableElements)
        .Operation("SetLivesToOne", &LifeCountHandler::SetLivesToOne)
        .Operation("ResetLifePoints", &LifeCountHandler::ResetLifePoints)
        .Operation("PlayGameOverSound", &LifeCountHandler::PlayGameOverSound);
}

void LifeCountHandler::Awake()
{
    // An authored list starts transparent, to be faded in by its scene; a collected one
    // keeps what the graphics show.
    if (!_fadeableElements.empty())
    {
        ResolveAuthoredAlphas(_fadeableElements);
        for (FadeableElement& element : _fadeableElements)
            element.HideImmediately();
        // Returning here keeps the child graphics from being added to an authored list.
        return;
    }
    for (Engine::Ui::Graphic* graphic : GetComponentsInChildren<Engine::Ui::Graphic>())
        _fadeableElements.emplace_back(*graphic);
}

// Looks up only what is still missing: a sound already given through SetClips is kept, and a clip
// with an empty reference is not asked for. Without a resolver the sounds stay as they are.
void LifeCountHandler::Start()
{
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    if (!resolver)
        return;
    if (!_lifeLostSound && !_lifeLostClip.Reference.empty())
        _lifeLostSound = resolver->FindAudioClip(_lifeLostClip);
    if (!_gameOverSound && !_gameOverClip.Reference.empty())
        _gameOverSound = resolver->FindAudioClip(_gameOverClip);
}

void LifeCountHandler::SetClips(std::shared_ptr<Engine::Media::AudioClip> lifeLost,
                                std::shared_ptr<Engine::Media::AudioClip> gameOver)
{
    _lifeLostSound = std::move(lifeLost);
    _gameOverSound = std::move(gameOver);
}

// Without a shared manager the answer is 0, which turns all images off and selects the game-over
// sound. The flag limits the error to one message per component, as this is called on each update
// of the display.
int LifeCountHandler::StoredLives()
{
    if (auto manager = SharedGameManager())
        return manager->GetCurrentLifePoints();
    if (!_missingManagerReported)
    {
        _missingManagerReported = true;
        Log::Error("LifeCountHandler on " + Object().Path() +
                   ": no game manager shared by a playthrough; the display shows no lives");
    }
    return 0;
}

// The stored lives are read here for the sound and again in ResetLifePoints for the images. With a
// delay, the clip therefore follows the count at the time of the call and the images the count
// when the delay ends.
void LifeCountHandler::UpdateLifePoints(bool soundEffect, float delay)
{
    const int lives = StoredLives();
    Engine::Media::AudioSource* source = _audioSource.Get();
    // Set even when soundEffect is false, so a later PlayGameOverSound plays the clip that belongs
    // to this count.
    if (source)
        source->SetClip(lives != 0 ? _lifeLostSound : _gameOverSound);
    if (soundEffect)
    {
        // A zero delay is handled in this call instead of being scheduled, so sound and images
        // have changed by the time it returns.
        if (delay != 0.0f)
            Invoke("PlayGameOverSound", delay, [this] { PlayGameOverSound(); });
        else
            PlayGameOverSound();
    }
    if (delay != 0.0f)
        Invoke("ResetLifePoints", delay, [this] { ResetLifePoints(); });
    else
        ResetLifePoints();
}

// Turns every image off and then the first ones on, so the result doesn't depend on the earlier
// tints. With 2 lives and 3 images, the first two get the on colour and the third keeps the off
// colour.
void LifeCountHandler::ResetLifePoints()
{
    const int lives = StoredLives();
    for (auto& image : _lifePoints)
        if (Engine::Ui::Image* life = image.Get())
            life->SetTint(_offColor);
    // Clamped to the images there are, so the loop stays within the list: with 3 images, 5 lives
    // light 3 and a negative count lights none.
    const std::size_t on =
        static_cast<std::size_t>(std::clamp(lives, 0, static_cast<int>(_lifePoints.size())));
    for (std::size_t i = 0; i < on; ++i)
        if (Engine::Ui::Image* life = _lifePoints[i].Get())
            life->SetTint(_onColor);
    Log::Debug("LifeCountHandler: lives " + std::to_string(lives) + " of " +
               std::to_string(_lifePoints.size()) + " on");
}

// Plays whichever clip UpdateLifePoints put on the source, the life-lost one as well as the
// game-over one.
void LifeCountHandler::PlayGameOverSound()
{
    Engine::Media::AudioSource* source = _audioSource.Get();
    if (!source)
        return;
    // The first test keeps a source without a clip from matching a game-over sound that was never
    // loaded, since both would be null.
    const bool lost = source->Clip() && source->Clip() == _gameOverSound;
    Log::Debug(std::string("LifeCountHandler: plays the ") + (lost ? "game-over" : "life-lost") + " sound");
    if (source->Clip())
        source->Play();
}

void LifeCountHandler::ShowHUD(float value, float delay)
{
    Log::Debug("LifeCountHandler: shows the lives display");
    for (FadeableElement& element : _fadeableElements)
        element.Show(value, delay, Engine::Tween::Ease::Linear);
}

void LifeCountHandler::HideHUD(float value)
{
    Log::Debug("LifeCountHandler: hides the lives display");
    for (FadeableElement& element : _fadeableElements)
        element.Hide(value, Engine::Tween::Ease::Linear);
}

// Counts from _currentBPM, which the count itself keeps writing. A new target given while the
// readout stands at 85 on its way from 70 to 100 therefore continues from 85 without a jump.
void LifeCountHandler::SetBPM(int bpm)
{
    // Stopped first, so two counts never write _currentBPM in turn.
    _bpmTween.Kill();
    auto self = HandleTo(this);
    // Shared by the update and completion steps. It holds a handle, so nothing is written once the
    // component or its text is gone.
    auto write = [self]
    {
        if (LifeCountHandler* me = self.Get())
            if (Engine::Ui::Text* text = me->_bpmText.Get())
                text->SetText(std::to_string(me->_currentBPM));
    };
    _bpmTween = Engine::Tween::Tweens(World())
                    .To<int>(
                        self, [self] { return self.Get()->_currentBPM; },
                        [self](int v) { self.Get()->_currentBPM = v; }, bpm, _animationTime)
                    .OnUpdate(write)
                    .OnComplete(
                        [self, bpm, write]
                        {
                            // Sets the exact target before the last write, so the readout ends on
                            // bpm however the final step was rounded.
                            if (LifeCountHandler* me = self.Get())
                                me->_currentBPM = bpm;
                            write();
                        });
}

void LifeCountHandler::GetFadeableElements()
{
    if (_fadeableElements.empty())
        Log::Info("No fadeable elements found!");
    for (Engine::Ui::Graphic* graphic : GetComponentsInChildren<Engine::Ui::Graphic>())
        _fadeableElements.emplace_back(*graphic);
}

// Changes the stored number only; the images keep their tint until ResetLifePoints runs.
void LifeCountHandler::SetLivesToOne()
{
    auto* store = World().FindService<Engine::Settings::ISettingsStore>();
    if (!store)
    {
        Log::Error("LifeCountHandler: no stored settings to set the lives in");
        return;
    }
    // The general key is used unless the shared manager is a GameManager, which names the key it
    // keeps its lives under. Writing to another key would leave that manager's count unchanged.
    std::string key = GameManagers::GameManager::LivesKey;
    if (auto* manager = dynamic_cast<GameManagers::GameManager*>(SharedGameManager().get()))
        key = manager->LifePointsKeyName();
    store->SetInt(key, 1);
    store->Save();
}

} // namespace Views
