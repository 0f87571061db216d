/*
 * Checks, opens and probes local media files through FFmpeg, and turns decoded audio into 16-bit
 * samples. OpenInput tests the file itself first, then waits for the libraries, and hands back a
 * context whose blocking calls InterruptCallback can end. The deleters tie FFmpeg's own free
 * functions to the smart pointers, so an early return releases what was built so far.
 * AudioConverter must be opened from a codec context before it converts; it is then fed frame by
 * frame, and last with null to drain the resampler.
 */
#include "engine/media/FfmpegUtil.h"

#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace Engine::Media::Detail
{

// av_strerror writes a generic text even for a code it does not know, so its result needs no
// check.
std::string AvErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    Av::av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// FFmpeg's free functions take the address of the pointer and null it. Here that is the
// parameter's own copy, which is enough because unique_ptr drops its pointer itself. The deleters
// below work the same way.
void FormatContextDeleter::operator()(AVFormatContext* ctx) const
{
    Av::avformat_close_input(&ctx);
}
void CodecContextDeleter::operator()(AVCodecContext* ctx) const
{
    Av::avcodec_free_context(&ctx);
}
void PacketDeleter::operator()(AVPacket* packet) const
{
    Av::av_packet_free(&packet);
}
void FrameDeleter::operator()(AVFrame* frame) const
{
    Av::av_frame_free(&frame);
}
void SwrDeleter::operator()(SwrContext* ctx) const
{
    Av::swr_free(&ctx);
}

// FFmpeg polls this during blocking work; any non-zero result aborts the call. Cancellation is
// tested before the deadline, so a cancelled call does not set TimedOut and OpenInput reports
// FFmpeg's error rather than "timed out". The default deadline is the clock's maximum and never
// passes.
int InterruptCallback(void* opaque)
{
    auto* state = static_cast<InterruptState*>(opaque);
    if (state->Cancelled && state->Cancelled->load(std::memory_order_relaxed))
        return 1;
    if (std::chrono::steady_clock::now() > state->Deadline)
    {
        state->TimedOut.store(true, std::memory_order_relaxed);
        return 1;
    }
    return 0;
}

namespace
{
// FFmpeg's own messages go to the engine log at debug level: what matters reaches the
// game as an error message, the details are there for whoever looks.
void ForwardFfmpegLog(void* avcl, int level, const char* format, va_list args)
{
    // FFmpeg's levels grow as severity falls, so this drops warnings and everything milder.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int printPrefix = 1;
    Av::av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    std::string message(line);
    // FFmpeg ends its messages with a line break, which is cut before the text becomes a log
    // entry.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    Core::Log::Debug("ffmpeg: " + message);
}
} // namespace

void InstallFfmpegLog()
{
    Av::av_log_set_callback(&ForwardFfmpegLog);
    Av::av_max_alloc(MaxFfmpegAllocation);
}

namespace
{
// MP4 writes its index (the 'moov' box) last unless told otherwise: a file that starts like an
// MP4 but cannot be opened was most likely cut off before it.
bool IsMp4WithoutIndex(const std::string& path)
{
    char header[8] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    return got == sizeof header && std::memcmp(header + 4, "ftyp", 4) == 0;
}
} // namespace

// The returned context keeps the interrupt pointer for later reads, so the InterruptState has to
// outlive it.
FormatContextPtr OpenInput(const std::string& path, InterruptState* interrupt, const OpenOptions& options,
                           std::string& error)
{
    // A path is a local file, never a protocol URL an authored string could smuggle in.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        error = "Cannot open '" + path + "': no such file";
        return nullptr;
    }
    // Directories, pipes and devices stop here; opening a pipe could block before FFmpeg ever
    // polls the interrupt callback.
    if (!S_ISREG(info.st_mode))
    {
        error = "Cannot open '" + path + "': not a regular file";
        return nullptr;
    }
    if (info.st_size == 0)
    {
        error = "Cannot open '" + path + "': the file is empty";
        return nullptr;
    }
    // A file that is not there needs no decoder: FFmpeg is waited for only now.
    if (std::string why; !LoadFfmpeg(why))
    {
        error = "Cannot open '" + path + "': " + why;
        return nullptr;
    }

    AVFormatContext* raw = Av::avformat_alloc_context();
    if (!raw)
    {
        error = "Cannot open '" + path + "': out of memory";
        return nullptr;
    }
    // The callback and the probe limits must be in place before avformat_open_input, which already
    // reads from the file.
    raw->interrupt_callback.callback = &InterruptCallback;
    raw->interrupt_callback.opaque = interrupt;
    raw->probesize = options.ProbeSize;
    raw->max_analyze_duration = options.AnalyzeMicroseconds;
    AVDictionary* dict = nullptr;
    // The whitelist also covers what a container refers to: a playlist cannot make FFmpeg open a
    // network address.
    Av::av_dict_set(&dict, "protocol_whitelist", "file", 0);
    // With the prefix, a name that contains a colon is still read as a file name and not as a
    // protocol.
    const std::string url = "file:" + path;
    int rc = Av::avformat_open_input(&raw, url.c_str(), nullptr, &dict);
    // The open call leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    Av::av_dict_free(&dict);
    if (rc < 0)
    {
        // avformat_open_input frees the context on failure.
        error = "Cannot open '" + path +
                "': " + (interrupt && interrupt->TimedOut ? std::string("timed out") : AvErrorText(rc));
        if (rc == AVERROR_INVALIDDATA && !(interrupt && interrupt->TimedOut))
            error += IsMp4WithoutIndex(path)
                         ? " (an MP4 file without its index: cut short, or never finished)"
                         : " (not a video file FFmpeg can read)";
        return nullptr;
    }
    FormatContextPtr ctx(raw);
    // One dictionary per stream known so far; streams found later take FFmpeg's own bound.
    std::vector<AVDictionary*> codecOptions(ctx->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : codecOptions)
        Av::av_dict_set_int(&streamOptions, "max_pixels", options.MaxPixels, 0);
    // FFmpeg reads one dictionary for each stream known at the call, so the array's size must
    // equal nb_streams at this point. It may swap the entries for leftovers, which is why they are
    // freed through references afterwards.
    rc = Av::avformat_find_stream_info(ctx.get(), codecOptions.empty() ? nullptr : codecOptions.data());
    for (AVDictionary*& streamOptions : codecOptions)
        Av::av_dict_free(&streamOptions);
    if (rc < 0)
    {
        error = "Cannot read the streams of '" + path +
                "': " + (interrupt && interrupt->TimedOut ? std::string("timed out") : AvErrorText(rc));
        return nullptr;
    }
    return ctx;
}

