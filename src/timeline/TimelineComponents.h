#pragma once
#include "engine/core/Registry.h"

namespace Timeline
{

// Registers every scene component of the timeline library: the media ones
// (RegisterTimelineMediaComponents) and "TimelineManager", "TimelineScene",
// "TimelinePlayerController", "TimelineNodeReferencesHandler", "VideoPlayerTimelineSetup".
void RegisterTimelineComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Timeline
