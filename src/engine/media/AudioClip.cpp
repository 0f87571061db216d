#include "engine/media/AudioClip.h"

#include "engine/core/Errors.h"
#include "engine/media/FfmpegUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>

namespace Engine::Media
{

using namespace Detail;

AudioClip::AudioClip(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples)
    : _name(std::move(name)), _sampleRate(sampleRate), _channels(channels), _samples(std::move(samples))
{
    if (sampleRate <= 0)
        throw Core::ArgumentOutOfRangeException("sampleRate");
    if (channels != 1 && channels != 2)
        throw Core::ArgumentOutOfRangeException("channels", "Only mono and stereo clips are supported.");
    _samples.resize(_samples.size() - _samples.size() % static_cast<std::size_t>(channels));
}

std::shared_ptr<AudioClip> AudioClip::Sine(std::string name, float frequency, float seconds, float amplitude,
                                           int sampleRate)
{
    const auto count = static_cast<std::size_t>(std::max(0.0f, seconds) * static_cast<float>(sampleRate));
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        samples[i] = static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(phase)));
    }
    return std::make_shared<AudioClip>(std::move(name), sampleRate, 1, std::move(samples));
}

namespace
{
// Decoding a whole clip into memory: a sound longer than this is a mistake in the content
// (music and voice-overs are minutes at most), not something to fill memory with.
constexpr double MaxClipSeconds = 30.0 * 60.0;

std::string ClipName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

std::uint32_t ReadLe32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
unsigned ReadLe16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// The sample encodings read without a decoder: PCM at 16 or 32 bits.
bool IsPlainPcm(const unsigned char* format, std::uint32_t size)
{
    constexpr unsigned Pcm = 1, Extensible = 0xfffe;
    // The GUID of an extensible format's PCM subformat after its first two bytes (the tag).
    static const unsigned char PcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    const unsigned tag = ReadLe16(format);
    if (tag == Extensible)
        return size >= 40 && ReadLe16(format + 24) == Pcm && std::memcmp(format + 26, PcmGuidTail, 14) == 0;
    return tag == Pcm;
}

// PCM WAV, mono or stereo, at 16 or 32 bits, is what a story's sounds are made as: its samples
// need no decoder (32-bit ones keep their top 16 bits, as FFmpeg's conversion does). Read here,
// the story's sounds load without FFmpeg, whose libraries are still coming in while they load
// at start-up (FfmpegLibrary.h). Any other encoding, and anything odd about the file, is left
// to FFmpeg (nullopt), which reads every format and says what is wrong with a broken one.
std::optional<AudioClipLoadResult> ReadPcmWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    unsigned channels = 0;
    unsigned bytesPerSample = 0;
    std::uint32_t rate = 0;
    for (;;)
    {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
            return std::nullopt; // no samples
        const std::uint32_t size = ReadLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            unsigned char format[64];
            if (size < 16 || size > sizeof format || !in.read(reinterpret_cast<char*>(format), size))
                return std::nullopt;
            channels = ReadLe16(format + 2);
            rate = ReadLe32(format + 4);
            const unsigned bits = ReadLe16(format + 14);
            bytesPerSample = bits / 8;
            if (!IsPlainPcm(format, size) || (bits != 16 && bits != 32) || (channels != 1 && channels != 2) ||
                ReadLe16(format + 12) != channels * bytesPerSample || rate == 0 || rate > INT_MAX)
                return std::nullopt;
            in.ignore(size & 1);
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (channels == 0)
                return std::nullopt;
            // A size past the end of the file (a recording cut short, or a stream's 0xFFFFFFFF)
            // reads to the end, as FFmpeg does; a last partial sample frame is dropped.
            const std::streamoff start = in.tellg();
            in.seekg(0, std::ios::end);
            const std::streamoff end = in.tellg();
            in.seekg(start);
            const std::size_t frameBytes = channels * bytesPerSample;
            std::uint64_t bytes = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(end - start));
            bytes -= bytes % frameBytes;
            if (bytes == 0)
                return std::nullopt;
            AudioClipLoadResult result;
            if (static_cast<double>(bytes / frameBytes) > MaxClipSeconds * rate)
            {
                result.Error = "'" + path + "': the sound is longer than the longest clip allowed";
                return result;
            }
            std::vector<unsigned char> raw(bytes);
            if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(bytes)))
                return std::nullopt;
            std::vector<std::int16_t> samples(bytes / bytesPerSample);
            // The top two bytes of each little-endian sample.
            const unsigned char* p = raw.data() + bytesPerSample - 2;
            for (std::int16_t& sample : samples)
            {
                sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
                p += bytesPerSample;
            }
            result.Clip = std::make_shared<AudioClip>(ClipName(path), static_cast<int>(rate),
                                                      static_cast<int>(channels), std::move(samples));
            return result;
        }
        else if (!in.seekg(size + (size & 1), std::ios::cur))
            return std::nullopt;
    }
}
} // namespace

