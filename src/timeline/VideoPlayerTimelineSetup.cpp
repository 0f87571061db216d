/*
 * Connects a timeline director's clip-start event to a video player. The parameterless
 * InitVideoPlayer resolves the authored fields and passes them to the five-argument overload,
 * which checks them against the director's asset before it replaces the current binding. From then
 * on OnClipStarted works from the bound members alone, so changing an authored field has no effect
 * until InitVideoPlayer runs again. At most one binding exists at a time, and Unbind ends it on
 * rebinding and on destruction.
 */
#include "timeline/VideoPlayerTimelineSetup.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "services/MediaAssetResolver.h"

namespace Timeline
{

using Engine::Core::Log;
using Engine::Timeline::TimelineDirector;

void VideoPlayerTimelineSetup::Describe(Engine::Core::TypeSchema<VideoPlayerTimelineSetup>& s)
{
    // InitVideoPlayer is overloaded, so the cast is needed to select the parameterless one as the
    // operation.
    s.Field("_director", &VideoPlayerTimelineSetup::_director)
        .Field("_videoPlayer", &VideoPlayerTimelineSetup::_videoPlayer)
        .Field("_trackAssetName", &VideoPlayerTimelineSetup::_trackAssetName)
        .Field("_videoScriptPlayableName", &VideoPlayerTimelineSetup::_videoScriptPlayableName)
        .Operation("InitVideoPlayer", static_cast<void (VideoPlayerTimelineSetup::*)()>(
                                          &VideoPlayerTimelineSetup::InitVideoPlayer));
}

void VideoPlayerTimelineSetup::InitVideoPlayer(TimelineDirector* director,
                                               Engine::Media::VideoPlayer* videoPlayer,
                                               std::shared_ptr<Engine::Media::VideoClip> clip,
                                               const std::string& trackAssetName,
                                               const std::string& videoScriptName)
{
    if (!director || !director->Asset())
        return;
    const auto& asset = *director->Asset();
    // A missing track counts as an empty one: both have no clips.
    if (trackAssetName != VideoTrackName || !asset.Video)
    {
        Log::Error(trackAssetName + " was now found!");
        return;
    }
    // A different clip reference ends the call without a log. Like the returns above, this one
    // comes before Unbind, so an earlier binding stays in force.
    if (asset.Video->Clip.Reference != videoScriptName)
        return;
    // Must come before the members are overwritten: _boundDirector and _subscription are the only
    // record of the old subscription.
    Unbind();
    _boundDirector = director->HandleTo(director);
    _boundPlayer =
        videoPlayer ? videoPlayer->HandleTo(videoPlayer) : Engine::Core::Handle<Engine::Media::VideoPlayer>();
    _boundClip = std::move(clip);
    // The callback holds a plain `this`, so the subscription has to end before the component does;
    // OnDestroy sees to that.
    _subscription = director->VideoClipStarted.Subscribe(
        [this](TimelineDirector&, const Engine::Timeline::VideoTrack&) { OnClipStarted(); });
}

void VideoPlayerTimelineSetup::InitVideoPlayer()
{
    TimelineDirector* director = _director.Get();
    std::shared_ptr<Engine::Media::VideoClip> clip;
    if (director && director->Asset() && director->Asset()->Video)
    {
        const Engine::Core::AssetRef& reference = director->Asset()->Video->Clip;
        auto* resolver = World().FindService<IMediaAssetResolver>();
        clip = resolver ? resolver->FindVideoClip(reference) : nullptr;
        // A null clip is still passed on and bound; OnClipStarted then returns at its own check.
        if (!clip)
            Log::Error("VideoPlayerTimelineSetup on " + Object().Path() + ": the clip " +
                       reference.Reference + " is not loaded; the track plays nothing");
    }
    InitVideoPlayer(director, _videoPlayer.Get(), std::move(clip), _trackAssetName, _videoScriptPlayableName);
}

void VideoPlayerTimelineSetup::OnClipStarted()
{
    Engine::Media::VideoPlayer* player = _boundPlayer.Get();
    if (!player || !_boundClip)
        return;
    if (player->Clip() != _boundClip)
        player->SetClip(_boundClip);
    player->Play();
}

void VideoPlayerTimelineSetup::Unbind()
{
    // The handle gives null once the director is gone, and then only the members are reset. A
    // second call finds no director and changes nothing.
    if (TimelineDirector* director = _boundDirector.Get())
        director->VideoClipStarted.Unsubscribe(_subscription);
    _boundDirector = {};
    _boundPlayer = {};
    _boundClip = nullptr;
    _subscription = 0;
}

void VideoPlayerTimelineSetup::OnDestroy()
{
    Unbind();
}

} // namespace Timeline
