/*
 * Enters the overlay component types in the registry, each under a string equal to its class name.
 * The calls are unconditional.
 */
#include "views/overlays/OverlayComponents.h"

#include "views/overlays/CaptionView.h"
#include "views/overlays/EmojisHandler.h"
#include "views/overlays/FloorPlanViewHandler.h"
#include "views/overlays/HUDView.h"
#include "views/overlays/InfoPanelHandler.h"
#include "views/overlays/OffViewArrow.h"
#include "views/overlays/PlayerCanvasHandler.h"
#include "views/overlays/ResetCameraView.h"
#include "views/overlays/TrackingHUD.h"

namespace Views
{

void RegisterOverlayComponents(Engine::Core::ComponentRegistry& registry)
{
    // The string is written separately from the C++ type, so renaming a class does not change its
    // registered name. A new overlay component needs its include above and its own line here.
    registry.Register<HUDView>("HUDView");
    registry.Register<TrackingHUD>("TrackingHUD");
    registry.Register<EmojisHandler>("EmojisHandler");
    registry.Register<InfoPanelHandler>("InfoPanelHandler");
    registry.Register<FloorPlanViewHandler>("FloorPlanViewHandler");
    registry.Register<PlayerCanvasHandler>("PlayerCanvasHandler");
    registry.Register<ResetCameraView>("ResetCameraView");
    registry.Register<OffViewArrow>("OffViewArrow");
    registry.Register<CaptionView>("CaptionView");
}

} // namespace Views
