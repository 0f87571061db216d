#include "engine/media/AudioClip.h"

#include "engine/core/Errors.h"
#include "engine/media/FfmpegUtil.h"

#include <cmath>
#include <filesystem>
#include <numbers>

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
} // namespace

AudioClipLoadResult LoadAudioClip(const std::string& path)
{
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
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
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
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    int rc = codec ? avcodec_parameters_to_context(codec.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = avcodec_open2(codec.get(), decoder, nullptr);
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
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    bool sawData = false;
    auto drain = [&]() -> bool
    {
        while ((rc = avcodec_receive_frame(codec.get(), frame.get())) >= 0)
        {
            sawData = true;
            const bool ok = converter.Convert(frame.get(), samples, why);
            av_frame_unref(frame.get());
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
    while ((rc = av_read_frame(format.get(), packet.get())) >= 0)
    {
        if (packet->stream_index == streamIndex)
        {
            int sent = avcodec_send_packet(codec.get(), packet.get());
            // A damaged packet here and there is skipped; a stream of them is a broken file.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++decodeErrors > 50)
            {
                av_packet_unref(packet.get());
                result.Error = "'" + path + "': cannot decode the audio: " + AvErrorText(sent);
                return result;
            }
            if (!drain())
            {
                av_packet_unref(packet.get());
                result.Error = "'" + path + "': " + (why.empty() ? AvErrorText(rc) : why);
                return result;
            }
        }
        av_packet_unref(packet.get());
    }
    if (rc != AVERROR_EOF && !sawData)
    {
        result.Error = "'" + path + "': cannot read the audio: " + AvErrorText(rc);
        return result;
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    converter.Convert(nullptr, samples, why);
    if (!sawData || samples.empty())
    {
        result.Error = "'" + path + "': no audio could be decoded";
        return result;
    }
    result.Clip =
        std::make_shared<AudioClip>(std::filesystem::path(path).stem().string(), converter.SampleRate(),
                                    converter.Channels(), std::move(samples));
    return result;
}

} // namespace Engine::Media