AudioClipLoadResult LoadAudioClip(const std::string& path)
{
    if (std::optional<AudioClipLoadResult> wav = ReadPcmWav(path))
        return *std::move(wav);
    AudioClipLoadResult result;
    InterruptState interrupt;
    interrupt.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A sound's stream is known from its first packets: probing the whole 5 MB a video may
    // need made FFmpeg read a short voice-over through packet by packet (5-10 ms each, the
    // largest part of the story's start-up media).
    OpenOptions open;
    open.ProbeSize = 32 * 1024;
    open.AnalyzeMicroseconds = 500000;
    FormatContextPtr format = OpenInput(path, &interrupt, open, result.Error);
    if (!format)
        return result;

    const AVCodec* decoder = nullptr;
    const int streamIndex = Av::av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0)
    {
        result.Error = "'" + path + "' has no audio stream";
        return result;
    }
    if (!decoder)
    {
        result.Error = "'" + path + "': unsupported audio codec";
        return result;
    }
    AVStream* stream = format->streams[streamIndex];
    CodecContextPtr codec(Av::avcodec_alloc_context3(decoder));
    int rc = codec ? Av::avcodec_parameters_to_context(codec.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = Av::avcodec_open2(codec.get(), decoder, nullptr);
    if (rc < 0)
    {
        result.Error = "'" + path + "': cannot open the audio decoder: " + AvErrorText(rc);
        return result;
    }
    AudioConverter converter;
    std::string why;
    if (!converter.Open(*codec, why))
    {
        result.Error = "'" + path + "': " + why;
        return result;
    }

    const auto maxSamples =
        static_cast<std::size_t>(MaxClipSeconds * converter.SampleRate() * converter.Channels());
    std::vector<std::int16_t> samples;
    PacketPtr packet(Av::av_packet_alloc());
    FramePtr frame(Av::av_frame_alloc());
    bool sawData = false;
    auto drain = [&]() -> bool
    {
        while ((rc = Av::avcodec_receive_frame(codec.get(), frame.get())) >= 0)
        {
            sawData = true;
            const bool ok = converter.Convert(frame.get(), samples, why);
            Av::av_frame_unref(frame.get());
            if (!ok)
                return false;
            if (samples.size() > maxSamples)
            {
                why = "the sound is longer than the longest clip allowed";
                return false;
            }
        }
        return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
    };
    int decodeErrors = 0;
    while ((rc = Av::av_read_frame(format.get(), packet.get())) >= 0)
    {
        if (packet->stream_index == streamIndex)
        {
            int sent = Av::avcodec_send_packet(codec.get(), packet.get());
            // A damaged packet here and there is skipped; a stream of them is a broken file.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++decodeErrors > 50)
            {
                Av::av_packet_unref(packet.get());
                result.Error = "'" + path + "': cannot decode the audio: " + AvErrorText(sent);
                return result;
            }
            if (!drain())
            {
                Av::av_packet_unref(packet.get());
                result.Error = "'" + path + "': " + (why.empty() ? AvErrorText(rc) : why);
                return result;
            }
        }
        Av::av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF && !sawData)
    {
        result.Error = "'" + path + "': cannot read the audio: " + AvErrorText(rc);
        return result;
    }
    Av::avcodec_send_packet(codec.get(), nullptr);
    drain();
    converter.Convert(nullptr, samples, why);
    if (!sawData || samples.empty())
    {
        result.Error = "'" + path + "': no audio could be decoded";
        return result;
    }
    result.Clip = std::make_shared<AudioClip>(ClipName(path), converter.SampleRate(), converter.Channels(),
                                              std::move(samples));
    return result;
}

} // namespace Engine::Media
