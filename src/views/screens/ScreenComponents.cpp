/*
 * Registers the lives display, the ending overlay, the savings display and the story map with the
 * given registry, each under a string equal to its class name.
 */
#include "views/screens/ScreenComponents.h"

#include "views/screens/FundsCanvasHandler.h"
#include "views/screens/GameOverHandler.h"
#include "views/screens/LifeCountHandler.h"
#include "views/screens/StoryMapView.h"

namespace Views
{

void RegisterScreenComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<LifeCountHandler>("LifeCountHandler");
    registry.Register<GameOverHandler>("GameOverHandler");
    registry.Register<FundsCanvasHandler>("FundsCanvasHandler");
    registry.Register<StoryMapView>("StoryMapView");
}

} // namespace Views
