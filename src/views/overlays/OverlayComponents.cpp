#include "views/overlays/OverlayComponents.h"

#include "views/overlays/HUDView.h"
#include "views/overlays/TrackingHUD.h"

namespace Views
{

void RegisterOverlayComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<HUDView>("HUDView");
    registry.Register<TrackingHUD>("TrackingHUD");
}

} // namespace Views
