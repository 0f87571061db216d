/*
 * Plays clips and streams through OpenAL, on the default output device or on a loopback device
 * that mixes into memory. Impl owns the device, the context, the sources and the buffers; the
 * public methods look a source up by id and do nothing when it has no OpenAL source behind it. A
 * clip's buffer is cached and shared between sources, while a stream's buffers belong to its
 * source and go round from Free to Queued and back as they are played. OpenAL stops a source that
 * runs out of data, so for streams the wish to play is kept apart from OpenAL's state.
 */
#include "engine/media/AudioBackend.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace Engine::Media
{

namespace
{
constexpr int StreamBufferLimit = 64; // buffers per streaming source, recycled once played

ALenum FormatFor(int channels)
{
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}
} // namespace

struct OpenAlAudioBackend::Impl
{
    ALCdevice* Device = nullptr;
    ALCcontext* Context = nullptr;
    // Filled in by OpenLoopback only; Render reaches it only on a loopback backend.
    LPALCRENDERSAMPLESSOFT RenderSamples = nullptr;

    struct Source
    {
        ALuint Al = 0;
        std::shared_ptr<const AudioClip> Clip;
        bool Streaming = false;
        int Rate = 0;
        int Channels = 0;
        // Kept in the same order as OpenAL's own queue, oldest first; Reclaim relies on that.
        std::deque<std::pair<ALuint, std::int64_t>> Queued; // buffer, sample frames
        // Buffers off the queue, waiting to be refilled. The source still owns them until
        // ReleaseSource.
        std::vector<ALuint> Free;
        std::int64_t UnqueuedFrames = 0; // played and taken back
        std::int64_t QueuedFrames = 0;   // in the queue now
        bool WantPlaying = false;        // streams: play again when data arrives after a starve
        bool Paused = false;
    };
    std::unordered_map<AudioSourceId, Source> Sources;
    AudioSourceId NextId = 0;
    struct CachedClip
    {
        // Weak, so the cache does not keep a clip alive. A source using the clip holds it
        // strongly, which keeps the buffer from being deleted while it is attached.
        std::weak_ptr<const AudioClip> Clip;
        ALuint Buffer = 0;
    };
    std::map<const AudioClip*, CachedClip> ClipBuffers;
    bool LoggedSourceFailure = false;

    // The order matters. Sources go before clip buffers, since OpenAL refuses to delete a buffer
    // still attached to a source; the context is released and destroyed before its device is
    // closed. This also runs when opening stopped halfway, with Context or Device still null and
    // no sources yet.
    ~Impl()
    {
        Use();
        for (auto& [id, s] : Sources)
            ReleaseSource(s);
        for (auto& [key, cached] : ClipBuffers)
            alDeleteBuffers(1, &cached.Buffer);
        if (alcGetCurrentContext() == Context)
            alcMakeContextCurrent(nullptr);
        if (Context)
            alcDestroyContext(Context);
        if (Device)
            alcCloseDevice(Device);
    }

    // Several backends may live in one process (a test's loopback next to another); each
    // call makes its own context current first.
    void Use() const
    {
        if (alcGetCurrentContext() != Context)
            alcMakeContextCurrent(Context);
    }

    // Gives null both for an unknown id and for a source OpenAL could not supply, so callers treat
    // a silent source like a missing one.
    Source* Find(AudioSourceId id)
    {
        auto it = Sources.find(id);
        return it == Sources.end() || it->second.Al == 0 ? nullptr : &it->second;
    }

    // Setting AL_BUFFER to 0 detaches the buffers, without which deleting them would fail. A
    // clip's buffer is left alone because ClipBuffers owns it and other sources may be playing it.
    void ReleaseSource(Source& s)
    {
        if (!s.Al)
            return;
        alSourceStop(s.Al);
        alSourcei(s.Al, AL_BUFFER, 0);
        for (auto& [buffer, frames] : s.Queued)
            alDeleteBuffers(1, &buffer);
        for (ALuint buffer : s.Free)
            alDeleteBuffers(1, &buffer);
        alDeleteSources(1, &s.Al);
        s = Source{};
    }

    // Keeps the buffers for reuse and zeroes both counters, so the stream's time starts again at
    // 0. Streaming stays set, and new data can be queued at once.
    void DropStream(Source& s)
    {
        alSourceStop(s.Al);
        alSourcei(s.Al, AL_BUFFER, 0); // unqueues everything
        for (auto& [buffer, frames] : s.Queued)
            s.Free.push_back(buffer);
        s.Queued.clear();
        s.UnqueuedFrames = 0;
        s.QueuedFrames = 0;
    }

    // Takes whatever the source played (a clip or a stream) off it, before it gets another.
    void Detach(Source& s)
    {
        if (s.Streaming)
            DropStream(s);
        alSourceStop(s.Al);
        alSourcei(s.Al, AL_BUFFER, 0);
        s.Streaming = false;
        s.WantPlaying = false;
    }

    // Moves played buffers from the queue to Free. With three buffers of 1024 frames and two of
    // them played, UnqueuedFrames grows by 2048 and QueuedFrames falls from 3072 to 1024. OpenAL
    // counts its sample offset from the start of the present queue, so UnqueuedFrames has to carry
    // what left it.
    void Reclaim(Source& s)
    {
        ALint processed = 0;
        alGetSourcei(s.Al, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !s.Queued.empty())
        {
            auto [buffer, frames] = s.Queued.front();
            alSourceUnqueueBuffers(s.Al, 1, &buffer);
            s.Queued.pop_front();
            s.Free.push_back(buffer);
            s.UnqueuedFrames += frames;
            s.QueuedFrames -= frames;
        }
    }

    ALuint BufferFor(const std::shared_ptr<const AudioClip>& clip)
    {
        // Dead clips must go before the lookup: a new clip can be allocated at a dead one's
        // address and would otherwise get the old sound.
        std::erase_if(ClipBuffers,
                      [](auto& entry)
                      {
                          if (!entry.second.Clip.expired())
                              return false;
                          alDeleteBuffers(1, &entry.second.Buffer);
                          return true;
                      });
        auto it = ClipBuffers.find(clip.get());
        if (it != ClipBuffers.end())
            return it->second.Buffer;
        ALuint buffer = 0;
        // Clears any earlier error, so the check below speaks only for this buffer.
        alGetError();
        alGenBuffers(1, &buffer);
        const auto& samples = clip->Samples();
        alBufferData(buffer, FormatFor(clip->Channels()), samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(std::int16_t)), clip->SampleRate());
        if (alGetError() != AL_NO_ERROR)
        {
            Core::Log::Error("OpenAL cannot hold the audio clip " + clip->Name());
            alDeleteBuffers(1, &buffer);
            // Buffer 0 means no buffer, so SetClip leaves the source without sound. Nothing is
            // cached, and the next SetClip with this clip tries again.
            return 0;
        }
        ClipBuffers[clip.get()] = {clip, buffer};
        return buffer;
    }
};

