#pragma once
#include "engine/core/Registry.h"

namespace Engine::Physics
{

// Registers BoxCollider ("BoxCollider": "size", "center").
void RegisterPhysicsComponents(Core::ComponentRegistry& registry);

} // namespace Engine::Physics
