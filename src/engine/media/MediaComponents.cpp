/*
 * Makes the audio source and video player components known to the registry, each under its class
 * name.
 */
#include "engine/media/MediaComponents.h"

#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"

namespace Engine::Media
{

void RegisterMediaComponents(Core::ComponentRegistry& registry)
{
    registry.Register<AudioSource>("AudioSource");
    registry.Register<VideoPlayer>("VideoPlayer");
}

} // namespace Engine::Media
