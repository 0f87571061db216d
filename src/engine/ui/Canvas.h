#pragma once
// The root of a UI tree. A world-space canvas is placed in 3D by its object's Transform:
// canvas units are the Transform's local units, so a 1000-unit-wide panel that should be
// 1 m wide gets a scale of 0.001 (and a collider on a button, sized in canvas units, scales
// with it). A screen-overlay canvas covers the window: its units are screen pixels (divided
// by the scale factor), origin at the bottom-left, +y up, and it is drawn on top of
// everything in sorting order.
//
// pixelsPerUnit is the raster density: texture pixels per canvas unit for glyphs and for
// an image's native size (a canvas seen from close up wants crisper text).
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/FieldTypes.h"

#include <glm/glm.hpp>

#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Ui
{

class RectTransform;

enum class RenderMode
{
    WorldSpace = 0,
    ScreenOverlay = 1,
};

class Canvas : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<Canvas>& s)
    {
        s.Field("renderMode", &Canvas::_renderMode)
            .Field("pixelsPerUnit", &Canvas::_pixelsPerUnit)
            .Field("sortingOrder", &Canvas::_sortingOrder)
            .Field("referenceResolution", &Canvas::_referenceResolution)
            .Field("matchWidthOrHeight", &Canvas::_matchWidthOrHeight);
    }

    Ui::RenderMode RenderMode() const { return _renderMode; }
    void SetRenderMode(Ui::RenderMode mode) { _renderMode = mode; }
    float PixelsPerUnit() const { return _pixelsPerUnit; }
    void SetPixelsPerUnit(float ppu);
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    // The canvas's own rect (added when missing at Awake).
    RectTransform* Root() const;
    // A canvas below another canvas is part of that one's tree, not a root of its own.
    bool IsRootCanvas() const;

    // Screen-overlay canvases: fits the root rect to the window. With a reference
    // resolution, canvas units scale with the screen (matching width at 0, height at 1,
    // in between logarithmically).
    void SetScreenSize(glm::vec2 pixels);
    float ScaleFactor() const { return _scaleFactor; }
    glm::vec2 ScreenSize() const { return _screenSize; }

    // Every active root canvas of the world's scenes: overlays after world-space ones, each
    // kind in sorting order, then scene order (the order to draw them).
    static std::vector<Canvas*> FindRootCanvases(Core::World& world);
    // SetScreenSize on every screen-overlay root canvas.
    static void UpdateScreenCanvases(Core::World& world, glm::vec2 screenPixels);

    void Awake() override;

private:
    Ui::RenderMode _renderMode = Ui::RenderMode::WorldSpace;
    float _pixelsPerUnit = 1.0f;
    int _sortingOrder = 0;
    glm::vec2 _referenceResolution{0.0f};
    float _matchWidthOrHeight = 0.0f;
    float _scaleFactor = 1.0f;
    glm::vec2 _screenSize{0.0f};
};

} // namespace Engine::Ui
