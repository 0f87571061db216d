#pragma once
// The scene's video player for the filmed scenes: wraps the engine video player, writes its
// fixed log lines and turns the engine's "prepare completed" into OnPrepared.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/VideoPlayer.h"
#include "services/IVideoPlayer.h"

namespace Timeline
{

class TimelineVideoPlayer : public Engine::Core::Component, public IVideoPlayer
{
public:
    static void Describe(Engine::Core::TypeSchema<TimelineVideoPlayer>& s);

    Engine::Media::VideoPlayer* EngineVideoPlayer() const override { return _videoPlayer.Get(); }
    Engine::Core::Event<>& OnPlay() override { return _onPlay; }
    bool IsPlaying() const override;
    Engine::Core::Event<>& OnPrepared() override { return _onPrepared; }
    void Play(const std::shared_ptr<Engine::Media::VideoClip>& clip) override;
    void Play() override;
    void SetVideoClip(const std::shared_ptr<Engine::Media::VideoClip>& clip) override;
    void Prepare() override;
    void Pause() override;
    void Resume() override;
    void CreateNewVideoPlayer() override;

    // For the content loader: both do nothing without an engine player.
    void Stop();
    void SetClip(const std::shared_ptr<Engine::Media::VideoClip>& clip);

    // Scene set-up from code (the scene loader fills the field instead).
    void SetEngineVideoPlayer(Engine::Media::VideoPlayer* player);

    void Awake() override;
    void OnDestroy() override;

private:
    Engine::Media::VideoPlayer& Required() const;
    void Subscribe();
    void Unsubscribe();

    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    Engine::Core::Event<> _onPlay;
    Engine::Core::Event<> _onPrepared;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _subscribedTo;
    Engine::Core::SubscriptionId _subscription = 0;
};

} // namespace Timeline
