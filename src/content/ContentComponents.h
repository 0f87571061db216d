#pragma once
// What the content library adds to the engine and the story: its component types, and the
// processor of memory-release nodes for the processor factory.
#include "engine/core/Registry.h"
#include "story/state_machine/NodeProcessorFactory.h"

namespace Nardel::Addressables
{

// AddressableAsyncLoader.
void RegisterContentComponents(Engine::Core::ComponentRegistry& registry);

// The memory-release processor: built with the factory's game manager, the scene's video
// player (settings.VideoPlayer) and the world the scene references live in (whose asset
// system does the unloading).
void RegisterContentNodeProcessors(StateMachine::NodeProcessorBuilders& builders);

} // namespace Nardel::Addressables
