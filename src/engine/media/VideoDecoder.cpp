/*
 * One worker thread opens a video file and decodes it into a short queue of pictures and a buffer
 * of interleaved 16-bit sound, which other threads empty through TakeFrameAt and TakeAudio. The
 * constructor starts it; Run opens the file, then Decode goes round in small steps until it is
 * cancelled or fails. `_mutex` guards the queues and the flags both sides use, `_callbackMutex`
 * the callbacks and the outcome; where both are held, `_callbackMutex` is taken first.
 * `_workerWake` wakes the worker when there is room or a change of orders, `_frameReady` wakes
 * those waiting for a picture.
 */
#include "engine/media/VideoDecoder.h"

#include "engine/core/Heap.h"
#include "engine/core/Log.h"
#include "engine/media/FfmpegUtil.h"
#include "engine/media/PicturePool.h"

// FFmpeg's headers are plain C and declare no linkage for C++, so without this the linker would
// look for mangled names.
extern "C"
{
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Engine::Media
{

using namespace Detail;

namespace
{
// Seconds. A picture stamped 0.04003 is still due when 0.04 is asked for, so rounding does not
// hold it back for another refresh.
constexpr double TimeEpsilon = 1e-4;
constexpr double AudioAlignTolerance = 0.005; // seconds of drift before silence is added or sound dropped
// Seconds of silence put in before one decoded piece of sound at most: 480000 sample frames at 48
// kHz, so that a wild timestamp cannot fill the memory in one go.
constexpr double MaxAudioGap = 10.0;
// Reading on for sound also brings in video packets that nobody has asked for yet; with this many
// waiting, ReadPacket stops reading for sound's sake.
constexpr std::size_t MaxPendingVideoPackets = 1000;
constexpr int MaxDecodeErrors = 100; // in a row, before the file counts as broken

struct SwsDeleter
{
    void operator()(SwsContext* ctx) const { Av::sws_freeContext(ctx); }
};
} // namespace

namespace
{
// The pictures come from the PicturePool, mapped block by block and kept across decoders up
// to its cap. What else a decoder allocates in large blocks is fixed here: glibc raises its
// mmap threshold past any large block freed, so from the second decoder on even 10 MB blocks
// came from the heap, and a closed decoder's blocks stayed resident. Fixed just above 2 MB,
// blocks larger than that are always mapped and given back when freed, while the codec's
// per-picture tables (a 4K picture's motion vectors are 1.9 MB a list) come from the heap,
// where the next decoder finds them resident: mapped, they were fresh pages the codec clears
// for every decoder opened (video.first-frame 55 ms against 47 ms here; the 12 s playback
// peaked at 233-247 MB against 241 MB).
constexpr int MapThreshold = (2 << 20) + (64 << 10);

// The setting holds for the whole process, so the first decoder makes it for those after it.
// Setting it by hand also stops glibc from moving the threshold itself.
void MapLargeBlocks()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, MapThreshold); });
#endif
}
} // namespace

// The count of cores may be unknown, which the library reports as 0 and which gives one thread
// here; 2 cores give 2 threads, 16 give 4.
int DefaultDecoderThreads()
{
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw == 0 ? 1u : hw, 1u, 4u));
}

// What the worker keeps for itself between steps. It is used without a lock, so nothing here may
// be read from another thread; what others need is in the class under `_mutex`.
struct VideoDecoder::State
{
    // OpenInput is given its address and reads consult it later, so it is declared before Format
    // and therefore destroyed after it.
    InterruptState Interrupt;
    FormatContextPtr Format;
    CodecContextPtr Video;
    // Kept so that OpenPlayingDecoder can make a second context for the same stream.
    const AVCodec* VideoCodec = nullptr;
    int VideoStream = -1;
    AVRational VideoTimeBase{1, 1};
    // Seconds. Taken off the times of both pictures and sound, which keeps the two in step while
    // the clip starts at 0.
    double VideoStart = 0.0;
    CodecContextPtr Audio;
    int AudioStream = -1;
    AVRational AudioTimeBase{1, 1};
    AudioConverter Converter;
    std::unique_ptr<SwsContext, SwsDeleter> Sws;
    // Read but not yet taken by the decoder, in the order of the file.
    std::deque<PacketPtr> VideoPackets;
    VideoInfo Info;

    // Set once the first picture is made and never cleared, not even by a loop.
    bool Prepared = false;
    bool DemuxDone = false;
    bool VideoFlushSent = false;
    bool VideoDecoderDone = false;
    // Failures of sending and receiving together; a decoded picture sets it back to 0.
    int DecodeErrors = 0;
    std::int64_t PacketsBeforeFirstFrame = 0;
    // Seconds played in the passes before this one, added to each timestamp so that time runs on
    // over a loop: the second pass of a 10 s clip starts at 10.0.
    double LoopOffset = 0.0;
    // Time of the last picture, loops included. Negative means none yet, which switches off the
    // check for time running backwards.
    double LastTime = -1.0;
    int ReadError = 0; // the read that ended the demuxing, when it was not the end of the file
    bool CutShortReported = false;
    std::int64_t AudioFramesOut = 0; // sample frames handed to the buffer, all loops
    std::vector<std::int16_t> AudioScratch;

