#pragma once
#include "engine/core/Registry.h"

namespace Interaction
{

// Registers "PlayerHandler", "GazeableUiButton", "GazeTimerVisualizer", "Gazeable" and
// "GazeableAnswersToggleGroup" with their authored fields and operations.
void RegisterInteractionComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Interaction
