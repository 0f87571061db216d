#pragma once
#include "engine/core/Registry.h"

namespace Views
{

// Registers "LifeCountHandler", "GameOverHandler" and "FundsCanvasHandler".
void RegisterScreenComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Views
