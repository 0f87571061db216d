#pragma once
// World-space 2D elements (UI images and texts on canvases) as the renderer draws them.
// Whoever owns the widgets (the UI library) fills a list each frame through an
// IOverlaySource; the renderer sorts canvases far to near and draws the elements of one
// canvas in the order given (hierarchy order: later on top).
#include "engine/core/Color.h"
#include "engine/core/Material.h"
#include "engine/render/TextLayout.h"

#include <glm/glm.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Render
{

enum class FillMethod
{
    None,
    Horizontal, // origin 0 left, 1 right
    Vertical,   // origin 0 bottom, 1 top
    Radial360,  // origin 0 bottom, 1 right, 2 top, 3 left
};

// A rectangle in an element's local plane: x right, y up, canvas units.
struct Rect2
{
    float XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    float Width() const { return XMax - XMin; }
    float Height() const { return YMax - YMin; }
};

struct OverlayImage
{
    glm::mat4 LocalToWorld{1.0f}; // the element's plane into the world
    Rect2 Rect;
    Core::Color Color = Core::Color::White();
    std::shared_ptr<Core::Texture> Sprite; // none: a plain colour
    Rect2 SpriteUv{0, 0, 1, 1};            // uv of the sprite's top-left (Min) and bottom-right (Max)
    FillMethod Fill = FillMethod::None;
    float FillAmount = 1.0f;
    int FillOrigin = 0;
    bool Clockwise = true;
};

struct OverlayText
{
    glm::mat4 LocalToWorld{1.0f};
    Rect2 Rect;
    std::string Text;
    TextStyle Style;
    Core::Color Color = Core::Color::White();
    std::shared_ptr<Render::Font> TextFont; // none: the default font
};

struct OverlayElement
{
    enum class Kind
    {
        Image,
        Text,
    };
    Kind Type = Kind::Image;
    OverlayImage Image;
    OverlayText Text;
};

struct OverlayCanvas
{
    glm::vec3 Position{0.0f}; // for the far-to-near order
    std::vector<OverlayElement> Elements;
    // A screen overlay: element planes are window pixels (origin bottom-left, +y up), drawn
    // on top of the finished frame in sorting order.
    bool Screen = false;
    int SortingOrder = 0;
};

struct DrawList
{
    std::vector<OverlayCanvas> Canvases;
    OverlayCanvas& AddCanvas(const glm::vec3& position)
    {
        Canvases.push_back({position, {}, false, 0});
        return Canvases.back();
    }
};

class IOverlaySource
{
public:
    virtual ~IOverlaySource() = default;
    virtual void Collect(const Core::World& world, DrawList& list) = 0;
};

} // namespace Engine::Render
