/*
 * Plays a clip's pictures into a texture and its sound into an audio source. Preparing starts a
 * decoder or takes over one handed in ahead of time; the decoder's callbacks post to the main
 * thread, where a matching _generation lets them reach OnPrepared or OnError. Update then reads
 * the clock, tops up the sound, takes the picture that is due and raises the loop and end events.
 * The clock is the source's stream position in real time with sound, otherwise engine time.
 * ReleaseDecoder raises _generation, so it has to run before a decoder is replaced.
 */
#include "engine/media/VideoPlayer.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoClip.h"

#include <cmath>
#include <filesystem>
#include <utility>

namespace Engine::Media
{

namespace
{
constexpr double AudioLeadSeconds = 0.3; // sound queued ahead of the clock
// At 48000 Hz one chunk is about 43 ms, so FeedAudio needs eight of them to reach the 0.3 s lead:
// seven give 0.2987 s.
constexpr std::size_t AudioChunkFrames = 2048;
// Slack in seconds for comparing clock sums with clip times: a time of 9.99995 counts as having
// reached 10.0.
constexpr double EndEpsilon = 1e-4;
} // namespace

// _name is cut from the member _path, as the argument has been moved from by then; this needs
// _path declared before _name in the class. "clips/intro.mp4" gives "intro".
VideoClip::VideoClip(std::string path)
    : _path(std::move(path)), _name(std::filesystem::path(_path).stem().string())
{
}

void VideoPlayer::Describe(Core::TypeSchema<VideoPlayer>& s)
{
    s.Field("_playOnAwake", &VideoPlayer::_playOnAwake)
        .Field("_skipOnDrop", &VideoPlayer::_skipOnDrop)
        .Field("_isLooping", &VideoPlayer::_isLooping)
        .Field("_decoderThreads", &VideoPlayer::_decoderThreads)
        .Field("_targetTextureProperty", &VideoPlayer::_targetTextureProperty)
        .Field("_targetAudioSource", &VideoPlayer::_targetAudioSource)
        .Operation("Prepare", &VideoPlayer::Prepare)
        .Operation("Play", &VideoPlayer::Play)
        .Operation("Pause", &VideoPlayer::Pause)
        .Operation("Stop", &VideoPlayer::Stop);
}

VideoPlayer::~VideoPlayer() = default;

// Playing and Paused count as prepared too, so Play resumes a paused clip without opening it
// again, and Prepare on a running one only repeats the event.
bool VideoPlayer::IsPrepared() const
{
    switch (_status)
    {
    case VideoPlayerStatus::Prepared:
    case VideoPlayerStatus::PreparedToPlay:
    case VideoPlayerStatus::Playing:
    case VideoPlayerStatus::Paused:
        return true;
    default:
        return false;
    }
}

void VideoPlayer::SetClip(std::shared_ptr<VideoClip> clip)
{
    // Setting the clip already in use leaves its playback running.
    if (clip == _clip)
        return;
    Stop();
    _clip = std::move(clip);
    // Cleared, the last picture stays so a fade over it can finish. A new clip takes it off the
    // material: a scene that clears its fade before the new clip's first frame must show
    // nothing, not the previous scene again.
    if (!_clip)
        return;
    // Only this player's own texture is taken off; one that something else has put on the property
    // stays.
    if (_targetMaterial && _targetMaterial->GetTexture(_targetTextureProperty) == _texture)
        _targetMaterial->SetTexture(_targetTextureProperty, nullptr);
    _texture = std::make_shared<Core::Texture>(0, 0, Core::PixelFormat::Yuv420p);
}

void VideoPlayer::SetTargetMaterial(std::shared_ptr<Core::Material> material)
{
    _targetMaterial = std::move(material);
    // A texture that has had no picture yet is held back; Show puts it on the material with the
    // first one.
    if (_targetMaterial && _texture->Version() > 0)
        _targetMaterial->SetTexture(_targetTextureProperty, _texture);
}

void VideoPlayer::SetTargetTextureProperty(std::string name)
{
    _targetTextureProperty = std::move(name);
    if (_targetMaterial && _texture->Version() > 0)
        _targetMaterial->SetTexture(_targetTextureProperty, _texture);
}

void VideoPlayer::SetTargetAudioSource(int track, AudioSource* source)
{
    if (track != 0)
        return;
    _targetAudioSource = source ? source->HandleTo(source) : Core::Handle<AudioSource>();
}

AudioSource* VideoPlayer::GetTargetAudioSource(int track) const
{
    return track == 0 ? _targetAudioSource.Get() : nullptr;
}

void VideoPlayer::SetLooping(bool value)
{
    _isLooping = value;
    // A running decoder keeps its own loop flag, so it has to be told as well; one started later
    // gets the flag from PreparationSettings.
    if (_decoder)
        _decoder->SetLooping(value);
}

void VideoPlayer::Awake()
{
    if (_playOnAwake)
        Play();
}

void VideoPlayer::Prepare()
{
    if (!_clip)
    {
        Core::Log::Error("The video player on " + Object().Path() + " has no clip to prepare");
        return;
    }
    if (IsPreparing())
        return; // joins the running preparation: it completes once
    if (IsPrepared())
    {
        // Already done: this request completes at once, on the next frame like any other.
        World().Post(
            [self = HandleTo(this), generation = _generation]
            {
                // By the time this runs the player may be destroyed, stopped or on another clip;
                // the handle, the generation and the status rule these out in turn.
                if (VideoPlayer* player = self.Get();
                    player && player->_generation == generation && player->IsPrepared())
                    player->PrepareCompleted.Raise(*player);
            });
        return;
    }
    StartDecoder(VideoPlayerStatus::Preparing);
}

// Settings for a decoder opened now. Sound is decoded only if the target source exists at this
// moment, so the source has to be set before Prepare or Play.
VideoDecoderSettings VideoPlayer::PreparationSettings() const
{
    VideoDecoderSettings settings;
    settings.Threads = _decoderThreads;
    settings.Loop = _isLooping;
    settings.StallTimeoutSeconds = _stallTimeout;
    settings.MaxPictureSize = _maxPictureSize;
    settings.DecodeAudio =
        _audioOutputMode == VideoAudioOutputMode::AudioSource && _targetAudioSource.Exists();
    return settings;
}

// Compares what is fixed once a decoder is open: path, threads, sound and picture limit. Loop is
// left out because TakeOverHandedDecoder sets it afterwards. Checked at hand-over and again at
// take-over, since the clip or the settings may change in between.
bool VideoPlayer::Fits(const VideoDecoder& decoder) const
{
    const VideoDecoderSettings wanted = PreparationSettings();
    const VideoDecoderSettings& had = decoder.Settings();
    return _clip && decoder.Path() == _clip->Path() && had.Threads == wanted.Threads &&
           had.DecodeAudio == wanted.DecodeAudio && had.MaxPictureSize == wanted.MaxPictureSize;
}

// Takes ownership of a decoder prepared ahead and shows its first picture if there is one. One
// that does not fit or has failed is destroyed on return, and the clip opens normally later. One
// still preparing is kept without a picture. Null just drops the decoder held before.
void VideoPlayer::HandOver(std::unique_ptr<VideoDecoder> decoder)
{
    _handedOver.reset();
    _handedOverShown = false;
    if (!decoder)
        return;
    if (!Fits(*decoder))
    {
        Core::Log::Debug("video: the decoder prepared ahead for " + decoder->Path() + " does not fit " +
                         (_clip ? _clip->Name() : std::string("a player without a clip")) +
                         "; the clip opens again");
        return;
    }
    // With a fixed step the outcome must not depend on how fast the worker is, so the main thread
    // waits for the first picture, at most the open timeout (10 s by default).
    if (World().Mode() == Core::ClockMode::FixedStep)
        decoder->WaitPrepared(std::chrono::milliseconds(
            static_cast<std::int64_t>(decoder->Settings().OpenTimeoutSeconds * 1000.0)));
    const VideoDecoder::Outcome outcome = decoder->Status();
    if (outcome.Failed)
    {
        // Opened again, so the failure reaches this player the way every other one does.
        Core::Log::Debug("video: the decoder prepared ahead for " + _clip->Name() +
                         " failed: " + outcome.Error);
        return;
    }
    _handedOver = std::move(decoder);
    VideoFrame first;
    if (!outcome.Prepared || !_handedOver->PeekFirst(first))
        return;
    // The picture is up at once; the preparation that takes the decoder over completes the rest.
    _shownIndex = -1;
    // With _shownIndex at -1, Show neither takes this picture for a repeat nor counts dropped
    // frames against the previous clip. PeekFirst leaves the picture in the decoder's queue.
    Show(first);
    _handedOverShown = true;
    Core::Log::Debug("video frame " + std::to_string(first.Index) + " of " + _clip->Name() + " ready");
}

// The callbacks run on the worker: they only post to the main thread, where the generation
// tells a current preparation from one already given up.
VideoDecoder::PreparedFn VideoPlayer::PreparedCallback(std::uint64_t generation)
{
    return [world = &World(), self = HandleTo(this), generation](const VideoInfo& info)
    {
        world->Post(
            [self, generation, info]
            {
                if (VideoPlayer* player = self.Get(); player && player->_generation == generation)
                    player->OnPrepared(info);
            });
    };
}

// The message is captured by value because the post runs later, when the worker's string may be
// gone.
VideoDecoder::ErrorFn VideoPlayer::ErrorCallback(std::uint64_t generation)
{
    return [world = &World(), self = HandleTo(this), generation](const std::string& message)
    {
        world->Post(
            [self, generation, message]
            {
                if (VideoPlayer* player = self.Get(); player && player->_generation == generation)
                    player->OnError(message);
            });
    };
}

// Opens the clip, or takes over the handed decoder. `preparing` says whether playback follows by
// itself (PreparingToPlay) or not. The callers have checked that _clip is set.
void VideoPlayer::StartDecoder(VideoPlayerStatus preparing)
{
    if (TakeOverHandedDecoder(preparing))
        return;
    ReleaseDecoder();
    // Raised before the callbacks are built, so they carry the new number and pass the check on
    // the main thread.
    const std::uint64_t generation = ++_generation;
    _status = preparing;
    _decoder = std::make_unique<VideoDecoder>(_clip->Path(), PreparationSettings(),
                                              PreparedCallback(generation), ErrorCallback(generation));
}

// Returns true when the handed decoder is now the playing one. On false it is destroyed, and
// StartDecoder opens the clip afresh.
bool VideoPlayer::TakeOverHandedDecoder(VideoPlayerStatus preparing)
{
    // Moved out first, so whatever the result no second attempt finds the same decoder.
    std::unique_ptr<VideoDecoder> handed = std::move(_handedOver);
    const bool shown = std::exchange(_handedOverShown, false);
    if (!handed || !Fits(*handed))
        return false;
    if (World().Mode() == Core::ClockMode::FixedStep)
        handed->WaitPrepared(std::chrono::milliseconds(
            static_cast<std::int64_t>(handed->Settings().OpenTimeoutSeconds * 1000.0)));
    ReleaseDecoder();
    const std::uint64_t generation = ++_generation;
    // Splits the past from the future in one step: what was already reported comes back in
    // outcome, and what follows arrives through the new callbacks.
    const VideoDecoder::Outcome outcome =
        handed->Redirect(PreparedCallback(generation), ErrorCallback(generation));
    if (outcome.Failed)
    {
        Core::Log::Debug("video: the decoder prepared ahead for " + _clip->Name() +
                         " failed: " + outcome.Error);
        return false;
    }
    _decoder = std::move(handed);
    _decoder->SetLooping(_isLooping);
    _decoder->Continue();
    // Set after ReleaseDecoder, which resets it to Idle, and before OnPrepared, whose completion
    // reads it to tell whether to start playing.
    _status = preparing;
    Core::Log::Debug("video: " + _clip->Name() + " takes over the decoder prepared ahead");
    // A preparation reported before Redirect is not reported again, so it is handled here. If it
    // is still running, the new callback does this later.
    if (outcome.Prepared)
        OnPrepared(outcome.Info, true, shown);
    return true;
}

// Brings the player back to Idle with no decoder and silences its stream. The texture and the clip
// stay. Destroying the decoder joins its worker, so the main thread waits here until that has
// ended.
void VideoPlayer::ReleaseDecoder()
{
    ++_generation; // notifications already posted by the old decoder are dropped
    _decoder.reset();
    _status = VideoPlayerStatus::Idle;
    if (_audioStream)
        if (AudioSource* source = _targetAudioSource.Get())
            source->Stop();
    _audioStream = false;
    _audioMaster = false;
    _audioQueued = 0.0;
}

// Sets up the clock, the sound stream and the first picture for a decoder that is ready.
// firstShown means HandOver already put the picture up, so _shownIndex is kept. raiseLater delays
// the event, so that a handler does not run inside the caller's own Prepare or Play.
void VideoPlayer::OnPrepared(const VideoInfo& info, bool raiseLater, bool firstShown)
{
    _info = info;
    _time = 0.0;
    _loopsReported = 0;
    AudioSource* source = _targetAudioSource.Get();
    _audioStream = info.HasAudio && source && _audioOutputMode == VideoAudioOutputMode::AudioSource;
    if (_audioStream)
        source->BeginStream(info.AudioSampleRate, info.AudioChannels);
    if (!firstShown)
        _shownIndex = -1;
    VideoFrame first;
    if (!firstShown && _decoder->PeekFirst(first))
    {
        Show(first);
        Core::Log::Debug("video frame " + std::to_string(first.Index) + " of " + _clip->Name() + " ready");
    }
    if (!raiseLater)
    {
        CompletePreparation();
        return;
    }
    // The picture is up; the request completes on the next frame, like one for a clip prepared
    // already, and until then the player counts as preparing.
    World().Post(
        [self = HandleTo(this), generation = _generation]
        {
            if (VideoPlayer* player = self.Get();
                player && player->_generation == generation && player->IsPreparing())
                player->CompletePreparation();
        });
}

void VideoPlayer::CompletePreparation()
{
    // The status changes before the event, so a handler calling Play finds the player prepared and
    // starts it at once; the check below then sees Playing and does not start it twice.
    _status = _status == VideoPlayerStatus::PreparingToPlay ? VideoPlayerStatus::PreparedToPlay
                                                            : VideoPlayerStatus::Prepared;
    PrepareCompleted.Raise(*this);
    // A handler may have paused, stopped or already started it.
    if (_status == VideoPlayerStatus::PreparedToPlay)
        StartPlayback();
}

void VideoPlayer::OnError(const std::string& message)
{
    // Released before the event is raised, so a handler may call Prepare or Play again and its new
    // decoder is not torn down here.
    ReleaseDecoder();
    Core::Log::Error("Video error: " + message);
    ErrorReceived.Raise(*this, message);
}

void VideoPlayer::Play()
{
    if (!_clip)
        return;
    if (IsPlaying())
        return;
    if (IsPreparing())
    {
        // Only notes the wish to play; CompletePreparation starts playback once the first picture
        // is there.
        _status = VideoPlayerStatus::PreparingToPlay;
        return;
    }
    if (!IsPrepared())
    {
        StartDecoder(VideoPlayerStatus::PreparingToPlay);
        return;
    }
    StartPlayback();
}

void VideoPlayer::StartPlayback()
{
    const bool resuming = _status == VideoPlayerStatus::Paused;
    _status = VideoPlayerStatus::Playing;
    // Puts the zero of the clip on the engine clock: resuming at 12 s when the engine stands at 50
    // s gives 38, so ClockNow goes on from 12.
    _startGameTime = World().Clock().Time() - _time;
    if (_audioStream)
    {
        AudioSource* source = _targetAudioSource.Get();
        if (!source)
            _audioStream = false;
        else
        {
            // Sound is queued before the source starts, so that it does not begin with an empty
            // stream.
            FeedAudio(_time);
            source->Play();
            // With a fixed step the engine clock leads even when there is sound, since the device
            // runs at its own pace.
            _audioMaster = World().Mode() == Core::ClockMode::RealTime;
        }
    }
    if (!resuming)
        Started.Raise(*this);
}

void VideoPlayer::Pause()
{
    // Pausing before playback has begun only withdraws the pending start; the preparation itself
    // goes on. PreparedToPlay is met when a PrepareCompleted handler calls Pause.
    if (_status == VideoPlayerStatus::PreparingToPlay)
        _status = VideoPlayerStatus::Preparing;
    if (_status == VideoPlayerStatus::PreparedToPlay)
        _status = VideoPlayerStatus::Prepared;
    if (_status != VideoPlayerStatus::Playing)
        return;
    // Read while still Playing, so the position is that of the pause and not of the last Update.
    _time = ClockNow();
    _status = VideoPlayerStatus::Paused;
    if (_audioStream)
        if (AudioSource* source = _targetAudioSource.Get())
            source->Pause();
}

void VideoPlayer::Stop()
{
    _handedOver.reset();
    _handedOverShown = false;
    ReleaseDecoder();
    _time = 0.0;
    _shownIndex = -1;
}

// Position as of the last Update, pause or preparation. _time keeps growing over loops, so it is
// wrapped here: 23.5 s into a looping 10 s clip gives 3.5.
double VideoPlayer::Time() const
{
    if (_isLooping && _info.Length > 0.0)
        return std::fmod(_time, _info.Length);
    return _time;
}

std::int64_t VideoPlayer::Frame() const
{
    // -1 means no picture yet and is returned as it is. Indexes run on across loops: 612 in a clip
    // of 250 frames gives 112.
    if (_shownIndex < 0 || !_isLooping || _info.FrameCount <= 0)
        return _shownIndex;
    return _shownIndex % _info.FrameCount;
}

std::size_t VideoPlayer::QueuedPictures() const
{
    return _decoder ? _decoder->QueuedPictures() : 0;
}

// Seconds the shown picture is ahead of the sound, negative when it lags. There is a value only
// while the sound leads the clock.
std::optional<double> VideoPlayer::PictureToSoundOffset() const
{
    AudioSource* source = _targetAudioSource.Get();
    if (!_audioMaster || !source || _shownIndex < 0 || !IsPlaying())
        return std::nullopt;
    return _shownTime - source->StreamPosition();
}

// Current position in the clip, not wrapped. It may switch the clock from sound to engine, so it
// is not const. The switch is one way until the next StartPlayback.
double VideoPlayer::ClockNow()
{
    if (_audioMaster)
    {
        AudioSource* source = _targetAudioSource.Get();
        if (source && !(_decoder && _decoder->AudioEnded() && source->StreamQueued() <= 0.0))
            return source->StreamPosition();
        // The sound is gone or over: the engine clock carries on from where it stood.
        _audioMaster = false;
        // _time still holds the last Update's position, so this call returns the same time again
        // and the clock never jumps: engine 50 and _time 12 give a start of 38.
        _startGameTime = World().Clock().Time() - _time;
    }
    return World().Clock().Time() - _startGameTime;
}

// Tops the stream up to AudioLeadSeconds ahead, or as far as the decoder has sound ready; the rest
// follows on a later Update.
void VideoPlayer::FeedAudio(double time)
{
    AudioSource* source = _targetAudioSource.Get();
    if (!source || !_decoder)
        return;
    const bool fixedStep = World().Mode() == Core::ClockMode::FixedStep;
    const double rate = _info.AudioSampleRate;
    // The bound keeps one call finite even if the lead is not reached: at most 131072 sample
    // frames, about 2.7 s at 48000 Hz.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        // Fixed step: ahead of engine time. Real time: ahead of what the device has played.
        const double ahead = fixedStep ? _audioQueued - time : source->StreamQueued();
        if (ahead >= AudioLeadSeconds)
            return;
        _audioScratch.clear();
        const std::size_t frames = _decoder->TakeAudio(_audioScratch, AudioChunkFrames);
        if (frames == 0)
            return;
        source->QueueStream(_audioScratch);
        // Total seconds queued since preparation, which the fixed-step lead is measured against.
        _audioQueued += static_cast<double>(frames) / rate;
    }
}