OpenAlAudioBackend::OpenAlAudioBackend(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

OpenAlAudioBackend::~OpenAlAudioBackend() = default;

// On a failed step the local Impl is destroyed, and its destructor closes whatever was already
// open.
std::unique_ptr<OpenAlAudioBackend> OpenAlAudioBackend::OpenDevice(std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->Device = alcOpenDevice(nullptr);
    if (!impl->Device)
    {
        error = "no audio output device";
        return nullptr;
    }
    impl->Context = alcCreateContext(impl->Device, nullptr);
    if (!impl->Context)
    {
        error = "cannot create an OpenAL context on the audio device";
        return nullptr;
    }
    std::unique_ptr<OpenAlAudioBackend> backend(new OpenAlAudioBackend(std::move(impl)));
    const ALCchar* name = alcGetString(backend->_impl->Device, ALC_DEVICE_SPECIFIER);
    backend->_name = std::string("openal:") + (name ? name : "default");
    ALCint rate = 0;
    // The rate the device really runs at, which need not match that of the clips; OpenAL resamples
    // them.
    alcGetIntegerv(backend->_impl->Device, ALC_FREQUENCY, 1, &rate);
    backend->_sampleRate = rate;
    return backend;
}

// Opens a device that produces sound only when Render asks for it, so the mix advances by exact
// frame counts and not by the wall clock.
std::unique_ptr<OpenAlAudioBackend> OpenAlAudioBackend::OpenLoopback(std::string& error, int sampleRate)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
    {
        error = "OpenAL has no loopback device (ALC_SOFT_loopback)";
        return nullptr;
    }
    // Extension functions are looked up at run time; a missing one gives null, which is checked
    // before the first call.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto isSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto impl = std::make_unique<Impl>();
    impl->RenderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !isSupported || !impl->RenderSamples)
    {
        error = "OpenAL loopback functions are missing";
        return nullptr;
    }
    impl->Device = openLoopback(nullptr);
    if (!impl->Device)
    {
        error = "cannot open the OpenAL loopback device";
        return nullptr;
    }
    if (!isSupported(impl->Device, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
    {
        error = "the loopback device cannot mix stereo float at " + std::to_string(sampleRate) + " Hz";
        return nullptr;
    }
    // No HRTF and no limiter: a test measures the plain mix.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 sampleRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 0};
    impl->Context = alcCreateContext(impl->Device, attributes);
    if (!impl->Context)
    {
        error = "cannot create an OpenAL context on the loopback device";
        return nullptr;
    }
    std::unique_ptr<OpenAlAudioBackend> backend(new OpenAlAudioBackend(std::move(impl)));
    backend->_name = "openal:loopback";
    backend->_loopback = true;
    backend->_sampleRate = sampleRate;
    return backend;
}

// Ids start at 1 and are not reused. When OpenAL has no source left the entry is still stored,
// with Al at 0, so the caller gets a usable id whose calls have no effect.
AudioSourceId OpenAlAudioBackend::CreateSource()
{
    _impl->Use();
    AudioSourceId id = ++_impl->NextId;
    Impl::Source& s = _impl->Sources[id];
    alGetError();
    alGenSources(1, &s.Al);
    if (alGetError() != AL_NO_ERROR)
    {
        s.Al = 0; // out of sources: this one stays silent
        if (!_impl->LoggedSourceFailure)
            Core::Log::Error("OpenAL has no more sources; further audio sources are silent");
        _impl->LoggedSourceFailure = true;
        return id;
    }
    // Sources are not placed in space: no distance attenuation, no panning.
    alSourcei(s.Al, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s.Al, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(s.Al, AL_ROLLOFF_FACTOR, 0.0f);
    return id;
}

void OpenAlAudioBackend::DestroySource(AudioSourceId source)
{
    _impl->Use();
    auto it = _impl->Sources.find(source);
    if (it == _impl->Sources.end())
        return;
    _impl->ReleaseSource(it->second);
    _impl->Sources.erase(it);
}

void OpenAlAudioBackend::SetClip(AudioSourceId source, std::shared_ptr<const AudioClip> clip)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return;
    // Detach has to precede the change of clip. Releasing the old clip may be the last reference
    // to it, and BufferFor then deletes its buffer, which OpenAL allows only once no source uses
    // it.
    _impl->Detach(*s);
    s->Clip = std::move(clip);
    if (s->Clip)
        alSourcei(s->Al, AL_BUFFER, static_cast<ALint>(_impl->BufferFor(s->Clip)));
}

void OpenAlAudioBackend::SetGain(AudioSourceId source, float gain)
{
    _impl->Use();
    // OpenAL rejects a negative gain and would keep the previous one, so anything below zero
    // becomes silence.
    if (Impl::Source* s = _impl->Find(source))
        alSourcef(s->Al, AL_GAIN, std::max(0.0f, gain));
}

void OpenAlAudioBackend::SetLooping(AudioSourceId source, bool looping)
{
    _impl->Use();
    // Streams are left out because a looping source does not report its buffers as processed, and
    // Reclaim would get none back. BeginStream turns looping off for the same reason.
    if (Impl::Source* s = _impl->Find(source); s && !s->Streaming)
        alSourcei(s->Al, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void OpenAlAudioBackend::Play(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return;
    if (s->Streaming)
    {
        // Recorded even with nothing queued: QueueStream starts the source when the first data
        // arrives.
        s->WantPlaying = true;
        s->Paused = false;
        // A stopped source starts from the head of its queue, so buffers already played must come
        // off first or they would be heard again.
        _impl->Reclaim(*s);
        if (s->QueuedFrames > 0)
            alSourcePlay(s->Al);
        return;
    }
    if (!s->Clip)
        return;
    // Playing a source that is already playing would start the clip over.
    ALint state = 0;
    alGetSourcei(s->Al, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(s->Al);
}

void OpenAlAudioBackend::Pause(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return;
    ALint state = 0;
    alGetSourcei(s->Al, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourcePause(s->Al);
    // Tests the wish and not OpenAL's state: a starved stream is stopped in OpenAL, yet must count
    // as paused, so that new data does not set it going.
    if (s->Streaming && s->WantPlaying)
    {
        s->WantPlaying = false;
        s->Paused = true;
    }
}

void OpenAlAudioBackend::Stop(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return;
    if (s->Streaming)
    {
        // Queued data is discarded, so after a stop the caller has to queue again before anything
        // is heard.
        _impl->DropStream(*s);
        s->WantPlaying = false;
        s->Paused = false;
        return;
    }
    alSourceStop(s->Al);
    alSourceRewind(s->Al);
}

AudioSourceState OpenAlAudioBackend::State(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return AudioSourceState::Stopped;
    // Streams answer from the flags. A starved one still reports Playing, because it goes on by
    // itself when data comes.
    if (s->Streaming)
        return s->WantPlaying ? AudioSourceState::Playing
                              : (s->Paused ? AudioSourceState::Paused : AudioSourceState::Stopped);
    ALint state = 0;
    alGetSourcei(s->Al, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        return AudioSourceState::Playing;
    if (state == AL_PAUSED)
        return AudioSourceState::Paused;
    return AudioSourceState::Stopped;
}

// For a stream, the position is the frames already taken back plus the offset in the present
// queue: 96000 and 12000 frames at 48000 Hz give 2.25 seconds. The count runs on from BeginStream
// or the last Stop.
double OpenAlAudioBackend::Offset(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return 0.0;
    if (s->Streaming)
    {
        if (s->Rate <= 0)
            return 0.0;
        _impl->Reclaim(*s);
        ALint offset = 0;
        alGetSourcei(s->Al, AL_SAMPLE_OFFSET, &offset);
        return static_cast<double>(s->UnqueuedFrames + offset) / s->Rate;
    }
    if (!s->Clip)
        return 0.0;
    ALint offset = 0;
    alGetSourcei(s->Al, AL_SAMPLE_OFFSET, &offset);
    return static_cast<double>(offset) / s->Clip->SampleRate();
}

void OpenAlAudioBackend::SetOffset(AudioSourceId source, double seconds)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s || s->Streaming || !s->Clip)
        return;
    const double clamped = std::clamp(seconds, 0.0, static_cast<double>(s->Clip->Length()));
    // An offset equal to the frame count is out of range for OpenAL, so the last frame is the
    // limit. In a one-second clip of 48000 frames, a seek to 5 seconds is clamped to 1.0, then to
    // frame 47999. An empty clip gives 0.
    alSourcei(s->Al, AL_SAMPLE_OFFSET,
              static_cast<ALint>(std::min<double>(
                  clamped * s->Clip->SampleRate(),
                  static_cast<double>(std::max<std::int64_t>(0, s->Clip->FrameCount() - 1)))));
}

void OpenAlAudioBackend::BeginStream(AudioSourceId source, int sampleRate, int channels)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s)
        return;
    _impl->Detach(*s);
    alSourcei(s->Al, AL_LOOPING, AL_FALSE);
    s->Clip.reset();
    s->Streaming = true;
    s->Rate = sampleRate;
    s->Channels = channels == 2 ? 2 : 1;
    s->WantPlaying = false;
    s->Paused = false;
}

// Copies the samples into a recycled or new buffer and appends it. The span may be reused after
// the call, since alBufferData takes its own copy.
void OpenAlAudioBackend::QueueStream(AudioSourceId source, std::span<const std::int16_t> interleaved)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s || !s->Streaming || s->Rate <= 0 || interleaved.empty())
        return;
    // Refills Free before a buffer is chosen, and empties the queue of a starved source, so the
    // restart below begins with the new data.
    _impl->Reclaim(*s);
    ALuint buffer = 0;
    if (!s->Free.empty())
    {
        buffer = s->Free.back();
        s->Free.pop_back();
    }
    else
    {
        if (s->Queued.size() >= StreamBufferLimit)
            return; // the caller queues far ahead of playback; drop rather than grow forever
        alGenBuffers(1, &buffer);
    }
    // Whole frames only: 2049 stereo values make 1024 frames, and the odd value is left out of the
    // size passed on.
    const auto frames = static_cast<std::int64_t>(interleaved.size()) / s->Channels;
    alBufferData(buffer, FormatFor(s->Channels), interleaved.data(),
                 static_cast<ALsizei>(frames * s->Channels * static_cast<std::int64_t>(sizeof(std::int16_t))),
                 s->Rate);
    alSourceQueueBuffers(s->Al, 1, &buffer);
    s->Queued.emplace_back(buffer, frames);
    s->QueuedFrames += frames;
    if (s->WantPlaying)
    {
        ALint state = 0;
        alGetSourcei(s->Al, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(s->Al); // first data, or data after a starve
    }
}

// Seconds still to be heard. QueuedFrames includes the buffer now playing, so the part already
// played is taken off: 4800 queued frames with an offset of 2400 at 48000 Hz leave 0.05.
double OpenAlAudioBackend::StreamQueued(AudioSourceId source)
{
    _impl->Use();
    Impl::Source* s = _impl->Find(source);
    if (!s || !s->Streaming || s->Rate <= 0)
        return 0.0;
    _impl->Reclaim(*s);
    ALint offset = 0;
    alGetSourcei(s->Al, AL_SAMPLE_OFFSET, &offset);
    return static_cast<double>(s->QueuedFrames - offset) / s->Rate;
}

void OpenAlAudioBackend::Render(int frames)
{
    if (!_loopback || frames <= 0)
        return;
    _impl->Use();
    const std::size_t start = _captured.size();
    // Two floats per frame, matching the stereo float format the loopback context was created
    // with. The capture only grows here, and the write position is taken after the resize, which
    // may move the storage.
    _captured.resize(start + static_cast<std::size_t>(frames) * 2);
    _impl->RenderSamples(_impl->Device, _captured.data() + start, frames);
}

// Renders one world frame's worth of sound at each Render step. The hook holds this backend and
// the world by reference, so both must be alive whenever it runs. Unscaled time keeps the amount
// of sound independent of the game's time scale.
void OpenAlAudioBackend::RenderWith(Core::World& world)
{
    world.AddFrameHook(Core::FrameStep::Render,
                       [this, &world]
                       {
                           const double exact =
                               world.Clock().UnscaledDeltaTime() * static_cast<double>(_sampleRate) +
                               _renderRemainder;
                           const auto frames = static_cast<int>(exact);
                           // Carries the fraction over so rounding does not build up. At 48000 Hz
                           // and 144 frames a second each step needs 333.33 samples, rendered as
                           // 333, 333, 334.
                           _renderRemainder = exact - frames;
                           Render(frames);
                       });
}

} // namespace Engine::Media
