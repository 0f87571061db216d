/*
 * Plays no sound but keeps the time a real backend would, so clips and streams advance and end
 * without an audio device. Nothing runs in the background: Play notes the clock, and Settle later
 * works out how far the source has come and whether it ended. State, Offset and StreamQueued
 * settle first, so asking is what moves a source on.
 */
#include "engine/media/AudioBackend.h"

#include "engine/media/AudioClip.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Engine::Media
{

// A caller's clock lets time be driven by hand. Without one, seconds are counted from
// construction.
NullAudioBackend::NullAudioBackend(std::function<double()> now) : _now(std::move(now))
{
    if (!_now)
    {
        const auto origin = std::chrono::steady_clock::now();
        _now = [origin]
        { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); };
    }
}

// An id is the slot's index plus one. DestroySource empties the slot but keeps it, so ids are not
// reused and later ones stay valid.
AudioSourceId NullAudioBackend::CreateSource()
{
    _sources.push_back(std::make_unique<Source>());
    return static_cast<AudioSourceId>(_sources.size());
}

void NullAudioBackend::DestroySource(AudioSourceId source)
{
    if (source >= 1 && source <= _sources.size())
        _sources[source - 1].reset();
}

NullAudioBackend::Source* NullAudioBackend::Find(AudioSourceId source)
{
    if (source < 1 || source > _sources.size())
        return nullptr;
    return _sources[source - 1].get();
}

// Adds the time since StartedAt and moves StartedAt to now, so no span counts twice. From position
// 1.0, started at 10.0 and settled at 12.5, it reaches 3.5: a looping 3-second clip wraps to 0.5,
// a plain one stops at 0.
void NullAudioBackend::Settle(Source& s)
{
    if (s.State != AudioSourceState::Playing)
        return;
    const double now = _now();
    s.Position += now - s.StartedAt;
    s.StartedAt = now;
    if (s.Streaming)
    {
        // Starved: the stream waits at its end until more arrives, as OpenAL's does.
        s.Position = std::min(s.Position, s.StreamLength);
        return;
    }
    const double length = s.Clip ? static_cast<double>(s.Clip->Length()) : 0.0;
    if (s.Position < length)
        return;
    if (s.Looping && length > 0.0)
    {
        s.Position = std::fmod(s.Position, length);
        return;
    }
    s.Position = 0.0;
    s.State = AudioSourceState::Stopped;
}

void NullAudioBackend::SetClip(AudioSourceId source, std::shared_ptr<const AudioClip> clip)
{
    if (Source* s = Find(source))
    {
        s->State = AudioSourceState::Stopped;
        s->Position = 0.0;
        s->Streaming = false;
        s->Clip = std::move(clip);
    }
}

void NullAudioBackend::SetGain(AudioSourceId, float) {}

void NullAudioBackend::SetLooping(AudioSourceId source, bool looping)
{
    if (Source* s = Find(source))
    {
        // Time already passed is judged by the old flag: a clip that ran out before looping was
        // switched on stays stopped.
        Settle(*s);
        s->Looping = looping;
    }
}

void NullAudioBackend::Play(AudioSourceId source)
{
    Source* s = Find(source);
    if (!s || s->State == AudioSourceState::Playing)
        return;
    if (!s->Streaming && !s->Clip)
        return;
    s->State = AudioSourceState::Playing;
    s->StartedAt = _now();
}

void NullAudioBackend::Pause(AudioSourceId source)
{
    if (Source* s = Find(source))
    {
        Settle(*s);
        if (s->State == AudioSourceState::Playing)
            s->State = AudioSourceState::Paused;
    }
}

void NullAudioBackend::Stop(AudioSourceId source)
{
    if (Source* s = Find(source))
    {
        s->State = AudioSourceState::Stopped;
        s->Position = 0.0;
        if (s->Streaming)
            s->StreamLength = 0.0;
    }
}

AudioSourceState NullAudioBackend::State(AudioSourceId source)
{
    Source* s = Find(source);
    if (!s)
        return AudioSourceState::Stopped;
    Settle(*s);
    return s->State;
}

double NullAudioBackend::Offset(AudioSourceId source)
{
    Source* s = Find(source);
    if (!s)
        return 0.0;
    Settle(*s);
    return s->Position;
}

void NullAudioBackend::SetOffset(AudioSourceId source, double seconds)
{
    Source* s = Find(source);
    if (!s || s->Streaming)
        return;
    // Moves StartedAt to now; otherwise the time played before the seek would be added to the new
    // position.
    Settle(*s);
    const double length = s->Clip ? static_cast<double>(s->Clip->Length()) : 0.0;
    s->Position = std::clamp(seconds, 0.0, length);
}

void NullAudioBackend::BeginStream(AudioSourceId source, int sampleRate, int channels)
{
    if (Source* s = Find(source))
    {
        s->Clip.reset();
        s->Streaming = true;
        s->State = AudioSourceState::Stopped;
        s->Position = 0.0;
        s->StreamLength = 0.0;
        s->StreamRate = sampleRate;
        s->StreamChannels = channels;
    }
}

void NullAudioBackend::QueueStream(AudioSourceId source, std::span<const std::int16_t> interleaved)
{
    Source* s = Find(source);
    if (!s || !s->Streaming || s->StreamRate <= 0 || s->StreamChannels <= 0)
        return;
    // Must come before the stream grows: time spent starved is clamped at the old end and does not
    // eat into the new data.
    Settle(*s);
    // Values become seconds: 4800 stereo values at 48000 Hz add 0.05.
    s->StreamLength +=
        static_cast<double>(interleaved.size() / static_cast<std::size_t>(s->StreamChannels)) / s->StreamRate;
}

double NullAudioBackend::StreamQueued(AudioSourceId source)
{
    Source* s = Find(source);
    if (!s || !s->Streaming)
        return 0.0;
    Settle(*s);
    return s->StreamLength - s->Position;
}

} // namespace Engine::Media
