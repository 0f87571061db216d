/*
 * Keeps handles to the overlays that timeline cues act on and offers them through one interface.
 * The handles are filled either by the registered fields or by the setters, and the getters
 * resolve them anew on each call, so a replaced overlay is seen at the next read.
 */
#pragma once
// The scene's one set of overlay references, authored in the scene and handed to each
// scene's timeline controller. An authored reference to a component that does not offer
// the overlay's interface reads as absent.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "timeline/ITimelineNodeReferencesHandler.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"

namespace Timeline
{

class TimelineNodeReferencesHandler : public Engine::Core::Component, public ITimelineNodeReferencesHandler
{
public:
    using ComponentRef = Engine::Core::Handle<Engine::Core::Component>;

    // Registers the private handle fields by name; a new overlay needs its entry there as well as
    // a getter and a setter here.
    static void Describe(Engine::Core::TypeSchema<TimelineNodeReferencesHandler>& s);

    Timeline::VideoFadeHandler* VideoFadeHandler() const override { return _videoFadeHandler.Get(); }
    Views::IFundsCanvasHandler* FundsCanvasHandler() const override;
    GameManagers::ILifeCountHandler* LifeCountHandler() const override;
    Views::IEmojisHandler* EmojisHandler() const override;
    Timeline::VoiceOverHandler* VoiceOverHandler() const override { return _voiceOverHandler.Get(); }
    Views::IInfoPanelHandler* InfoPanelHandler() const override;
    Views::IFloorPlanViewHandler* FloorPlanViewHandler() const override;
    Views::IHudView* HudView() const override;

    // Scene set-up from code; the scene loader fills the fields instead.
    void SetVideoFadeHandler(Timeline::VideoFadeHandler* handler);
    void SetVoiceOverHandler(Timeline::VoiceOverHandler* handler);
    // Accepts any component without checking its interface. A wrong one is stored all the same and
    // shows up only when the getter's cast returns null.
    void SetFundsCanvasHandler(Engine::Core::Component* component) { _fundsCanvasHandler = Ref(component); }
    void SetLifeCountHandler(Engine::Core::Component* component) { _lifeCountHandler = Ref(component); }
    void SetEmojisHandler(Engine::Core::Component* component) { _emojisHandler = Ref(component); }
    void SetInfoPanelHandler(Engine::Core::Component* component) { _infoPanelHandler = Ref(component); }
    void SetFloorPlanViewHandler(Engine::Core::Component* component)
    {
        _floorPlanViewHandler = Ref(component);
    }
    void SetHudView(Engine::Core::Component* component) { _hudView = Ref(component); }

private:
    // Turns a component pointer into a handle; null gives an empty handle, so the setters can also
    // be used to clear a reference.
    static ComponentRef Ref(Engine::Core::Component* component)
    {
        return component ? component->SelfHandle() : ComponentRef();
    }

    // These two are typed, so their getters need no cast. The ComponentRef fields hold the base
    // type and depend on the casts in the getters.
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    ComponentRef _fundsCanvasHandler;
    ComponentRef _lifeCountHandler;
    ComponentRef _emojisHandler;
    Engine::Core::Handle<Timeline::VoiceOverHandler> _voiceOverHandler;
    ComponentRef _infoPanelHandler;
    ComponentRef _floorPlanViewHandler;
    ComponentRef _hudView;
};

} // namespace Timeline
