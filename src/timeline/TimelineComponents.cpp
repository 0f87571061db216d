/*
 * Fills the given component registry with the timeline library's types, the media ones first
 * through their own function, each under a string equal to its class name; a new component of the
 * library has to be added to one of the two lists.
 */
#include "timeline/TimelineComponents.h"

#include "timeline/TimelineManager.h"
#include "timeline/TimelineMediaComponents.h"
#include "timeline/TimelineNodeReferencesHandler.h"
#include "timeline/TimelinePlayerController.h"
#include "timeline/VideoPlayerTimelineSetup.h"

namespace Timeline
{

void RegisterTimelineComponents(Engine::Core::ComponentRegistry& registry)
{
    RegisterTimelineMediaComponents(registry);
    registry.Register<TimelineManager>("TimelineManager");
    registry.Register<TimelineScene>("TimelineScene");
    registry.Register<TimelinePlayerController>("TimelinePlayerController");
    registry.Register<TimelineNodeReferencesHandler>("TimelineNodeReferencesHandler");
    registry.Register<VideoPlayerTimelineSetup>("VideoPlayerTimelineSetup");
}

} // namespace Timeline
