/*
 * Counts a decision's seconds down on screen and ticks along with it. StartTimer and StopTimer
 * drive the number and the sound, while SetVisibility and the fades drive the graphics; the two
 * sides are independent, so a stopped countdown stays visible until it is faded. The volume tween
 * is shared by starting and stopping, and each ends the other's before setting its own. Nothing
 * here reacts to the number reaching 0: whoever started the countdown has to stop it.
 */
#include "views/decisions/TimerUIView.h"

#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"

#include <string>

namespace Views
{

using Engine::Core::Handle;

void TimerUIView::Describe(Engine::Core::TypeSchema<TimerUIView>& s)
{
    s.Field("_fadeableGraphics", &TimerUIView::_fadeableGraphics)
        .Field("_audioSource", &TimerUIView::_audioSource)
        .Field("_audioClip", &TimerUIView::_audioClip)
        .Field("_timeText", &TimerUIView::_timeText)
        .Field("_animationTime", &TimerUIView::_animationTime)
        .Field("_timer", &TimerUIView::_timer)
        .Field("_defaultVolume", &TimerUIView::_defaultVolume)
        .Operation("SetVisibility", &TimerUIView::SetVisibility)
        .Operation("Fade", &TimerUIView::Fade)
        .Operation("FadeOutImmediately", &TimerUIView::FadeOutImmediately)
        .Operation("StartTimer", &TimerUIView::StartTimer)
        .Operation("StopTimer", &TimerUIView::StopTimer)
        .Operation("DecreaseTimer", &TimerUIView::DecreaseTimer);
}

// Hides the graphics whatever alpha they were authored with, then looks for the sound. A clip
// already handed in through SetAudioClip is kept, and without a resolver or a match the clip stays
// empty.
void TimerUIView::Awake()
{
    FadeOutImmediately();
    // The ticking sound, from the story's preloaded media.
    if (!_clip && !_audioClip.Reference.empty())
        if (auto* resolver = World().FindService<Timeline::IMediaAssetResolver>())
            if (auto clip = resolver->FindAudioClip(_audioClip))
                SetAudioClip(std::move(clip));
}

void TimerUIView::Start()
{
    if (Engine::Media::AudioSource* source = _audioSource.Get())
    {
        if (_clip)
            source->SetClip(_clip);
        // Silent from the beginning, so that the fade in StartTimer has a level to rise from.
        source->SetVolume(0.0f);
        source->SetLoop(true);
    }
}

// May be called before or after Start: the clip is stored for Start and also given to the source
// right away.
void TimerUIView::SetAudioClip(std::shared_ptr<Engine::Media::AudioClip> clip)
{
    _clip = std::move(clip);
    if (Engine::Media::AudioSource* source = _audioSource.Get())
    {
        source->SetClip(_clip);
        source->SetLoop(true);
    }
}

void TimerUIView::SetVisibility(bool val)
{
    Fade(val ? 1.0f : 0.0f);
}

void TimerUIView::Fade(float val)
{
    FadeGraphics(val, _animationTime);
}

void TimerUIView::FadeOutImmediately()
{
    FadeGraphics(0.0f, 0.0f);
}

void TimerUIView::StartTimer(int timer)
{
    // A countdown still running (or still fading its sound out) gives way to the new one.
    CancelInvoke(DecreaseTimerName);
    // Left running, the old fade-out would keep pulling the volume to 0 and then stop the source
    // under the new countdown.
    _volumeTween.Kill();

    _timer = timer;
    ShowNumber();
    if (Engine::Media::AudioSource* source = _audioSource.Get())
    {
        Handle<Engine::Media::AudioSource> target = _audioSource;
        _volumeTween = Engine::Tween::Tweens(World()).To<float>(
            target, [target] { return target->Volume(); }, [target](float v) { target->SetVolume(v); },
            _defaultVolume, SoundFadeInTime);
        source->Play();
    }
    // The first step comes after _animationTime, not after a full second. With timer 10 and the
    // default 0.3, the display reads 10 at once, 9 at 0.3 s and 8 at 1.3 s.
    InvokeRepeating(DecreaseTimerName, _animationTime, 1.0f, [this] { DecreaseTimer(); });
}

// The number freezes at once, but the source plays on until its volume has faded to 0. Calling it
// again just restarts that fade.
void TimerUIView::StopTimer()
{
    CancelInvoke(DecreaseTimerName);
    _volumeTween.Kill();
    if (!_audioSource)
        return;
    Handle<Engine::Media::AudioSource> target = _audioSource;
    _volumeTween = Engine::Tween::Tweens(World())
                       .To<float>(
                           target, [target] { return target->Volume(); },
                           [target](float v) { target->SetVolume(v); }, 0.0f, SoundFadeOutTime)
                       .OnComplete(
                           [target]
                           {
                               // The source may have been destroyed during the fade, so the handle
                               // is checked again.
                               if (target)
                                   target->Stop();
                           });
}

void TimerUIView::DecreaseTimer()
{
    --_timer;
    ShowNumber();
}

void TimerUIView::ShowNumber()
{
    if (Engine::Ui::Text* text = _timeText.Get())
        text->SetText(std::to_string(_timer));
}

void TimerUIView::FadeGraphics(float alpha, float time)
{
    // Keeps one tween slot per graphic, at the same index, even if the list has changed size since
    // the last fade.
    _fades.resize(_fadeableGraphics.size());
    for (std::size_t i = 0; i < _fadeableGraphics.size(); ++i)
    {
        // Done before either branch, so a fade still running cannot overwrite an alpha that is set
        // immediately.
        _fades[i].Kill();
        Engine::Ui::Graphic* graphic = _fadeableGraphics[i].Get();
        if (!graphic)
            continue;
        if (time <= 0.0f)
        {
            graphic->SetAlpha(alpha);
            continue;
        }
        Handle<Engine::Ui::Graphic> target = _fadeableGraphics[i];
        _fades[i] = Engine::Tween::Tweens(World()).ToAlpha(
            target, [target] { return target->Color(); },
            [target](Engine::Core::Color c) { target->SetColor(c); }, alpha, time);
    }
}

} // namespace Views