bool AudioConverter::Open(const AVCodecContext& codec, std::string& error)
{
    const int inChannels = codec.ch_layout.nb_channels;
    if (inChannels <= 0 || codec.sample_rate <= 0)
    {
        error = "the audio stream has no channels or sample rate";
        return false;
    }
    // Mono stays mono; anything wider is mixed to stereo, so six channels come out as two.
    _channels = inChannels >= 2 ? 2 : 1;
    _sampleRate = codec.sample_rate;
    AVChannelLayout outLayout{};
    Av::av_channel_layout_default(&outLayout, _channels);
    AVChannelLayout inLayout{};
    // An unspecified order gives only a channel count. The resampler needs to know which channel
    // is which, so the default layout for that count stands in.
    if (codec.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        Av::av_channel_layout_default(&inLayout, inChannels);
    else
        Av::av_channel_layout_copy(&inLayout, &codec.ch_layout);
    SwrContext* raw = nullptr;
    int rc = Av::swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, _sampleRate, &inLayout,
                                     codec.sample_fmt, codec.sample_rate, 0, nullptr);
    Av::av_channel_layout_uninit(&inLayout);
    Av::av_channel_layout_uninit(&outLayout);
    _swr.reset(raw);
    // rc takes the result of swr_init inside the condition, so the message below describes
    // whichever step failed. Dropping _swr then makes a later Convert report that the converter is
    // not open.
    if (rc < 0 || !_swr || (rc = Av::swr_init(_swr.get())) < 0)
    {
        error = "cannot convert the audio: " + AvErrorText(rc);
        _swr.reset();
        return false;
    }
    return true;
}

bool AudioConverter::Convert(const AVFrame* frame, std::vector<std::int16_t>& out, std::string& error)
{
    if (!_swr)
    {
        error = "the audio converter is not open";
        return false;
    }
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound in samples per channel, including what the resampler still holds. The vector
    // grows to it and is trimmed afterwards: with a stereo bound of 1056 and 1024 converted, 2112
    // values are added and the last 64 cut off.
    const int maxOut = Av::swr_get_out_samples(_swr.get(), inSamples);
    if (maxOut <= 0)
        return true;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(maxOut) * static_cast<std::size_t>(_channels));
    auto* outPtr = reinterpret_cast<std::uint8_t*>(out.data() + start);
    // Interleaved output is a single plane, so one pointer is enough. Null input with a count of
    // zero asks for the buffered tail.
    const int converted =
        Av::swr_convert(_swr.get(), &outPtr, maxOut,
                        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (converted < 0)
    {
        // Gives the caller's vector back at its old length, with earlier samples intact.
        out.resize(start);
        error = "cannot convert the audio: " + AvErrorText(converted);
        return false;
    }
    out.resize(start + static_cast<std::size_t>(converted) * static_cast<std::size_t>(_channels));
    return true;
}

} // namespace Engine::Media::Detail
