#pragma once
// Scene set-up utility: binds a clip and a video player into a timeline's video-script
// track, so that the player plays that clip when the director reaches the track's clip.
//
// An engine timeline has at most one video-script track, named "video" (its key in the
// timeline file); its one clip's display name is the clip's content reference.
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/timeline/TimelineDirector.h"

#include <memory>
#include <string>

namespace Timeline
{

class VideoPlayerTimelineSetup : public Engine::Core::Component
{
public:
    static constexpr const char* VideoTrackName = "video";

    static void Describe(Engine::Core::TypeSchema<VideoPlayerTimelineSetup>& s);

    void InitVideoPlayer(Engine::Timeline::TimelineDirector* director,
                         Engine::Media::VideoPlayer* videoPlayer,
                         std::shared_ptr<Engine::Media::VideoClip> clip, const std::string& trackAssetName,
                         const std::string& videoScriptName);
    // With the authored fields; the clip is the track's own, through the media asset resolver.
    void InitVideoPlayer();

    // What is bound now, for inspection.
    Engine::Media::VideoPlayer* BoundPlayer() const { return _boundPlayer.Get(); }
    const std::shared_ptr<Engine::Media::VideoClip>& BoundClip() const { return _boundClip; }

    void OnDestroy() override;

private:
    void Unbind();
    void OnClipStarted();

    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _director;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    std::string _trackAssetName = VideoTrackName;
    std::string _videoScriptPlayableName;

    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _boundDirector;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _boundPlayer;
    std::shared_ptr<Engine::Media::VideoClip> _boundClip;
    Engine::Core::SubscriptionId _subscription = 0;
};

} // namespace Timeline
