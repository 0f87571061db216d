#pragma once
// The interlude screens' scene components and node processors (cut and photo nodes).
#include "engine/core/Registry.h"
#include "story/state_machine/NodeProcessorFactory.h"

namespace Views
{

void RegisterInterludeComponents(Engine::Core::ComponentRegistry& registry);
void RegisterInterludeNodeProcessors(StateMachine::NodeProcessorBuilders& builders);

} // namespace Views
