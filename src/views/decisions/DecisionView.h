#pragma once
// Marks the decision panel's root object in the scene; it has no behaviour of its own.
#include "engine/core/Object.h"

namespace Views
{

class DecisionView : public Engine::Core::Component
{
};

} // namespace Views
