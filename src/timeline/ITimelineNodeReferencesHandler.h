#pragma once
// The scene-wide overlays every scene's timeline controller acts on. Each may be absent
// while the scene does not have it; callers check.
#include "game/ILifeCountHandler.h"
#include "services/OverlayInterfaces.h"

namespace Timeline
{

class VideoFadeHandler;
class VoiceOverHandler;

class ITimelineNodeReferencesHandler
{
public:
    virtual ~ITimelineNodeReferencesHandler() = default;
    virtual Timeline::VideoFadeHandler* VideoFadeHandler() const = 0;
    virtual Views::IFundsCanvasHandler* FundsCanvasHandler() const = 0;
    virtual GameManagers::ILifeCountHandler* LifeCountHandler() const = 0;
    virtual Views::IEmojisHandler* EmojisHandler() const = 0;
    virtual Timeline::VoiceOverHandler* VoiceOverHandler() const = 0;
    virtual Views::IInfoPanelHandler* InfoPanelHandler() const = 0;
    virtual Views::IFloorPlanViewHandler* FloorPlanViewHandler() const = 0;
    virtual Views::IHudView* HudView() const = 0;
};

} // namespace Timeline
