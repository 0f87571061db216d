#pragma once
#include "engine/core/Registry.h"

namespace Views
{

// Registers the HUD, its tracking, the emoji, info-panel and floor-plan overlays, the player
// canvas, the view reset, the off-view arrow and the captions with their authored fields and operations.
void RegisterOverlayComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Views
