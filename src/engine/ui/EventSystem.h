#pragma once
// Pointer input for UI widgets: each frame it finds the topmost graphic under the pointer
// (UiRaycast), takes the selectable on it or above it, highlights it (mouse only; touch has
// no hover), presses it when the primary button goes down on it, drags sliders, and clicks
// it when the button comes up over the same selectable. A graphic that is hit but belongs
// to no selectable blocks what is behind it.
//
// It reads the world's InputState service and, for world-space canvases, the world's
// IScreenRays service (the camera: a ray through a pixel). Without IScreenRays only
// overlay canvases get pointer input. Overlay canvases are fitted to IScreenRays' screen
// size each frame.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/Ray.h"
#include "engine/ui/Selectable.h"

#include <glm/glm.hpp>

namespace Engine::Ui
{

// Implemented by whoever owns the camera and the window.
class IScreenRays
{
public:
    virtual ~IScreenRays() = default;
    // The window's size in pixels.
    virtual glm::vec2 ScreenSize() const = 0;
    // The world ray through a pixel (window pixels, +y down); false when there is none.
    virtual bool ScreenPointToRay(glm::vec2 pixel, Physics::Ray& ray) const = 0;
    // The pixel a world point is seen at (window pixels, +y down); false when it is behind the
    // view or the screen cannot say.
    virtual bool WorldToScreenPoint(const glm::vec3& /*point*/, glm::vec2& /*pixel*/) const { return false; }
};

// The selectable a primary press at this pixel (window pixels, +y down) goes to on a
// screen-overlay canvas: the one on or above the topmost overlay graphic there. Such a press
// belongs to the screen's UI (the menu's corner button, a screen button), so whoever turns
// presses into clicks in the world leaves it alone.
Selectable* ScreenSelectableAt(Core::World& world, glm::vec2 pointerPixels);

class EventSystem : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<EventSystem>& s)
    {
        s.Field("maxRayDistance", &EventSystem::_maxRayDistance);
    }

    Selectable* Hovered() const { return _hovered.Get(); }
    Selectable* PressedSelectable() const { return _pressed.Get(); }

    // One pass of pointer handling; Update calls it.
    void Process();

    void Update() override { Process(); }
    void OnDisable() override;

private:
    void SetHovered(Selectable* selectable);

    float _maxRayDistance = 1000.0f;
    Core::Handle<Selectable> _hovered;
    Core::Handle<Selectable> _pressed;
    Core::Handle<Graphic> _pressedGraphic;
};

} // namespace Engine::Ui
