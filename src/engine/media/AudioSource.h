#pragma once
// A component that plays sound: a clip from memory, or a stream of PCM handed to it (a
// video's sound). One backend source each, created on first use from the world's backend.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioBackend.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Engine::Media
{

class AudioClip;

class AudioSource : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<AudioSource>& s);

    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& Clip() const { return _clip; }
    // Stops the source; null leaves it without a clip.
    void SetClip(std::shared_ptr<AudioClip> clip);

    float Volume() const { return _volume; }
    void SetVolume(float volume); // clamped to 0..1
    bool Loop() const { return _loop; }
    void SetLoop(bool loop);
    bool Mute() const { return _mute; }
    void SetMute(bool mute); // silent, but keeps playing and keeps time
    bool PlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool value) { _playOnAwake = value; }

    // Plays the clip from its start (a playing source restarts).
    void Play();
    void Pause();
    // Continues a paused source where it stopped; a stopped one stays stopped.
    void UnPause();
    void Stop();
    bool IsPlaying();
    bool IsPaused();
    // How many times a clip was started from its beginning: what follows the clip on the game
    // clock (its captions) tells a restart from a resume by it.
    std::uint64_t ClipStarts() const { return _clipStarts; }
    // Seconds into the clip (or into the stream).
    float Time();
    void SetTime(float seconds);

    // Streaming, for the video player: a stream replaces the clip until SetClip.
    void BeginStream(int sampleRate, int channels);
    void QueueStream(std::span<const std::int16_t> interleaved);
    double StreamQueued();
    bool IsStreaming() const { return _streaming; }
    // The stream position in seconds of sound already played: the audio master clock.
    double StreamPosition();

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    IAudioBackend& Backend();
    AudioSourceId Source();
    void ApplyGain();

    std::shared_ptr<AudioClip> _clip;
    float _volume = 1.0f;
    bool _loop = false;
    bool _mute = false;
    bool _playOnAwake = false;

    IAudioBackend* _backend = nullptr;
    AudioSourceId _source = 0;
    bool _streaming = false;
    std::uint64_t _clipStarts = 0;
};

} // namespace Engine::Media
