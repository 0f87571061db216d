/*
 * Plays and fades one audio source held by handle, and does nothing when that handle is empty.
 * StopAudio leaves the volume at 0 once its fade is over, so PlayAudio restores the default each
 * time.
 */
#include "timeline/AudioPlayer.h"

#include "engine/tween/TweenManager.h"

namespace Timeline
{

using Engine::Media::AudioSource;

void AudioPlayer::Describe(Engine::Core::TypeSchema<AudioPlayer>& s)
{
    s.Field("_audioSource", &AudioPlayer::_audioSource)
        .Field("_defaultVolume", &AudioPlayer::_defaultVolume)
        .Operation("PlayAudio", &AudioPlayer::PlayAudio)
        .Operation("SetLooping", &AudioPlayer::SetLooping)
        .Operation("StopAudio", &AudioPlayer::StopAudio);
}

void AudioPlayer::SetAudioSource(AudioSource* source)
{
    // A null source clears the handle and so turns the other calls into no-ops.
    _audioSource = source ? source->HandleTo(source) : Engine::Core::Handle<AudioSource>();
}

void AudioPlayer::Start()
{
    if (AudioSource* source = _audioSource.Get())
        source->SetVolume(_defaultVolume);
}

void AudioPlayer::PlayAudio()
{
    if (AudioSource* source = _audioSource.Get())
    {
        // Set before playing, or a sound stopped earlier would start silent.
        source->SetVolume(_defaultVolume);
        source->Play();
    }
}

void AudioPlayer::SetLooping(bool val)
{
    if (AudioSource* source = _audioSource.Get())
        source->SetLoop(val);
}

void AudioPlayer::StopAudio()
{
    AudioSource* source = _audioSource.Get();
    if (!source)
        return;
    // A PlayAudio during the fade does not cancel it: the fade still ends in a stop.
    Engine::Core::Handle<AudioSource> target = _audioSource;
    // Fades from the current volume to 0 in one second, then stops. The copied handle keeps the
    // fade on this source even if SetAudioSource assigns another meanwhile.
    Engine::Tween::Tweens(World())
        .To<float>(
            target, [target] { return target->Volume(); }, [target](float v) { target->SetVolume(v); }, 0.0f,
            1.0f)
        .OnComplete(
            [target]
            {
                if (AudioSource* s = target.Get())
                    s->Stop();
            });
}

} // namespace Timeline
