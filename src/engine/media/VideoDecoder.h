#pragma once
// Demuxes and decodes one video file on a worker thread: open, bounded probe, open the
// decoders, decode the first frame (then it is prepared), and from then on keep a small
// queue of decoded pictures and a buffer of the sound as 16-bit PCM. The video decoder runs
// FFmpeg's own frame and slice threads (their number is a setting). Pictures stay in the
// decoder's memory (YUV 4:2:0 planes); whoever shows one keeps it alive through Storage.
//
// The main thread takes pictures by presentation time; in fixed-step mode it may wait for
// the one it needs. Everything here except the callbacks is called on the main thread; the
// callbacks run on the worker thread.
#include "engine/core/Material.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Engine::Media
{

struct VideoInfo
{
    int Width = 0;
    int Height = 0;
    double FrameRate = 0.0;
    double Length = 0.0; // seconds
    std::int64_t FrameCount = 0;
    std::string Codec;
    int Threads = 1;
    bool HasAudio = false;
    int AudioSampleRate = 0;
    int AudioChannels = 0;
};

struct VideoFrame
{
    std::shared_ptr<const void> Storage; // the decoded picture; the planes point into it
    std::array<Core::TexturePlane, 3> Planes{};
    int Width = 0;
    int Height = 0;
    double Time = 0.0;      // presentation time, seconds from the start of the clip
    std::int64_t Index = 0; // frame number from the start of the clip
};

struct VideoDecoderSettings
{
    int Threads = 0; // 0: min(4, hardware threads)
    bool DecodeAudio = true;
    bool Loop = false;
    double OpenTimeoutSeconds = 10.0;  // open, probe and first frame together
    double StallTimeoutSeconds = 10.0; // one blocking read during playback
    std::int64_t ProbeSize = 5 * 1024 * 1024;
    std::int64_t AnalyzeMicroseconds = 5000000;
    // Decoded pictures kept ready (at least 2). The frame threads keep as many more in flight,
    // so two ready cover a late frame; each 3840x1920 picture is 11 MB.
    int FrameQueue = 2;
    double AudioAheadSeconds = 1.0;
    // The largest picture side the renderer can take as a texture; a larger video is refused
    // at open. 8192 covers 8K panoramas and what current phones' GPUs take.
    int MaxPictureSize = 8192;
    // Prepared ahead (the story's next clips): after the first picture the worker waits, so a
    // clip that may never play costs one picture and the codec, until Continue.
    bool HoldAfterFirstFrame = false;
    // Decoder threads for the first picture of a decoder held after it (0: Threads). Fewer
    // threads hold fewer pictures while it waits (each frame thread keeps one in flight); on
    // Continue the video decoder is opened again with Threads, fed the packets the first picture
    // took, and goes on after the pictures already decoded (none is repeated or skipped). The
    // demuxer, the probe and the sound carry over.
    int PrimeThreads = 0;
};

int DefaultDecoderThreads();

enum class FrameTake
{
    None,     // no newer picture is due
    NewFrame, // out holds the picture to show
    Stalled,  // a wait for the decoder timed out
};

class VideoDecoder
{
public:
    using PreparedFn = std::function<void(const VideoInfo&)>;
    using ErrorFn = std::function<void(const std::string&)>;

    // Starts the worker thread at once.
    VideoDecoder(std::string path, VideoDecoderSettings settings, PreparedFn onPrepared, ErrorFn onError);
    // Cancels any blocking FFmpeg call and joins the worker.
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const std::string& Path() const { return _path; }
    const VideoDecoderSettings& Settings() const { return _settings; }

    // How a decoder stands when it changes hands (a prepared-ahead decoder taken by a player).
    struct Outcome
    {
        bool Prepared = false;
        bool Failed = false;
        VideoInfo Info;
        std::string Error;
    };
    // Gives the callbacks to a new owner and says what has happened so far: a preparation or
    // failure already reported went to the old callbacks only, and only what comes later goes
    // to the new ones.
    Outcome Redirect(PreparedFn onPrepared, ErrorFn onError);
    Outcome Status();
    // Blocks until the first picture is decoded or the decoder failed, at most `timeout`;
    // true when prepared.
    bool WaitPrepared(std::chrono::milliseconds timeout);
    // Lifts HoldAfterFirstFrame: decoding goes on to fill the queues.
    void Continue();

    // The first picture, once prepared (stays available until taken).
    bool PeekFirst(VideoFrame& out);
    // Takes the newest queued picture whose time is at or before `time`: with latest false
    // only the next one (no frames skipped). With wait, blocks until the decoder has
    // reached past `time` or ended, at most `timeout`.
    FrameTake TakeFrameAt(double time, bool latest, bool wait, std::chrono::milliseconds timeout,
                          VideoFrame& out);
    // Moves up to maxFrames sample frames of sound into out (appended).
    std::size_t TakeAudio(std::vector<std::int16_t>& out, std::size_t maxFrames);
    // All pictures decoded and taken.
    bool VideoEnded();
    bool AudioEnded();
    void SetLooping(bool loop);
    // Decoded pictures waiting to be shown (for the stats overlay).
    std::size_t QueuedPictures();

private:
    void Run();
    bool Open(std::string& error);
    // The play loop and its steps (worker thread).
    struct DecodeLoop;
    struct QueueDemand
    {
        bool VideoRoom = false;  // the picture queue has room
        bool AudioNeeds = false; // the sound buffer is below its lead
    };
    enum class StepResult
    {
        Progress, // did something: start the loop over
        Idle,     // nothing to do here: go on to the next step
        Stop,     // failed or cancelled: the worker ends
    };
    void Decode();
    QueueDemand MeasureDemand(const DecodeLoop& loop);
    StepResult ReceivePicture(DecodeLoop& loop);
    StepResult SendVideoPacket();
    StepResult ReadPacket(DecodeLoop& loop, const QueueDemand& demand);
    void EndOfInput(DecodeLoop& loop, int readResult);
    StepResult FinishOrLoop();
    void WaitForRoom(const DecodeLoop& loop);
    bool DecodeAudioPacket(const void* packet, std::string& error);
    bool PushPicture(void* frame);
    // Held decoder primed with fewer threads: the video decoder opened again for playback.
    bool OpenPlayingDecoder(std::string& error);
    bool RestartForLoop();
    void Fail(const std::string& message);
    void WaitWhileHeld();
    // At the end of the pictures: one error line when they stop short of the stated length.
    void ReportCutShort();

    struct State;
    std::string _path;
    VideoDecoderSettings _settings;
    PreparedFn _onPrepared;
    ErrorFn _onError;
    std::unique_ptr<State> _state;

    std::mutex _mutex;
    std::condition_variable _workerWake; // room in the queues, or cancel
    std::condition_variable _frameReady; // a picture arrived, or the end
    std::deque<VideoFrame> _frames;
    std::vector<std::int16_t> _audio; // interleaved, from the front
    std::size_t _audioRead = 0;
    int _audioChannels = 1;
    bool _videoDone = false;
    bool _audioDone = false;
    bool _failed = false;
    bool _loop = false;
    bool _held = false; // HoldAfterFirstFrame, until Continue
    // The callbacks and what they have been told, apart from _mutex: a callback may take
    // locks of its own (the world's posting).
    std::mutex _callbackMutex;
    Outcome _outcome;
    std::atomic<bool> _cancelled{false};
    std::thread _worker;
};

} // namespace Engine::Media
