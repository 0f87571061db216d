#pragma once
// Which graphics a pointer ray meets: graphics that are raycast targets, drawn (as in
// CollectDrawItems, except that transparent ones still count) and under canvas groups
// that block raycasts. Within a canvas the graphic drawn last is on top; across
// world-space canvases the nearer hit is on top; overlay canvases are above world ones.
#include "engine/physics/Ray.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

#include <glm/glm.hpp>

#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Ui
{

struct GraphicHit
{
    Graphic* Target = nullptr;
    Ui::Canvas* Canvas = nullptr;
    int Order = 0;         // draw order within the canvas
    float Distance = 0.0f; // along the ray (0 for overlay canvases)
    glm::vec3 WorldPoint{0.0f};
    glm::vec2 LocalPoint{0.0f}; // in the graphic's rect plane
};

// A world-space canvas against a ray (direction need not be unit), topmost first.
std::vector<GraphicHit> RaycastCanvas(Canvas& canvas, const Physics::Ray& ray, float maxDistance);
// A screen-overlay canvas at a screen point (pixels, origin bottom-left, +y up).
std::vector<GraphicHit> RaycastCanvas(Canvas& canvas, glm::vec2 screenPoint);

// Every root canvas: overlays at the screen point (window pixels, +y down as the input
// reports them, converted with the overlay's screen height), world canvases along the
// ray when one is given. Topmost first.
std::vector<GraphicHit> RaycastAll(Core::World& world, glm::vec2 pointerPixels, const Physics::Ray* worldRay,
                                   float maxDistance);

} // namespace Engine::Ui
