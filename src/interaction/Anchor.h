#pragma once
// Does nothing: it gives an otherwise empty object something a reference can point at (the
// ray origin of the player rig, a transform an action moves).
#include "engine/core/Object.h"

namespace Interaction
{

class Anchor : public Engine::Core::Component
{
};

} // namespace Interaction