    // The first picture decoded with fewer threads than playback takes (PrimeThreads): the
    // packets it took, kept for the playing decoder, and the pictures it gave out, which the
    // playing decoder gives again and are dropped.
    bool Priming = false;
    // The pixel limit of the priming context, saved before that context is freed and given to the
    // playing one.
    std::int64_t MaxPixels = 0;
    std::vector<PacketPtr> PrimePackets;
    std::int64_t PicturesOut = 0;
    std::int64_t SkipPictures = 0;
};

// What Decode hands from step to step: a packet and a frame that are emptied and used again, and
// the queue limits, worked out once.
struct VideoDecoder::DecodeLoop
{
    PacketPtr Packet;
    FramePtr Frame;
    std::size_t AheadSamples = 0; // interleaved samples of sound kept ready
    std::size_t FrameQueue = 2;   // decoded pictures kept ready
    std::string Error;
};

VideoDecoder::VideoDecoder(std::string path, VideoDecoderSettings settings, PreparedFn onPrepared,
                           ErrorFn onError)
    : _path(std::move(path)), _settings(settings), _onPrepared(std::move(onPrepared)),
      _onError(std::move(onError)), _state(std::make_unique<State>()), _loop(settings.Loop),
      _held(settings.HoldAfterFirstFrame)
{
    // Before the worker starts, so that the threshold is in place when its first large blocks are
    // allocated.
    MapLargeBlocks();
    // Comes last: Run uses the members at once, on its own thread.
    _worker = std::thread([this] { Run(); });
}

// Must not run inside a callback: those are called on the worker, which cannot join itself.
VideoDecoder::~VideoDecoder()
{
    {
        // Set under the lock, so that a worker which has just tested its wait condition is either
        // asleep already, and hears the notify, or sees the flag.
        std::lock_guard lock(_mutex);
        _cancelled = true;
    }
    _workerWake.notify_all();
    if (_worker.joinable())
        _worker.join();
}

// Pictures still queued when the contexts go stay valid, as each owns a reference to its buffer.
void VideoDecoder::Run()
{
    std::string error;
    if (!Open(error))
    {
        Fail(error);
        return;
    }
    Decode();
    // The contexts die on the worker, off the main thread.
    _state->Video.reset();
    _state->Audio.reset();
    _state->Format.reset();
}

// The first failure counts: later ones, and those that come of cancelling, are not reported.
// `_mutex` is let go before `_callbackMutex` is taken, which keeps the order of the two locks. The
// callback runs with `_callbackMutex` held, so it must not call Redirect or Status, which take the
// same lock.
void VideoDecoder::Fail(const std::string& message)
{
    {
        std::lock_guard lock(_mutex);
        if (_failed || _cancelled)
            return;
        _failed = true;
    }
    _frameReady.notify_all();
    std::lock_guard lock(_callbackMutex);
    _outcome.Failed = true;
    _outcome.Error = message;
    if (_onError)
        _onError(message);
}

// Hands the decoder to a new owner. Since callbacks run under this lock, an old one has either
// finished or will not be called once this returns. An outcome reached before is not announced
// again through the new callbacks; the caller has to look at the returned value for it.
VideoDecoder::Outcome VideoDecoder::Redirect(PreparedFn onPrepared, ErrorFn onError)
{
    std::lock_guard lock(_callbackMutex);
    _onPrepared = std::move(onPrepared);
    _onError = std::move(onError);
    return _outcome;
}

VideoDecoder::Outcome VideoDecoder::Status()
{
    std::lock_guard lock(_callbackMutex);
    return _outcome;
}

// True only if a picture is in the queue at this moment: a timeout, a failure or a queue already
// emptied gives false.
bool VideoDecoder::WaitPrepared(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    _frameReady.wait_for(lock, timeout,
                         [&] { return !_frames.empty() || _videoDone || _failed || _cancelled; });
    return !_failed && !_frames.empty();
}

// Lifts the hold for good; nothing sets `_held` again after the constructor.
void VideoDecoder::Continue()
{
    {
        std::lock_guard lock(_mutex);
        _held = false;
    }
    _workerWake.notify_all();
}

void VideoDecoder::WaitWhileHeld()
{
    std::unique_lock lock(_mutex);
    _workerWake.wait(lock, [&] { return _cancelled || !_held; });
}

