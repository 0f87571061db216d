#pragma once
#include "engine/core/Registry.h"

namespace Timeline
{

// Registers "TimelineVideoPlayer", "VideoFadeHandler", "AudioPlayer" and "VoiceOverHandler".
void RegisterTimelineMediaComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Timeline
