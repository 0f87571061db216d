/*
 * Drives one backend source on behalf of a component. The source is made on first need, by Play,
 * SetTime or BeginStream; until then the setters only store their values, and Source() applies
 * volume, mute, loop and clip when it creates it. A flag separates two modes: BeginStream turns
 * streaming on, SetClip turns it off, and the play, seek and stream calls check it. OnDestroy
 * gives the source back, or the destructor if that has not happened.
 */
#include "engine/media/AudioSource.h"

#include "engine/core/World.h"
#include "engine/media/AudioClip.h"

#include <algorithm>
#include <cmath>

namespace Engine::Media
{

void AudioSource::Describe(Core::TypeSchema<AudioSource>& s)
{
    s.Field("_volume", &AudioSource::_volume)
        .Field("_loop", &AudioSource::_loop)
        .Field("_mute", &AudioSource::_mute)
        .Field("_playOnAwake", &AudioSource::_playOnAwake)
        .Operation("Play", &AudioSource::Play)
        .Operation("Pause", &AudioSource::Pause)
        .Operation("UnPause", &AudioSource::UnPause)
        .Operation("Stop", &AudioSource::Stop);
}

AudioSource::~AudioSource()
{
    // A source added to an object that never awoke still gave back its backend source.
    if (_backend && _source)
        _backend->DestroySource(_source);
}

IAudioBackend& AudioSource::Backend()
{
    if (!_backend)
        _backend = &AudioBackendOf(World());
    return *_backend;
}

AudioSourceId AudioSource::Source()
{
    if (!_source)
    {
        // _source must be set before ApplyGain, which does nothing while it is zero.
        _source = Backend().CreateSource();
        ApplyGain();
        _backend->SetLooping(_source, _loop);
        if (_clip)
            _backend->SetClip(_source, _clip);
    }
    return _source;
}

void AudioSource::ApplyGain()
{
    // Mute sends gain 0 but leaves _volume alone, so unmuting brings the old level back. A nonzero
    // _source implies that Backend() has set _backend, so the pointer needs no check of its own.
    if (_source)
        _backend->SetGain(_source, _mute ? 0.0f : _volume);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip)
{
    _clip = std::move(clip);
    _streaming = false;
    if (_source)
    {
        _backend->SetClip(_source, _clip);
        _backend->SetLooping(_source, _loop);
    }
}

void AudioSource::SetVolume(float volume)
{
    // NaN needs the isfinite test: it compares false with both bounds, so clamp would pass it on.
    _volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    ApplyGain();
}

void AudioSource::SetLoop(bool loop)
{
    _loop = loop;
    if (_source)
        _backend->SetLooping(_source, loop);
}

void AudioSource::SetMute(bool mute)
{
    _mute = mute;
    ApplyGain();
}

void AudioSource::Play()
{
    if (_streaming)
    {
        Backend().Play(Source());
        return;
    }
    if (!_clip)
        return;
    AudioSourceId id = Source();
    // Playing a paused backend source resumes it, as UnPause relies on; stopping first makes the
    // clip begin again.
    _backend->Stop(id);
    _backend->Play(id);
    ++_clipStarts;
}

void AudioSource::Pause()
{
    if (_source)
        _backend->Pause(_source);
}

void AudioSource::UnPause()
{
    // The backend's Play also starts stopped sources, hence the test for Paused.
    if (_source && _backend->State(_source) == AudioSourceState::Paused)
        _backend->Play(_source);
}

void AudioSource::Stop()
{
    if (_source)
        _backend->Stop(_source);
}

bool AudioSource::IsPlaying()
{
    return _source && _backend->State(_source) == AudioSourceState::Playing;
}

bool AudioSource::IsPaused()
{
    return _source && _backend->State(_source) == AudioSourceState::Paused;
}

float AudioSource::Time()
{
    return _source ? static_cast<float>(_backend->Offset(_source)) : 0.0f;
}

void AudioSource::SetTime(float seconds)
{
    if (!_clip || _streaming)
        return;
    _backend->SetOffset(Source(), std::isfinite(seconds) ? seconds : 0.0);
}

void AudioSource::BeginStream(int sampleRate, int channels)
{
    _streaming = true;
    Backend().BeginStream(Source(), sampleRate, channels);
}

void AudioSource::QueueStream(std::span<const std::int16_t> interleaved)
{
    if (_streaming && _source)
        _backend->QueueStream(_source, interleaved);
}

double AudioSource::StreamQueued()
{
    return _streaming && _source ? _backend->StreamQueued(_source) : 0.0;
}

double AudioSource::StreamPosition()
{
    return _streaming && _source ? _backend->Offset(_source) : 0.0;
}

void AudioSource::Awake()
{
    if (_playOnAwake)
        Play();
}

void AudioSource::OnDisable()
{
    Stop();
}

void AudioSource::OnDestroy()
{
    if (_source)
        _backend->DestroySource(_source);
    // Zero keeps the destructor from destroying the same source again.
    _source = 0;
}

} // namespace Engine::Media