void VideoPlayer::Show(const VideoFrame& frame)
{
    if (frame.Index == _shownIndex && _texture->Version() > 0)
        return;
    // Counts the pictures jumped over: from 4 to 7 adds 2. With nothing shown before there is no
    // gap to count.
    if (_shownIndex >= 0 && frame.Index > _shownIndex + 1)
        _droppedFrames += frame.Index - _shownIndex - 1;
    _shownIndex = frame.Index;
    _shownTime = frame.Time;
    // Storage goes along with the planes because they point into the decoder's picture, which must
    // stay alive while it is shown.
    _texture->SetPixels(frame.Storage, frame.Planes, frame.Width, frame.Height, Core::PixelFormat::Yuv420p,
                        frame.Index);
    if (_targetMaterial && _targetMaterial->GetTexture(_targetTextureProperty) != _texture)
        _targetMaterial->SetTexture(_targetTextureProperty, _texture);
}

// One step of playback. The time is read once and used for sound, picture and events alike, so a
// wait for the decoder does not shift them against each other.
void VideoPlayer::Update()
{
    if (_status != VideoPlayerStatus::Playing || !_decoder)
        return;
    const bool fixedStep = World().Mode() == Core::ClockMode::FixedStep;
    double time = ClockNow();
    if (_audioStream)
        FeedAudio(time);

    VideoFrame frame;
    const auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(_stallTimeout * 1000.0f));
    // A fixed step takes the newest picture due and waits for it; in real time nothing waits, and
    // without _skipOnDrop late pictures are shown one by one.
    const FrameTake take = _decoder->TakeFrameAt(time, fixedStep || _skipOnDrop, fixedStep, wait, frame);
    if (take == FrameTake::Stalled)
    {
        OnError("The decoder of '" + _clip->Path() + "' stalled");
        return;
    }
    if (take == FrameTake::NewFrame)
        Show(frame);
    // Stored only after ClockNow and the take, as ClockNow needs the previous value when the sound
    // ends.
    _time = time;

    // Loop n is reported near n times the length: for a 10 s clip at 9.9999, then 19.9999. One
    // Update reports at most one. A handler may stop the player, which is why _decoder is tested
    // again below.
    if (_isLooping && _info.Length > 0.0 && _time >= (_loopsReported + 1) * _info.Length - EndEpsilon)
    {
        ++_loopsReported;
        LoopPointReached.Raise(*this);
    }
    // The last picture is on screen for its own frame time before the end is reached.
    if (_decoder && !_isLooping && _decoder->VideoEnded() &&
        _time + EndEpsilon >= _shownTime + 1.0 / std::max(1.0, _info.FrameRate))
        ReachEnd();
}

// Ends a clip that does not loop: a last picture due at 9.96 s at 25 frames per second gets here
// at about 10.0. The decoder is kept and the status is Prepared, and the event comes last so a
// handler sees that state.
void VideoPlayer::ReachEnd()
{
    // The picture stays on the last frame; the sound, if longer, is cut with it.
    _status = VideoPlayerStatus::Prepared;
    if (_audioStream)
        if (AudioSource* source = _targetAudioSource.Get())
            source->Stop();
    _audioMaster = false;
    LoopPointReached.Raise(*this);
}

void VideoPlayer::OnDestroy()
{
    // Both decoders join their workers when destroyed, so no callback runs after this;
    // notifications already posted are dropped by their generation.
    _handedOver.reset();
    ReleaseDecoder();
}

} // namespace Engine::Media
