#pragma once
// Where sources sound. One interface, three backends:
//   OpenAlAudioBackend::OpenDevice()   the default OpenAL output device;
//   OpenAlAudioBackend::OpenLoopback() OpenAL mixing into memory (tests render the mix in
//                                      step with the frame and measure it);
//   NullAudioBackend                   nothing sounds, but sources keep time as if it did.
// Main thread only.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Media
{

class AudioClip;

using AudioSourceId = std::uint32_t;

enum class AudioSourceState
{
    Stopped,
    Playing,
    Paused,
};

class IAudioBackend
{
public:
    virtual ~IAudioBackend() = default;

    virtual std::string Name() const = 0;

    virtual AudioSourceId CreateSource() = 0;
    virtual void DestroySource(AudioSourceId source) = 0;

    // A whole clip played from memory; null detaches it (and stops the source).
    virtual void SetClip(AudioSourceId source, std::shared_ptr<const AudioClip> clip) = 0;
    virtual void SetGain(AudioSourceId source, float gain) = 0;
    virtual void SetLooping(AudioSourceId source, bool looping) = 0;

    // Play resumes a paused source and starts a stopped one from its offset.
    virtual void Play(AudioSourceId source) = 0;
    virtual void Pause(AudioSourceId source) = 0;
    // Stops and rewinds; a stream drops what it had queued.
    virtual void Stop(AudioSourceId source) = 0;
    // A clip that played to its end reads Stopped; a stream starved of data stays Playing
    // and sounds again once more is queued.
    virtual AudioSourceState State(AudioSourceId source) = 0;
    // Seconds into the clip, or seconds of a stream played since BeginStream.
    virtual double Offset(AudioSourceId source) = 0;
    virtual void SetOffset(AudioSourceId source, double seconds) = 0;

    // Streaming: the source plays PCM handed to it piece by piece (a video's sound).
    virtual void BeginStream(AudioSourceId source, int sampleRate, int channels) = 0;
    virtual void QueueStream(AudioSourceId source, std::span<const std::int16_t> interleaved) = 0;
    // Seconds queued but not yet played.
    virtual double StreamQueued(AudioSourceId source) = 0;
};

// The backend the world's audio sources use: the installed IAudioBackend service, or a
// null backend installed on first use.
IAudioBackend& AudioBackendOf(Core::World& world);

// Opens the default output device for the world; without a usable device (a machine
// without sound) falls back to the null backend with one log line. Never throws.
IAudioBackend& InstallDefaultAudio(Core::World& world);

// The default device opened on a thread of its own (OpenAL probes its backends, 10-15 ms on
// a machine without sound) while the caller goes on; Install waits for it and does what
// InstallDefaultAudio does. Never throws.
class AudioDeviceOpening
{
public:
    AudioDeviceOpening();
    ~AudioDeviceOpening();
    AudioDeviceOpening(const AudioDeviceOpening&) = delete;
    AudioDeviceOpening& operator=(const AudioDeviceOpening&) = delete;

    IAudioBackend& Install(Core::World& world);

private:
    struct Opened;
    std::future<std::shared_ptr<Opened>> _opening;
};

class NullAudioBackend : public IAudioBackend
{
public:
    // Time as the backend's sources see it; by default real time.
    explicit NullAudioBackend(std::function<double()> now = {});

    std::string Name() const override { return "null"; }
    AudioSourceId CreateSource() override;
    void DestroySource(AudioSourceId source) override;
    void SetClip(AudioSourceId source, std::shared_ptr<const AudioClip> clip) override;
    void SetGain(AudioSourceId source, float gain) override;
    void SetLooping(AudioSourceId source, bool looping) override;
    void Play(AudioSourceId source) override;
    void Pause(AudioSourceId source) override;
    void Stop(AudioSourceId source) override;
    AudioSourceState State(AudioSourceId source) override;
    double Offset(AudioSourceId source) override;
    void SetOffset(AudioSourceId source, double seconds) override;
    void BeginStream(AudioSourceId source, int sampleRate, int channels) override;
    void QueueStream(AudioSourceId source, std::span<const std::int16_t> interleaved) override;
    double StreamQueued(AudioSourceId source) override;

private:
    struct Source
    {
        std::shared_ptr<const AudioClip> Clip;
        bool Looping = false;
        bool Streaming = false;
        AudioSourceState State = AudioSourceState::Stopped;
        double Position = 0.0;  // seconds, as of StartedAt
        double StartedAt = 0.0; // backend time when it last started playing
        double StreamLength = 0.0;
        int StreamRate = 0;
        int StreamChannels = 0;
    };
    Source* Find(AudioSourceId source);
    // Brings Position up to now and applies the end of the clip or stream.
    void Settle(Source& source);

    std::function<double()> _now;
    std::vector<std::unique_ptr<Source>> _sources; // id - 1 indexes; null once destroyed
};

// OpenAL Soft on a real device or on the loopback device.
class OpenAlAudioBackend : public IAudioBackend
{
public:
    // Null with the reason in error when no device can be opened.
    static std::unique_ptr<OpenAlAudioBackend> OpenDevice(std::string& error);
    static std::unique_ptr<OpenAlAudioBackend> OpenLoopback(std::string& error, int sampleRate = 48000);
    ~OpenAlAudioBackend() override;
    OpenAlAudioBackend(const OpenAlAudioBackend&) = delete;
    OpenAlAudioBackend& operator=(const OpenAlAudioBackend&) = delete;

    std::string Name() const override { return _name; }
    AudioSourceId CreateSource() override;
    void DestroySource(AudioSourceId source) override;
    void SetClip(AudioSourceId source, std::shared_ptr<const AudioClip> clip) override;
    void SetGain(AudioSourceId source, float gain) override;
    void SetLooping(AudioSourceId source, bool looping) override;
    void Play(AudioSourceId source) override;
    void Pause(AudioSourceId source) override;
    void Stop(AudioSourceId source) override;
    AudioSourceState State(AudioSourceId source) override;
    double Offset(AudioSourceId source) override;
    void SetOffset(AudioSourceId source, double seconds) override;
    void BeginStream(AudioSourceId source, int sampleRate, int channels) override;
    void QueueStream(AudioSourceId source, std::span<const std::int16_t> interleaved) override;
    double StreamQueued(AudioSourceId source) override;

    // Loopback only: mixes the next frames (stereo float, interleaved) into the capture.
    bool IsLoopback() const { return _loopback; }
    int SampleRate() const { return _sampleRate; }
    void Render(int frames);
    // Renders the mix for every frame of the world: the frame's unscaled delta in samples.
    void RenderWith(Core::World& world);
    const std::vector<float>& Captured() const { return _captured; }
    void ClearCaptured() { _captured.clear(); }

private:
    struct Impl;
    explicit OpenAlAudioBackend(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> _impl;
    std::string _name;
    bool _loopback = false;
    int _sampleRate = 0;
    double _renderRemainder = 0.0;
    std::vector<float> _captured;
};

} // namespace Engine::Media
