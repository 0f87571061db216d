#pragma once
#include "engine/core/Registry.h"

namespace Engine::Media
{

// Registers "AudioSource" and "VideoPlayer".
void RegisterMediaComponents(Core::ComponentRegistry& registry);

} // namespace Engine::Media
