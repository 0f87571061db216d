#pragma once
// The scene's one video player for the story's filmed scenes, as the processors, the content
// loader and the playthrough driver use it. It wraps the engine's video player.
#include "engine/core/Event.h"

#include <memory>

namespace Engine::Media
{
class VideoPlayer;
class VideoClip;
} // namespace Engine::Media

namespace Timeline
{

class IVideoPlayer
{
public:
    virtual ~IVideoPlayer() = default;

    // The engine video player currently wrapped.
    virtual Engine::Media::VideoPlayer* EngineVideoPlayer() const = 0;
    // Part of the contract; the scene's player never raises it.
    virtual Engine::Core::Event<>& OnPlay() = 0;
    virtual bool IsPlaying() const = 0;
    // Raised each time the engine player reports that preparation completed.
    virtual Engine::Core::Event<>& OnPrepared() = 0;
    virtual void Play(const std::shared_ptr<Engine::Media::VideoClip>& clip) = 0;
    virtual void Play() = 0;
    virtual void SetVideoClip(const std::shared_ptr<Engine::Media::VideoClip>& clip) = 0;
    virtual void Prepare() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void CreateNewVideoPlayer() = 0;
};

} // namespace Timeline
