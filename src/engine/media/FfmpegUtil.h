#pragma once
// Small helpers shared by the audio and video decoders. FFmpeg types stay inside
// engine/media: nothing outside it includes these headers.
#include "engine/media/FfmpegLibrary.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Media::Detail
{

std::string AvErrorText(int code);
// The largest single block FFmpeg may allocate: twice the largest plane of the largest
// picture the player shows (8192 x 8192 at 16 bits). A file can claim any length for a
// field FFmpeg reads into memory: an 86-byte WAV whose tag says 1.7 GB had it zero 1.7 GB
// before finding the file too short. Past the bound the open fails as out of memory.
inline constexpr std::size_t MaxFfmpegAllocation = std::size_t{256} << 20;
// Sends FFmpeg's messages to the engine log and sets MaxFfmpegAllocation. The loader calls it
// once, when the libraries are in.
void InstallFfmpegLog();

struct FormatContextDeleter
{
    void operator()(AVFormatContext* ctx) const;
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext* ctx) const;
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const;
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const;
};
struct SwrDeleter
{
    void operator()(SwrContext* ctx) const;
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Lets a blocking FFmpeg call give up: past the deadline or once cancelled, the interrupt
// callback tells FFmpeg to return AVERROR_EXIT.
struct InterruptState
{
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* Cancelled = nullptr;
    std::atomic<bool> TimedOut{false};
};
int InterruptCallback(void* opaque);

struct OpenOptions
{
    std::int64_t ProbeSize = 5 * 1024 * 1024;   // bytes read to find the streams
    std::int64_t AnalyzeMicroseconds = 5000000; // media time read to find the streams
    // Pixels of the largest picture the probe may decode. Finding the streams decodes a first
    // picture at whatever size the file claims, and FFmpeg zeroes its buffer: without a bound
    // a few bytes of header cost hundreds of MB. 8192 on a side is the largest picture the
    // player shows anywhere (VideoDecoderSettings::MaxPictureSize).
    std::int64_t MaxPixels = 8192LL * 8192LL;
};

// Opens and probes a file with bounded probing and the interrupt callback installed, after
// waiting for FFmpeg's libraries if they are still loading. Returns null with the reason in
// error.
FormatContextPtr OpenInput(const std::string& path, InterruptState* interrupt, const OpenOptions& options,
                           std::string& error);

// Resamples decoded audio to interleaved signed 16-bit at the source rate, mono or stereo.
class AudioConverter
{
public:
    // False with the reason in error when the stream's layout cannot be converted.
    bool Open(const AVCodecContext& codec, std::string& error);
    int Channels() const { return _channels; }
    int SampleRate() const { return _sampleRate; }
    // Appends the converted samples of one frame (or the resampler's tail with null).
    bool Convert(const AVFrame* frame, std::vector<std::int16_t>& out, std::string& error);

private:
    SwrPtr _swr;
    int _channels = 0;
    int _sampleRate = 0;
};

} // namespace Engine::Media::Detail
