/*
 * Gives each of this module's component classes the string name under which the component registry
 * knows it, in one function that runs against the caller's registry; every name here equals its
 * class name exactly.
 */
#include "interaction/InteractionComponents.h"

#include "interaction/Anchor.h"
#include "interaction/GazeableButtons.h"
#include "interaction/PlayerHandler.h"
#include "interaction/RingReticle.h"

namespace Interaction
{

void RegisterInteractionComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<PlayerHandler>("PlayerHandler");
    registry.Register<Anchor>("Anchor");
    registry.Register<GazeableUiButton>("GazeableUiButton");
    registry.Register<GazeTimerVisualizer>("GazeTimerVisualizer");
    registry.Register<Gazeable>("Gazeable");
    registry.Register<GazeableAnswersToggleGroup>("GazeableAnswersToggleGroup");
    registry.Register<RingReticle>("RingReticle");
}

} // namespace Interaction
