/*
 * Fills and reads the set of overlay handles. The fade and voice-over handlers are stored with
 * their own type, while the other six overlays sit in generic component handles and are cast to
 * their interface at each read. A getter may therefore return null, and its caller has to check.
 */
#include "timeline/TimelineNodeReferencesHandler.h"

namespace Timeline
{

void TimelineNodeReferencesHandler::Describe(Engine::Core::TypeSchema<TimelineNodeReferencesHandler>& s)
{
    // The strings are the names under which the fields are registered, so they must stay in step
    // with any data that refers to them.
    s.Field("_videoFadeHandler", &TimelineNodeReferencesHandler::_videoFadeHandler)
        .Field("_fundsCanvasHandler", &TimelineNodeReferencesHandler::_fundsCanvasHandler)
        .Field("_lifeCountHandler", &TimelineNodeReferencesHandler::_lifeCountHandler)
        .Field("_emojisHandler", &TimelineNodeReferencesHandler::_emojisHandler)
        .Field("_voiceOverHandler", &TimelineNodeReferencesHandler::_voiceOverHandler)
        .Field("_infoPanelHandler", &TimelineNodeReferencesHandler::_infoPanelHandler)
        .Field("_floorPlanViewHandler", &TimelineNodeReferencesHandler::_floorPlanViewHandler)
        .Field("_hudView", &TimelineNodeReferencesHandler::_hudView);
}

void TimelineNodeReferencesHandler::SetVideoFadeHandler(Timeline::VideoFadeHandler* handler)
{
    // HandleTo is called on the handler itself, so null is tested first; passing null empties the
    // reference.
    _videoFadeHandler =
        handler ? handler->HandleTo(handler) : Engine::Core::Handle<Timeline::VideoFadeHandler>();
}

void TimelineNodeReferencesHandler::SetVoiceOverHandler(Timeline::VoiceOverHandler* handler)
{
    _voiceOverHandler =
        handler ? handler->HandleTo(handler) : Engine::Core::Handle<Timeline::VoiceOverHandler>();
}

Views::IFundsCanvasHandler* TimelineNodeReferencesHandler::FundsCanvasHandler() const
{
    // The cast runs on each call and gives null both for an empty handle and for a component
    // without this interface. The five getters below work the same way.
    return dynamic_cast<Views::IFundsCanvasHandler*>(_fundsCanvasHandler.Get());
}

GameManagers::ILifeCountHandler* TimelineNodeReferencesHandler::LifeCountHandler() const
{
    return dynamic_cast<GameManagers::ILifeCountHandler*>(_lifeCountHandler.Get());
}

Views::IEmojisHandler* TimelineNodeReferencesHandler::EmojisHandler() const
{
    return dynamic_cast<Views::IEmojisHandler*>(_emojisHandler.Get());
}

Views::IInfoPanelHandler* TimelineNodeReferencesHandler::InfoPanelHandler() const
{
    return dynamic_cast<Views::IInfoPanelHandler*>(_infoPanelHandler.Get());
}

Views::IFloorPlanViewHandler* TimelineNodeReferencesHandler::FloorPlanViewHandler() const
{
    return dynamic_cast<Views::IFloorPlanViewHandler*>(_floorPlanViewHandler.Get());
}

Views::IHudView* TimelineNodeReferencesHandler::HudView() const
{
    return dynamic_cast<Views::IHudView*>(_hudView.Get());
}

} // namespace Timeline
