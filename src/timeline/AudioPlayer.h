#pragma once
// The transition sound: a looping sound from the end of one video scene until the next one
// is entered, where it fades out over a second and stops.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioSource.h"
#include "timeline/IAudioPlayer.h"

namespace Timeline
{

class AudioPlayer : public Engine::Core::Component, public IAudioPlayer
{
public:
    static void Describe(Engine::Core::TypeSchema<AudioPlayer>& s);

    void PlayAudio() override;
    void SetLooping(bool val) override;
    void StopAudio() override;

    void SetAudioSource(Engine::Media::AudioSource* source);
    Engine::Media::AudioSource* Source() const { return _audioSource.Get(); }

    void Start() override;

private:
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    float _defaultVolume = 1.0f;
};

} // namespace Timeline
