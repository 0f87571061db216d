/*
 * Drives one engine video player through a handle and passes its prepare-completed event on as a
 * plain event without arguments. Playback calls go through Required, which throws when the handle
 * is empty, while Stop and SetClip quietly do nothing. The subscription is tracked separately from
 * the current player, so it can be moved whenever the player is set or rebuilt.
 * CreateNewVideoPlayer swaps the engine component for a new one on the same object and carries
 * over its outputs.
 */
#include "timeline/TimelineVideoPlayer.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioSource.h"
#include "services/MediaAssetResolver.h"

namespace Timeline
{

using Engine::Core::Log;
using Engine::Media::VideoPlayer;

void TimelineVideoPlayer::Describe(Engine::Core::TypeSchema<TimelineVideoPlayer>& s)
{
    // Play has two overloads, so the cast picks the one without arguments; a bare member pointer
    // would be ambiguous.
    s.Field("_videoPlayer", &TimelineVideoPlayer::_videoPlayer)
        .Operation("Play", static_cast<void (TimelineVideoPlayer::*)()>(&TimelineVideoPlayer::Play))
        .Operation("Prepare", &TimelineVideoPlayer::Prepare)
        .Operation("Pause", &TimelineVideoPlayer::Pause)
        .Operation("Resume", &TimelineVideoPlayer::Resume)
        .Operation("Stop", &TimelineVideoPlayer::Stop)
        .Operation("CreateNewVideoPlayer", &TimelineVideoPlayer::CreateNewVideoPlayer);
}

VideoPlayer& TimelineVideoPlayer::Required() const
{
    VideoPlayer* player = _videoPlayer.Get();
    if (!player)
        throw Engine::Core::InvalidOperationException(
            "The timeline video player has no engine video player.");
    return *player;
}

void TimelineVideoPlayer::SetEngineVideoPlayer(VideoPlayer* player)
{
    // Detaches before the handle changes, so the previous player can no longer raise OnPrepared
    // here. A null player leaves the component empty and unsubscribed.
    Unsubscribe();
    _videoPlayer = player ? player->HandleTo(player) : Engine::Core::Handle<VideoPlayer>();
    Subscribe();
}

void TimelineVideoPlayer::Subscribe()
{
    VideoPlayer* player = _videoPlayer.Get();
    // Makes repeated calls harmless: when SetEngineVideoPlayer has already subscribed, Awake finds
    // equal handles and adds no second handler, which would raise OnPrepared twice.
    if (!player || _subscribedTo == _videoPlayer)
        return;
    _subscribedTo = _videoPlayer;
    // The engine player's own argument is not passed on.
    _subscription = player->PrepareCompleted.Subscribe(
        [this](VideoPlayer&)
        {
            if (_onPrepared.HasSubscribers())
                _onPrepared.Raise();
        });
}

void TimelineVideoPlayer::Unsubscribe()
{
    // Goes through the player that was subscribed to, not the current one. If that player is
    // already gone, only the bookkeeping is cleared.
    if (VideoPlayer* player = _subscribedTo.Get())
        player->PrepareCompleted.Unsubscribe(_subscription);
    _subscribedTo = {};
    _subscription = 0;
}

void TimelineVideoPlayer::Awake()
{
    Subscribe();
}

void TimelineVideoPlayer::OnDestroy()
{
    // The handler captures this, so it must not outlive the component.
    Unsubscribe();
}

bool TimelineVideoPlayer::IsPlaying() const
{
    return Required().IsPlaying();
}

void TimelineVideoPlayer::Play(const std::shared_ptr<Engine::Media::VideoClip>& clip)
{
    VideoPlayer& player = Required();
    player.SetClip(clip);
    player.Play();
}

void TimelineVideoPlayer::Play()
{
    Log::Info("play video");
    Required().Play();
}

void TimelineVideoPlayer::SetVideoClip(const std::shared_ptr<Engine::Media::VideoClip>& clip)
{
    Required().SetClip(clip);
}

void TimelineVideoPlayer::Prepare()
{
    Log::Info("Preparing video");
    Required().Prepare();
}

void TimelineVideoPlayer::Pause()
{
    Required().Pause();
}

void TimelineVideoPlayer::Resume()
{
    Required().Play();
}

void TimelineVideoPlayer::Stop()
{
    // Does not use Required, so stopping without an engine player is no error.
    if (VideoPlayer* player = _videoPlayer.Get())
        player->Stop();
}

void TimelineVideoPlayer::SetClip(const std::shared_ptr<Engine::Media::VideoClip>& clip)
{
    if (VideoPlayer* player = _videoPlayer.Get())
        player->SetClip(clip);
}

void TimelineVideoPlayer::CreateNewVideoPlayer()
{
    Log::Info("Destroying video player");
    VideoPlayer& old = Required();
    Unsubscribe();
    old.Stop();
    // Everything the new player needs is read before the old one is destroyed, including the
    // owning object. The clip is not carried over, so one has to be set before the new player can
    // show anything.
    Engine::Media::AudioSource* audioTarget = old.GetTargetAudioSource(0);
    std::shared_ptr<Engine::Core::Material> materialTarget = old.TargetMaterial();
    std::string textureProperty = old.TargetTextureProperty();
    Engine::Core::GameObject& object = old.Object();
    Engine::Core::Scene::Destroy(old);
    // What the old player held (its clip, its decoder's frames) goes back now, not with the
    // next scene's release.
    if (auto* collector = World().FindService<IGarbageCollector>())
    {
        collector->CollectGarbage();
        collector->UnloadUnusedAssets();
    }

    VideoPlayer& fresh = object.AddComponent<VideoPlayer>();
    fresh.SetPlayOnAwake(false);
    fresh.SetSkipOnDrop(true);
    fresh.SetAudioOutputMode(Engine::Media::VideoAudioOutputMode::AudioSource);
    fresh.SetTargetAudioSource(0, audioTarget);
    fresh.SetTargetTextureProperty(std::move(textureProperty));
    fresh.SetTargetMaterial(std::move(materialTarget));
    _videoPlayer = fresh.HandleTo(&fresh);
    // Must follow the handle assignment, because Subscribe attaches to whatever _videoPlayer
    // refers to.
    Subscribe();
}

} // namespace Timeline
