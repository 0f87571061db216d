#pragma once
// A sound in memory: 16-bit interleaved PCM, mono or stereo, with the name the game asks
// for it by. Read once from a file: 16-bit PCM WAV as it stands, any other format through FFmpeg
// (Ogg, MP3, AAC, other WAV encodings, ...).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Media
{

class AudioClip
{
public:
    AudioClip(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples);

    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    int Channels() const { return _channels; }
    // Sample frames (one sample per channel).
    std::int64_t FrameCount() const { return static_cast<std::int64_t>(_samples.size()) / _channels; }
    float Length() const { return static_cast<float>(static_cast<double>(FrameCount()) / _sampleRate); }
    const std::vector<std::int16_t>& Samples() const { return _samples; }

    // A sine tone, for tests and placeholders.
    static std::shared_ptr<AudioClip> Sine(std::string name, float frequency, float seconds,
                                           float amplitude = 0.5f, int sampleRate = 48000);

private:
    std::string _name;
    int _sampleRate;
    int _channels;
    std::vector<std::int16_t> _samples;
};

struct AudioClipLoadResult
{
    std::shared_ptr<AudioClip> Clip; // null on failure
    std::string Error;               // why, naming the file
};

// Decodes the first audio stream of a file. The clip's name is the file name without its
// folder and extension. Never throws for bad media: the reason is in Error.
AudioClipLoadResult LoadAudioClip(const std::string& path);

} // namespace Engine::Media
