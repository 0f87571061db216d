#pragma once
// The engine's video player component: prepares a clip asynchronously, plays it into a
// texture property of a target material (YUV 4:2:0 planes, no copy, converted to colour by
// the shader) and sends its sound to a target audio source as a stream.
//
// Two clocks. In real-time mode the sound is the master clock (the position the audio
// backend has played) and pictures that are late are skipped; the main thread never waits.
// In fixed-step mode the picture at engine time t is exactly the clip's frame for t: the
// main thread waits for the decoder if it must, so a run is reproducible frame for frame.
//
// Notifications (prepared, errors, end reached) arrive on the main thread in the frame's
// completions step.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/VideoDecoder.h"

#include <memory>
#include <optional>
#include <string>

namespace Engine::Media
{

class AudioSource;
class VideoClip;

enum class VideoAudioOutputMode
{
    None,
    AudioSource,
};

// Where a player stands. Play before the clip is prepared asks for playback once it is
// (PreparingToPlay); PreparedToPlay lasts while PrepareCompleted is raised, so a handler's
// Pause still keeps the playback from starting. The end of a clip (not looping) goes back to
// Prepared: the decoder stays, the picture stays on the last frame.
enum class VideoPlayerStatus
{
    Idle,            // no decoder
    Preparing,       // opening the clip on a worker
    PreparingToPlay, // the same, and Play was asked for
    Prepared,        // the first frame is ready, not playing
    PreparedToPlay,  // prepared, playback starts once PrepareCompleted has been raised
    Playing,
    Paused,
};

class VideoPlayer : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<VideoPlayer>& s);

    ~VideoPlayer() override;

    // Raised once for each completed preparation.
    Core::Event<VideoPlayer&> PrepareCompleted;
    // Preparation or playback failed; the message names the file and the reason.
    Core::Event<VideoPlayer&, const std::string&> ErrorReceived;
    Core::Event<VideoPlayer&> Started;
    // The end of the clip was reached (each time round when looping).
    Core::Event<VideoPlayer&> LoopPointReached;

    const std::shared_ptr<VideoClip>& Clip() const { return _clip; }
    // A different clip stops the player and drops what was prepared; null clears it.
    void SetClip(std::shared_ptr<VideoClip> clip);

    // Where the picture goes: the texture property of the target material.
    const std::shared_ptr<Core::Material>& TargetMaterial() const { return _targetMaterial; }
    void SetTargetMaterial(std::shared_ptr<Core::Material> material);
    const std::string& TargetTextureProperty() const { return _targetTextureProperty; }
    void SetTargetTextureProperty(std::string name);
    // The texture the frames are written into (the same one for the player's life).
    const std::shared_ptr<Core::Texture>& Texture() const { return _texture; }

    VideoAudioOutputMode AudioOutputMode() const { return _audioOutputMode; }
    void SetAudioOutputMode(VideoAudioOutputMode mode) { _audioOutputMode = mode; }
    // Only track 0 exists; other tracks are ignored.
    void SetTargetAudioSource(int track, AudioSource* source);
    AudioSource* GetTargetAudioSource(int track) const;

    bool PlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool value) { _playOnAwake = value; }
    bool SkipOnDrop() const { return _skipOnDrop; }
    void SetSkipOnDrop(bool value) { _skipOnDrop = value; }
    bool IsLooping() const { return _isLooping; }
    void SetLooping(bool value);
    // Decoder threads for the next preparation; 0 picks min(4, hardware threads).
    int DecoderThreads() const { return _decoderThreads; }
    void SetDecoderThreads(int threads) { _decoderThreads = threads < 0 ? 0 : threads; }
    // How long the fixed-step clock waits for a picture before reporting a stalled decoder.
    void SetStallTimeout(float seconds) { _stallTimeout = seconds; }
    // The largest picture side the renderer takes (its texture limit); larger clips fail to prepare.
    int MaxPictureSize() const { return _maxPictureSize; }
    void SetMaxPictureSize(int pixels)
    {
        _maxPictureSize = pixels > 0 ? pixels : VideoDecoderSettings{}.MaxPictureSize;
    }

    // Opens the clip on a worker and decodes its first frame; PrepareCompleted follows.
    // While a preparation runs, another request joins it.
    void Prepare();

    // The decoder settings the next preparation would use, for a decoder prepared ahead.
    VideoDecoderSettings PreparationSettings() const;
    // A decoder opened ahead for the clip set: its first picture goes to the material at once
    // (in fixed-step mode a decoder still opening is waited for, so the frame the picture comes
    // in never depends on the machine), and the next Prepare or Play takes the decoder over
    // instead of opening the file again; PrepareCompleted follows on the next frame, as for a
    // clip prepared already, and the player counts as preparing until then. One for another
    // file, opened with other settings, or failed is dropped (the clip opens as usual). Stop,
    // another clip and destruction drop it too.
    void HandOver(std::unique_ptr<VideoDecoder> decoder);
    bool HoldsHandedOverDecoder() const { return static_cast<bool>(_handedOver); }
    VideoPlayerStatus Status() const { return _status; }
    bool IsPrepared() const;
    bool IsPreparing() const
    {
        return _status == VideoPlayerStatus::Preparing || _status == VideoPlayerStatus::PreparingToPlay;
    }
    // Plays (preparing first if needed), or resumes after Pause.
    void Play();
    void Pause();
    // Stops, rewinds and releases the decoder; the last picture stays in the texture.
    void Stop();
    bool IsPlaying() const { return _status == VideoPlayerStatus::Playing; }
    bool IsPaused() const { return _status == VideoPlayerStatus::Paused; }

    // Seconds into the clip.
    double Time() const;
    double Length() const { return _info.Length; }
    std::int64_t FrameCount() const { return _info.FrameCount; }
    double FrameRate() const { return _info.FrameRate; }
    // The number of the frame shown, -1 before the first.
    std::int64_t Frame() const;
    const VideoInfo& Info() const { return _info; }
    std::int64_t DroppedFrames() const { return _droppedFrames; }
    // Decoded pictures waiting in the decoder's queue; 0 without a decoder.
    std::size_t QueuedPictures() const;
    // How far the picture shown is ahead of the sound heard (seconds; negative: behind), while
    // the sound plays through the target source and is the clock; nullopt otherwise.
    std::optional<double> PictureToSoundOffset() const;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void StartDecoder(VideoPlayerStatus preparing);
    bool TakeOverHandedDecoder(VideoPlayerStatus preparing);
    bool Fits(const VideoDecoder& decoder) const;
    VideoDecoder::PreparedFn PreparedCallback(std::uint64_t generation);
    VideoDecoder::ErrorFn ErrorCallback(std::uint64_t generation);
    void ReleaseDecoder();
    // raiseLater: the first picture now, the rest from the next frame's completions.
    // firstShown: the picture went up at the hand-over already.
    void OnPrepared(const VideoInfo& info, bool raiseLater = false, bool firstShown = false);
    void CompletePreparation();
    void OnError(const std::string& message);
    void StartPlayback();
    double ClockNow();
    void FeedAudio(double time);
    void Show(const VideoFrame& frame);
    void ReachEnd();

    std::shared_ptr<VideoClip> _clip;
    std::shared_ptr<Core::Material> _targetMaterial;
    std::string _targetTextureProperty = "_MainTex";
    std::shared_ptr<Core::Texture> _texture =
        std::make_shared<Core::Texture>(0, 0, Core::PixelFormat::Yuv420p);
    VideoAudioOutputMode _audioOutputMode = VideoAudioOutputMode::AudioSource;
    Core::Handle<AudioSource> _targetAudioSource;
    bool _playOnAwake = false;
    bool _skipOnDrop = true;
    bool _isLooping = false;
    int _decoderThreads = 0;
    float _stallTimeout = 10.0f;
    int _maxPictureSize = VideoDecoderSettings{}.MaxPictureSize;

    std::unique_ptr<VideoDecoder> _decoder;
    std::unique_ptr<VideoDecoder> _handedOver;
    bool _handedOverShown = false;
    std::uint64_t _generation = 0;
    VideoInfo _info;
    VideoPlayerStatus _status = VideoPlayerStatus::Idle;
    double _time = 0.0;
    double _startGameTime = 0.0;
    bool _audioStream = false; // the sound goes to the target source
    bool _audioMaster = false; // and its position is the clock
    double _audioQueued = 0.0; // seconds handed to the source since the start
    std::int64_t _shownIndex = -1;
    double _shownTime = 0.0;
    std::int64_t _droppedFrames = 0;
    int _loopsReported = 0;
    std::vector<std::int16_t> _audioScratch;
};

} // namespace Engine::Media
