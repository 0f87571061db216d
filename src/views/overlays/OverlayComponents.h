#pragma once
#include "engine/core/Registry.h"

namespace Views
{

// Registers "HUDView" and "TrackingHUD" with their authored fields and operations.
void RegisterOverlayComponents(Engine::Core::ComponentRegistry& registry);

} // namespace Views
