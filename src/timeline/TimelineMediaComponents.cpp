/*
 * Enters the four media component types in the given registry, each under its class name;
 * RegisterTimelineComponents calls this before adding the types of its own.
 */
#include "timeline/TimelineMediaComponents.h"

#include "timeline/AudioPlayer.h"
#include "timeline/TimelineVideoPlayer.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"

namespace Timeline
{

void RegisterTimelineMediaComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<TimelineVideoPlayer>("TimelineVideoPlayer");
    registry.Register<VideoFadeHandler>("VideoFadeHandler");
    registry.Register<AudioPlayer>("AudioPlayer");
    registry.Register<VoiceOverHandler>("VoiceOverHandler");
}

} // namespace Timeline
