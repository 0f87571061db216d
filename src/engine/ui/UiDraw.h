#pragma once
// What the renderer needs to draw the UI, as plain data: for each canvas, its visible
// graphics in hierarchy order (depth first, parents before children, siblings in order),
// with world-space corners and the colour to draw with. Items whose effective alpha is 0,
// disabled graphics and inactive objects are left out.
//
// For a screen-overlay canvas the "world" corners are screen pixels (origin bottom-left,
// +y up, z = 0); the renderer draws those with an orthographic projection on top.
#include "engine/core/Color.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

#include <glm/glm.hpp>

#include <array>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Ui
{

class Image;
class Text;

struct DrawItem
{
    Graphic* Source = nullptr; // an Image or a Text
    Ui::Canvas* Canvas = nullptr;
    int Order = 0;                      // position in the canvas's draw order
    std::array<glm::vec3, 4> Corners{}; // bottom-left, top-left, top-right, bottom-right
    glm::mat4 LocalToWorld{1.0f};       // the rect's local plane (UiVertex positions) to world
    Core::Color Color;                  // DrawColor() of the graphic

    Image* AsImage() const;
    Text* AsText() const;
};

// The canvas's visible graphics in draw order.
std::vector<DrawItem> CollectDrawItems(Canvas& canvas);
// Every root canvas of the world in Canvas::FindRootCanvases order, concatenated.
std::vector<DrawItem> CollectDrawItems(Core::World& world);

} // namespace Engine::Ui
