#pragma once
#include "engine/core/Registry.h"
#include "story/state_machine/NodeProcessorFactory.h"

namespace Views
{

// Registers "DecisionsHandler", "QuestionUIView", "TimerUIView" and "DecisionView" with
// their authored fields and operations.
void RegisterDecisionComponents(Engine::Core::ComponentRegistry& registry);

// Adds the builder of the decision node processor: it is made from the settings'
// DecisionsHandler (required; without it the factory has no decision processor and the
// error says why) and AddressablesManager (an IAddressableLoader; without it the previous
// scene's video is not released at an answer).
void RegisterDecisionNodeProcessor(StateMachine::NodeProcessorBuilders& builders);

} // namespace Views