// Runs once, on the worker, before Decode. A missing or unusable picture stream ends it with
// `error` filled in, while sound that cannot be opened only leaves the clip silent.
bool VideoDecoder::Open(std::string& error)
{
    State& s = *_state;
    s.Interrupt.Cancelled = &_cancelled;
    // This one deadline covers the opening and the reads up to the first picture; ReadPacket
    // starts to move it only after that.
    s.Interrupt.Deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(_settings.OpenTimeoutSeconds * 1000.0));
    OpenOptions options;
    options.ProbeSize = _settings.ProbeSize;
    options.AnalyzeMicroseconds = _settings.AnalyzeMicroseconds;
    // Widened before the multiplication, which would overflow an int from a side of 46341 on.
    options.MaxPixels = static_cast<std::int64_t>(_settings.MaxPictureSize) * _settings.MaxPictureSize;
    s.Format = OpenInput(_path, &s.Interrupt, options, error);
    if (!s.Format)
        return false;

    const AVCodec* videoCodec = nullptr;
    s.VideoStream = Av::av_find_best_stream(s.Format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
    // FFmpeg tells a file without video from one whose video it has no decoder for, and the two
    // get different messages.
    if (s.VideoStream == AVERROR_DECODER_NOT_FOUND || (s.VideoStream >= 0 && !videoCodec))
    {
        // Find the stream again without asking for a decoder, to name its codec.
        const int index = Av::av_find_best_stream(s.Format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const char* name =
            index >= 0 ? Av::avcodec_get_name(s.Format->streams[index]->codecpar->codec_id) : "unknown";
        error = "Unsupported video codec '" + std::string(name) + "' in '" + _path + "'";
        return false;
    }
    if (s.VideoStream < 0)
    {
        error = "'" + _path + "' has no video stream";
        return false;
    }
    AVStream* stream = s.Format->streams[s.VideoStream];
    // Cover pictures and other attached stills are not a video.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
    {
        error = "'" + _path + "' has no video stream";
        return false;
    }
    s.Video.reset(Av::avcodec_alloc_context3(videoCodec));
    if (!s.Video)
    {
        error = "Out of memory opening '" + _path + "'";
        return false;
    }
    s.VideoCodec = videoCodec;
    int rc = Av::avcodec_parameters_to_context(s.Video.get(), stream->codecpar);
    const int threads = _settings.Threads > 0 ? _settings.Threads : DefaultDecoderThreads();
    // While the clip is held only its first picture is wanted, and fewer frame threads have fewer
    // pictures in flight. With PrimeThreads 1 and 4 playing threads, the first picture comes from
    // one thread; without the hold, or with 4 and 4, there is no priming.
    s.Priming =
        _settings.HoldAfterFirstFrame && _settings.PrimeThreads > 0 && _settings.PrimeThreads < threads;
    // The thread settings and the buffer callback have to be in place before avcodec_open2, which
    // starts the threads.
    s.Video->thread_count = s.Priming ? _settings.PrimeThreads : threads;
    s.Video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    PicturePool::UseFor(*s.Video);
    // A failure to copy the parameters skips the open and is reported by the same message below.
    if (rc >= 0)
        rc = Av::avcodec_open2(s.Video.get(), videoCodec, nullptr);
    if (rc < 0)
    {
        error = "Cannot open the " + std::string(videoCodec->name) + " decoder for '" + _path +
                "': " + AvErrorText(rc);
        return false;
    }
    if (s.Video->width <= 0 || s.Video->height <= 0)
    {
        error = "'" + _path + "' has a video stream without a picture size";
        return false;
    }
    // The sides are tested one by one, as the pixel limit alone is not enough: with a bound of
    // 4096, an 8192x2048 picture has just the pixels of a 4096x4096 one but is too wide.
    if (s.Video->width > _settings.MaxPictureSize || s.Video->height > _settings.MaxPictureSize)
    {
        error = "'" + _path + "' is " + std::to_string(s.Video->width) + "x" +
                std::to_string(s.Video->height) + ", larger than the largest picture this device can show (" +
                std::to_string(_settings.MaxPictureSize) + " on a side)";
        return false;
    }
    // A stream may change its picture size midway; a picture past the bound then fails to
    // decode. Set after the open, which would refuse an oversized stream without saying why.
    s.Video->max_pixels = options.MaxPixels;
    s.VideoTimeBase = stream->time_base;
    // A stream starting at 900000 in a time base of 1/90000 gives 10.0 s, so its first picture is
    // shown at 0.
    s.VideoStart = stream->start_time == AV_NOPTS_VALUE
                       ? 0.0
                       : static_cast<double>(stream->start_time) * av_q2d(stream->time_base);

    VideoInfo& info = s.Info;
    info.Width = s.Video->width;
    info.Height = s.Video->height;
    // The average rate is preferred, then the rate FFmpeg guesses, then 30. It must not end up 0,
    // because frame lengths are worked out as 1 / FrameRate throughout.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    info.FrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
    // The stream's own length goes first; the file's is in microseconds and may be that of a
    // longer sound track. With neither, the length is left as it was.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info.Length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (s.Format->duration != AV_NOPTS_VALUE && s.Format->duration > 0)
        info.Length = static_cast<double>(s.Format->duration) / AV_TIME_BASE;
    // Without a stored count it is an estimate: 10 s at 29.97 gives 299.7, rounded to 300.
    info.FrameCount = stream->nb_frames > 0 ? stream->nb_frames : std::llround(info.Length * info.FrameRate);
    info.Codec = videoCodec->name;
    // The playing count even while priming; OpenPlayingDecoder takes it from here.
    info.Threads = threads;

    if (_settings.DecodeAudio)
    {
        const AVCodec* audioCodec = nullptr;
        // Naming the video stream makes FFmpeg prefer sound that belongs to the same programme.
        const int audioIndex =
            Av::av_find_best_stream(s.Format.get(), AVMEDIA_TYPE_AUDIO, -1, s.VideoStream, &audioCodec, 0);
        std::string why;
        if (audioIndex >= 0 && audioCodec)
        {
            AVStream* audioStream = s.Format->streams[audioIndex];
            s.Audio.reset(Av::avcodec_alloc_context3(audioCodec));
            rc = s.Audio ? Av::avcodec_parameters_to_context(s.Audio.get(), audioStream->codecpar)
                         : AVERROR(ENOMEM);
            if (rc >= 0)
                rc = Av::avcodec_open2(s.Audio.get(), audioCodec, nullptr);
            // AudioStream is set only once the decoder and the converter are both open; until then
            // it is -1, which matches no packet, and ReadPacket drops the sound.
            if (rc >= 0 && s.Converter.Open(*s.Audio, why))
            {
                s.AudioStream = audioIndex;
                s.AudioTimeBase = audioStream->time_base;
                info.HasAudio = true;
                info.AudioSampleRate = s.Converter.SampleRate();
                info.AudioChannels = s.Converter.Channels();
            }
            else
            {
                // The picture still plays; only its sound is lost.
                Core::Log::Error("Cannot play the sound of '" + _path +
                                 "': " + (why.empty() ? AvErrorText(rc) : why));
                s.Audio.reset();
            }
        }
    }
    // A silent clip counts as having finished its sound from the start, or AudioEnded would never
    // become true. The channel count is at least 1 because TakeAudio divides by it.
    std::lock_guard lock(_mutex);
    _audioDone = !info.HasAudio;
    _audioChannels = std::max(1, info.AudioChannels);
    return true;
}

// Replaces the priming decoder by one with all its threads. Decoding cannot begin in the middle,
// so the new one gets the same packets again: if 3 were taken for 1 picture, those 3 go back in
// front of the queue and the first picture that comes out is dropped. On false there is no usable
// video context left, and Decode stops.
bool VideoDecoder::OpenPlayingDecoder(std::string& error)
{
    State& s = *_state;
    CodecContextPtr video(Av::avcodec_alloc_context3(s.VideoCodec));
    if (!video)
    {
        error = "Out of memory opening '" + _path + "'";
        return false;
    }
    int rc = Av::avcodec_parameters_to_context(video.get(), s.Format->streams[s.VideoStream]->codecpar);
    video->thread_count = s.Info.Threads;
    video->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    PicturePool::UseFor(*video);
    if (rc >= 0)
        rc = Av::avcodec_open2(video.get(), s.VideoCodec, nullptr);
    if (rc < 0)
    {
        error = "Cannot open the " + std::string(s.VideoCodec->name) + " decoder for '" + _path +
                "': " + AvErrorText(rc);
        return false;
    }
    video->max_pixels = s.MaxPixels;
    // The priming decoder's pictures in the queue keep their own buffers alive.
    s.Video = std::move(video);
    // Put in front from last to first, so packets 1, 2, 3 end up as 1, 2, 3 before those already
    // waiting.
    for (auto it = s.PrimePackets.rbegin(); it != s.PrimePackets.rend(); ++it)
        s.VideoPackets.push_front(std::move(*it));
    s.PrimePackets.clear();
    s.SkipPictures = s.PicturesOut;
    // In a very short file the priming decoder may have had its flush already. DemuxDone stays set
    // in that case, so the new decoder is flushed once the packets have gone in.
    s.VideoFlushSent = false;
    s.VideoDecoderDone = false;
    s.Priming = false;
    return true;
}

// Takes the picture out of `rawFrame`, leaving that frame empty for the next receive, then gives
// it a time and queues it. False makes ReceivePicture end the decoding.
bool VideoDecoder::PushPicture(void* rawFrame)
{
    State& s = *_state;
    auto* frame = static_cast<AVFrame*>(rawFrame);
    if (s.SkipPictures > 0)
    {
        // Given out already by the priming decoder.
        --s.SkipPictures;
        Av::av_frame_unref(frame);
        return true;
    }
    if (s.Priming)
        ++s.PicturesOut;
    // With a time base of 1/90000, a start of 1.0 s and one 10 s pass behind it, a stamp of 93000
    // becomes 1.0333 - 1.0 + 10 = 10.0333 s. A picture without a stamp follows the last by one
    // frame length.
    const std::int64_t pts = frame->best_effort_timestamp;
    double time = pts == AV_NOPTS_VALUE
                      ? s.LastTime + 1.0 / s.Info.FrameRate
                      : static_cast<double>(pts) * av_q2d(s.VideoTimeBase) - s.VideoStart + s.LoopOffset;
    // At 25 pictures a second, one stamped 1.50 after one at 2.00 is moved to 2.04. Equal times
    // are let through.
    if (s.LastTime >= 0.0 && time < s.LastTime)
        time = s.LastTime + 1.0 / s.Info.FrameRate; // broken timestamps never run backwards on screen
    s.LastTime = time;

    FramePtr owned(Av::av_frame_alloc());
    if (!owned)
        return false;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Both formats have the three planes described below, so the buffers change hands without
    // copying a pixel.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P)
    {
        Av::av_frame_move_ref(owned.get(), frame);
    }
    else
    {
        // Rare formats (4:2:2, 4:4:4, 10-bit) are brought to 4:2:0 here, on the worker.
        s.Sws.reset(Av::sws_getCachedContext(s.Sws.release(), frame->width, frame->height, format,
                                             frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr));
        // av_frame_get_buffer works out the planes from these three fields, so they are set before
        // it.
        owned->format = AV_PIX_FMT_YUV420P;
        owned->width = frame->width;
        owned->height = frame->height;
        if (!s.Sws || Av::av_frame_get_buffer(owned.get(), 0) < 0)
            return false;
        Av::sws_scale(s.Sws.get(), frame->data, frame->linesize, 0, frame->height, owned->data,
                      owned->linesize);
        Av::av_frame_unref(frame);
    }

    VideoFrame picture;
    picture.Width = owned->width;
    picture.Height = owned->height;
    picture.Time = time;
    // Taken from the time rather than counted, so it runs on over loops and jumps where pictures
    // are missing: 10.04 s at 25 a second is 251.
    picture.Index = std::llround(time * s.Info.FrameRate);
    // Half the size rounded up, as an odd last column or row has chroma of its own: 1921 wide
    // gives 961.
    const int chromaWidth = (owned->width + 1) / 2;
    const int chromaHeight = (owned->height + 1) / 2;
    picture.Planes[0] = {owned->width, owned->height, owned->linesize[0], owned->data[0]};
    picture.Planes[1] = {chromaWidth, chromaHeight, owned->linesize[1], owned->data[1]};
    picture.Planes[2] = {chromaWidth, chromaHeight, owned->linesize[2], owned->data[2]};
    // The plane pointers lead into this frame, so they hold as long as some copy of Storage does.
    // The last copy frees the frame, on whichever thread it is dropped.
    picture.Storage =
        std::shared_ptr<const void>(owned.release(),
                                    [](const void* p)
                                    {
                                        AVFrame* f = const_cast<AVFrame*>(static_cast<const AVFrame*>(p));
                                        Av::av_frame_free(&f);
                                    });

    if (s.Prepared)
    {
        {
            std::lock_guard lock(_mutex);
            _frames.push_back(std::move(picture));
        }
        _frameReady.notify_all();
        return true;
    }
    // The first picture and the outcome change together for whoever takes the decoder over:
    // once it sees the picture, Redirect reports the preparation.
    s.Prepared = true;
    // `_onPrepared` runs on the worker under this lock but not under `_mutex`: it may look at the
    // picture with PeekFirst, but must not call Redirect or Status.
    std::lock_guard callbacks(_callbackMutex);
    {
        std::lock_guard lock(_mutex);
        _frames.push_back(std::move(picture));
    }
    _frameReady.notify_all();
    _outcome.Prepared = true;
    _outcome.Info = s.Info;
    if (_onPrepared)
        _onPrepared(s.Info);
    return true;
}

// Decodes one packet, or with null drains what the decoder still holds, and appends the samples to
// `_audio`. False comes only from the converter, with `error` filled in.
bool VideoDecoder::DecodeAudioPacket(const void* rawPacket, std::string& error)
{
    State& s = *_state;
    const auto* packet = static_cast<const AVPacket*>(rawPacket);
    int rc = Av::avcodec_send_packet(s.Audio.get(), packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        return true; // a damaged sound packet is a moment of silence, not a failure
    FramePtr frame(Av::av_frame_alloc());
    const int channels = s.Converter.Channels();
    const double rate = s.Converter.SampleRate();
    while ((rc = Av::avcodec_receive_frame(s.Audio.get(), frame.get())) >= 0)
    {
        s.AudioScratch.clear();
        const bool ok = s.Converter.Convert(frame.get(), s.AudioScratch, error);
        const std::int64_t pts = frame->best_effort_timestamp;
        Av::av_frame_unref(frame.get());
        if (!ok)
            return false;
        std::size_t skip = 0;
        std::int64_t pad = 0;
        if (pts != AV_NOPTS_VALUE)
        {
            // Keep the buffer aligned to the picture's clock: sample n plays at n / rate.
            const double time =
                static_cast<double>(pts) * av_q2d(s.AudioTimeBase) - s.VideoStart + s.LoopOffset;
            // AudioFramesOut counts from the very first sample, so the result is a position on the
            // same running clock as the pictures.
            const double expected = static_cast<double>(s.AudioFramesOut) / rate;
            // With 48000 frames out at 48 kHz, 1.0 s is expected. Sound stamped 1.02 gets 960
            // frames of silence before it, sound stamped 0.98 loses its first 960, and 1.003 is
            // left alone.
            if (time - expected > AudioAlignTolerance)
                pad = std::llround(std::min(time - expected, MaxAudioGap) * rate);
            else if (expected - time > AudioAlignTolerance)
                skip = static_cast<std::size_t>(std::llround((expected - time) * rate)) *
                       static_cast<std::size_t>(channels);
        }
        // Wholly behind the clock, or nothing came out of the converter. The count stays as it
        // was, so the next piece is measured from the same place.
        if (skip >= s.AudioScratch.size())
            continue;
        {
            // Silence and sound go in under one lock, so a reader cannot find the buffer between
            // the two.
            std::lock_guard lock(_mutex);
            _audio.insert(_audio.end(), static_cast<std::size_t>(pad) * static_cast<std::size_t>(channels),
                          0);
            _audio.insert(_audio.end(), s.AudioScratch.begin() + static_cast<std::ptrdiff_t>(skip),
                          s.AudioScratch.end());
        }
        // Counted per channel: 960 frames of silence and 2048 stereo samples add 960 + 1024.
        s.AudioFramesOut += pad + static_cast<std::int64_t>((s.AudioScratch.size() - skip) /
                                                            static_cast<std::size_t>(channels));
    }
    return true;
}

// Goes back to the start of the file for another pass. When the seek fails, false is returned
// before the offset, the packets or the flags are touched.
bool VideoDecoder::RestartForLoop()
{
    State& s = *_state;
    const double frameLength = 1.0 / s.Info.FrameRate;
    // The length of this pass, one frame past its last picture: at 25 a second, a last picture at
    // 19.96 with an offset of 10 gives 10.0.
    const double played = s.LastTime - s.LoopOffset + frameLength;
    const std::int64_t start = s.Format->start_time == AV_NOPTS_VALUE ? 0 : s.Format->start_time;
    s.Interrupt.Deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(_settings.StallTimeoutSeconds * 1000.0));
    // With no stream named, the time is in FFmpeg's microseconds, as the file's start_time is; the
    // flag allows landing on a key frame before it.
    if (Av::av_seek_frame(s.Format.get(), -1, start, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // A drained decoder takes no more packets until it is flushed.
    Av::avcodec_flush_buffers(s.Video.get());
    if (s.Audio)
        Av::avcodec_flush_buffers(s.Audio.get());
    // LastTime and AudioFramesOut are left running, so pictures go on rising in time and sound
    // shorter than the picture is made up with silence in the next pass.
    s.LoopOffset += played;
    s.VideoPackets.clear();
    s.DemuxDone = false;
    s.VideoFlushSent = false;
    s.VideoDecoderDone = false;
    std::lock_guard lock(_mutex);
    _audioDone = !s.Info.HasAudio;
    return true;
}

// Logs once for a decoder that a pass ended too early or on a read error; playing is not affected.
void VideoDecoder::ReportCutShort()
{
    State& s = *_state;
    if (s.CutShortReported)
        return;
    // At 25 a second and a stated 10.00 s, stopping at 9.96 passes, as 9.96 + 0.06 is over 10;
    // stopping at 9.92 is early. With no stated length, only a read error counts.
    const double frameLength = 1.0 / s.Info.FrameRate;
    const double played = s.LastTime - s.LoopOffset + frameLength;
    // Stated lengths are rounded to the container's clock: more than a frame and a half
    // missing is pictures that are not there.
    const bool early = s.Info.Length > 0.0 && played + 1.5 * frameLength < s.Info.Length;
    if (!early && s.ReadError == 0)
        return;
    s.CutShortReported = true;
    char stop[96];
    std::snprintf(stop, sizeof stop, "decoding stopped at %.2f s of %.2f s", played, s.Info.Length);
    Core::Log::Error(
        "The video '" + _path + "' is cut short: " + stop +
        (s.ReadError != 0 ? " (reading failed: " + AvErrorText(s.ReadError) + ")" : std::string()) +
        "; its last picture stays");
}

// The worker's play loop, one named step at a time: see what the queues want, take a
// picture from the video decoder (feeding it packets as it asks), read the next packet,
// and at the end of the input loop or stop; when the queues are full, wait for room.
void VideoDecoder::Decode()
{
    DecodeLoop loop;
    loop.Packet.reset(Av::av_packet_alloc());
    loop.Frame.reset(Av::av_frame_alloc());
    // Cut to whole sample frames before the channels are multiplied in: half a second of 48 kHz
    // stereo is 24000 frames, 48000 samples.
    loop.AheadSamples = static_cast<std::size_t>(_settings.AudioAheadSeconds * _state->Info.AudioSampleRate) *
                        static_cast<std::size_t>(std::max(1, _state->Info.AudioChannels));
    loop.FrameQueue = static_cast<std::size_t>(std::max(2, _settings.FrameQueue));

    while (!_cancelled)
    {
        if (_state->Prepared && _state->Priming && _state->Video)
        {
            // The priming decoder is done with: only its picture, the packets it took and the
            // demuxer wait (the playing decoder is opened on Continue). What it held (its
            // tables, its threads' buffers: 13 MB at 4K) stays resident in its threads' arenas
            // unless given back, and a clip prepared ahead may wait seconds.
            _state->MaxPixels = _state->Video->max_pixels;
            _state->Video.reset();
            Core::TrimHeap();
        }
        // A held decoder still works up to its first picture, so the hold applies only from there.
        // Once Continue was called this returns at once.
        if (_state->Prepared)
            WaitWhileHeld();
        // The hold may have ended by cancelling, and then no new decoder should be opened.
        if (_cancelled)
            return;
        if (_state->Prepared && _state->Priming)
        {
            std::string error;
            if (!OpenPlayingDecoder(error))
            {
                Fail(error);
                return;
            }
        }
        const QueueDemand demand = MeasureDemand(loop);
        // Pictures come before reading, so packets already in memory are used up first. Idle means
        // the decoder has nothing to give without more input, and the pass goes on to ReadPacket.
        if (demand.VideoRoom && !_state->VideoDecoderDone)
        {
            const StepResult step = ReceivePicture(loop);
            if (step == StepResult::Stop)
                return;
            if (step == StepResult::Progress)
                continue;
        }
        if (StepResult step = ReadPacket(loop, demand); step != StepResult::Idle)
        {
            if (step == StepResult::Stop)
                return;
            continue;
        }
        if (_state->VideoDecoderDone && _state->DemuxDone)
        {
            if (FinishOrLoop() == StepResult::Stop)
                return;
            continue;
        }
        WaitForRoom(loop);
    }
}

// Says what is running low. The answer stays good after the lock is let go, since only the worker
// adds to the queues and others can only make more room.
VideoDecoder::QueueDemand VideoDecoder::MeasureDemand(const DecodeLoop& loop)
{
    const State& s = *_state;
    std::lock_guard lock(_mutex);
    return {_frames.size() < loop.FrameQueue,
            s.Audio && !_audioDone && _audio.size() - _audioRead < loop.AheadSamples};
}

// Asks for a picture first and sends a packet only when the decoder says it needs one. Progress
// sends Decode round again, Idle lets it try the next step, Stop ends the worker.
VideoDecoder::StepResult VideoDecoder::ReceivePicture(DecodeLoop& loop)
{
    State& s = *_state;
    const int rc = Av::avcodec_receive_frame(s.Video.get(), loop.Frame.get());
    if (rc >= 0)
    {
        s.DecodeErrors = 0;
        if (!PushPicture(loop.Frame.get()))
        {
            Fail("Out of memory decoding '" + _path + "'");
            return StepResult::Stop;
        }
        return StepResult::Progress;
    }
    // Comes only after the flush, when the last held picture is out.
    if (rc == AVERROR_EOF)
    {
        s.VideoDecoderDone = true;
        return StepResult::Idle;
    }
    if (rc == AVERROR(EAGAIN))
        return SendVideoPacket();
    // A damaged stretch is passed over: 100 failures in a row are borne, the next one fails the
    // clip.
    if (++s.DecodeErrors > MaxDecodeErrors)
    {
        Fail("Cannot decode the video of '" + _path + "': " + AvErrorText(rc));
        return StepResult::Stop;
    }
    return StepResult::Progress;
}

VideoDecoder::StepResult VideoDecoder::SendVideoPacket()
{
    State& s = *_state;
    if (!s.VideoPackets.empty())
    {
        // A full decoder refuses the packet, which then stays at the front for the next try. Any
        // other answer uses it up, even an error, or a bad packet would be sent for ever.
        const int sent = Av::avcodec_send_packet(s.Video.get(), s.VideoPackets.front().get());
        if (sent != AVERROR(EAGAIN))
        {
            // The decoder keeps its own reference to the data, so the packet can be put aside for
            // the playing decoder.
            if (s.Priming)
                s.PrimePackets.push_back(std::move(s.VideoPackets.front()));
            s.VideoPackets.pop_front();
        }
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++s.DecodeErrors > MaxDecodeErrors)
        {
            Fail("Cannot decode the video of '" + _path + "': " + AvErrorText(sent));
            return StepResult::Stop;
        }
        // Ends a file that takes packets without ever giving a picture.
        if (!s.Prepared && ++s.PacketsBeforeFirstFrame > 5000)
        {
            Fail("Cannot decode a picture from '" + _path + "'");
            return StepResult::Stop;
        }
        return StepResult::Progress;
    }
    // A null packet tells the decoder that no more input comes, and it gives out the pictures it
    // held back. It is sent once in a pass.
    if (s.DemuxDone && !s.VideoFlushSent)
    {
        Av::avcodec_send_packet(s.Video.get(), nullptr);
        s.VideoFlushSent = true;
        return StepResult::Progress;
    }
    if (s.DemuxDone)
        s.VideoDecoderDone = true; // drained: nothing more will come
    return StepResult::Idle;
}

// Reads one packet if the picture side has none left to decode or sound runs low. Packets of both
// kinds are mixed in the file, so reading for one also stores or decodes the other.
VideoDecoder::StepResult VideoDecoder::ReadPacket(DecodeLoop& loop, const QueueDemand& demand)
{
    State& s = *_state;
    const bool videoHungry = demand.VideoRoom && !s.VideoDecoderDone && s.VideoPackets.empty();
    if (s.DemuxDone ||
        !(videoHungry || (demand.AudioNeeds && s.VideoPackets.size() < MaxPendingVideoPackets)))
        return StepResult::Idle;
    // From the first picture on, each read has the stall time to itself.
    if (s.Prepared)
        s.Interrupt.Deadline =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(static_cast<std::int64_t>(_settings.StallTimeoutSeconds * 1000.0));
    AVPacket* packet = loop.Packet.get();
    const int rc = Av::av_read_frame(s.Format.get(), packet);
    if (rc >= 0)
    {
        if (packet->stream_index == s.VideoStream)
        {
            // The data moves to a packet of its own, which leaves the loop's packet free for the
            // next read.
            PacketPtr pending(Av::av_packet_alloc());
            Av::av_packet_move_ref(pending.get(), packet);
            s.VideoPackets.push_back(std::move(pending));
        }
        else if (packet->stream_index == s.AudioStream && s.Audio)
        {
            // Lost sound is logged and the picture plays on.
            if (!DecodeAudioPacket(packet, loop.Error))
                Core::Log::Error("Sound of '" + _path + "': " + loop.Error);
        }
        Av::av_packet_unref(packet);
        return StepResult::Progress;
    }
    // Cancelling and the deadline both break off a read with an error, so they are ruled out
    // before the result is taken for the end of the file.
    if (_cancelled)
        return StepResult::Stop;
    if (s.Interrupt.TimedOut)
    {
        Fail(s.Prepared ? "Reading '" + _path + "' stalled" : "Timed out opening '" + _path + "'");
        return StepResult::Stop;
    }
    EndOfInput(loop, rc);
    return StepResult::Progress;
}

void VideoDecoder::EndOfInput(DecodeLoop& loop, int readResult)
{
    // The end, or a read error (a truncated file): what was decoded still plays.
    State& s = *_state;
    s.DemuxDone = true;
    // Kept for ReportCutShort, which adds the reason to its message.
    if (readResult != AVERROR_EOF)
        s.ReadError = readResult;
    if (s.Audio)
    {
        // The last samples are drained before `_audioDone` is set; the other way round, AudioEnded
        // could be true with sound still to come.
        DecodeAudioPacket(nullptr, loop.Error);
        std::lock_guard lock(_mutex);
        _audioDone = true;
    }
}

// Reached when the file is read and the video decoder drained. It starts another pass if looping
// is on; otherwise it marks the end and sleeps, keeping the worker alive in case looping is
// switched on later.
VideoDecoder::StepResult VideoDecoder::FinishOrLoop()
{
    if (!_state->Prepared)
    {
        Fail("Cannot decode a picture from '" + _path + "'");
        return StepResult::Stop;
    }
    ReportCutShort();
    bool loop = false;
    {
        std::lock_guard lock(_mutex);
        loop = _loop;
    }
    // A file that cannot be sought back falls through to the ordinary end.
    if (loop && RestartForLoop())
        return StepResult::Progress;
    {
        std::lock_guard lock(_mutex);
        _videoDone = true;
    }
    _frameReady.notify_all();
    std::unique_lock lock(_mutex);
    _workerWake.wait(lock, [&] { return _cancelled || _loop; });
    if (_cancelled)
        return StepResult::Stop;
    _videoDone = false; // looping was switched on at the end: play again
    // RestartForLoop takes the same lock.
    lock.unlock();
    RestartForLoop();
    return StepResult::Progress;
}

void VideoDecoder::WaitForRoom(const DecodeLoop& loop)
{
    // Queues full: sleep until the main thread takes something.
    const State& s = *_state;
    // The condition repeats the tests of MeasureDemand under the lock, so anything taken between
    // the measuring and the sleep is noticed. Room for pictures does not count once the video is
    // drained.
    std::unique_lock lock(_mutex);
    _workerWake.wait(lock,
                     [&]
                     {
                         return _cancelled || (!s.VideoDecoderDone && _frames.size() < loop.FrameQueue) ||
                                (s.Audio && !_audioDone && _audio.size() - _audioRead < loop.AheadSamples);
                     });
}

// The copy shares the picture's Storage, so no pixels are copied. The picture stays in the queue
// and the worker is not woken, as no room was made.
bool VideoDecoder::PeekFirst(VideoFrame& out)
{
    std::lock_guard lock(_mutex);
    if (_frames.empty())
        return false;
    out = _frames.front();
    return true;
}

// With pictures at 0.00, 0.04 and 0.08 and a time of 0.05, `latest` gives the one at 0.04 and
// drops the one before; without it the one at 0.00 is given and the rest wait for later calls.
FrameTake VideoDecoder::TakeFrameAt(double time, bool latest, bool wait, std::chrono::milliseconds timeout,
                                    VideoFrame& out)
{
    // Fixed once, so being woken several times does not stretch the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(_mutex);
    bool got = false;
    for (;;)
    {
        while (!_frames.empty() && _frames.front().Time <= time + TimeEpsilon)
        {
            out = std::move(_frames.front());
            _frames.pop_front();
            got = true;
            _workerWake.notify_one();
            if (!latest)
                return FrameTake::NewFrame;
        }
        // A picture left in the queue lies in the future, so nothing due is missing and there is
        // no point in waiting. With `latest`, an emptied queue is waited on even after a picture
        // was taken, as a newer one may be due as well.
        if (!wait || !_frames.empty() || _videoDone || _failed || _cancelled)
            break;
        // A picture or the end may arrive just as the time runs out, so the queue is looked at
        // again before giving up.
        if (_frameReady.wait_until(lock, deadline) == std::cv_status::timeout && _frames.empty() &&
            !_videoDone && !_failed)
            return got ? FrameTake::NewFrame : FrameTake::Stalled;
    }
    return got ? FrameTake::NewFrame : FrameTake::None;
}

// Appends to `out` and returns sample frames, not samples: 480 frames of stereo add 960 values.
// Fewer than `maxFrames`, even 0, is what was there.
std::size_t VideoDecoder::TakeAudio(std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    std::lock_guard lock(_mutex);
    const int channels = _audioChannels;
    const std::size_t available = (_audio.size() - _audioRead) / static_cast<std::size_t>(channels);
    const std::size_t frames = std::min(available, maxFrames);
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    out.insert(out.end(), _audio.begin() + static_cast<std::ptrdiff_t>(_audioRead),
               _audio.begin() + static_cast<std::ptrdiff_t>(_audioRead + count));
    _audioRead += count;
    // Samples already read are cut off only when they are over 65536 and more than half of the
    // buffer, so fewer are moved than removed: 70000 read of 100000 moves 30000, while 70000 of
    // 200000 waits.
    if (_audioRead > 1 << 16 && _audioRead * 2 > _audio.size())
    {
        _audio.erase(_audio.begin(), _audio.begin() + static_cast<std::ptrdiff_t>(_audioRead));
        _audioRead = 0;
    }
    if (count > 0)
        _workerWake.notify_one();
    return frames;
}

// The worker finishes before its last pictures are taken, so the queue must be empty too. It turns
// false again if looping is switched on at the end.
bool VideoDecoder::VideoEnded()
{
    std::lock_guard lock(_mutex);
    return _videoDone && _frames.empty();
}

bool VideoDecoder::AudioEnded()
{
    std::lock_guard lock(_mutex);
    return _audioDone && _audioRead >= _audio.size();
}

// The worker looks at the flag at the end of a pass, so switching it off lets the current pass
// play out. The notify is for a worker already asleep at the end, which starts again.
void VideoDecoder::SetLooping(bool loop)
{
    {
        std::lock_guard lock(_mutex);
        _loop = loop;
    }
    _workerWake.notify_all();
}

} // namespace Engine::Media

namespace Engine::Media
{

// True for the moment of the call only, as the worker may add a picture right after.
std::size_t VideoDecoder::QueuedPictures()
{
    std::lock_guard lock(_mutex);
    return _frames.size();
}

} // namespace Engine::Media
