/*
 * Fits overlay canvases to the window and lists a world's root canvases in drawing order.
 * UpdateScreenCanvases drives the fitting: it takes the list from FindRootCanvases and calls
 * SetScreenSize on the overlays, which stores the scale factor and then writes the object's
 * transform and root rect.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Errors.h"
#include "engine/core/World.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace Engine::Ui
{

void Canvas::Awake()
{
    if (!GetComponent<RectTransform>())
        Object().AddComponent<RectTransform>();
}

void Canvas::SetPixelsPerUnit(float ppu)
{
    // Written as a negated comparison so that NaN is rejected too.
    if (!(ppu > 0.0f) || !std::isfinite(ppu))
        throw Core::ArgumentOutOfRangeException("pixelsPerUnit",
                                                "Pixels per unit must be a positive number.");
    _pixelsPerUnit = ppu;
}

RectTransform* Canvas::Root() const
{
    return GetComponent<RectTransform>();
}

bool Canvas::IsRootCanvas() const
{
    // Starts at the parent, so the canvas doesn't count itself. A disabled canvas above still
    // makes this one nested.
    for (Core::GameObject* go = Object().Parent(); go; go = go->Parent())
        if (go->GetComponent<Canvas>())
            return false;
    return true;
}

void Canvas::SetScreenSize(glm::vec2 pixels)
{
    if (!(pixels.x > 0.0f) || !(pixels.y > 0.0f) || !std::isfinite(pixels.x) || !std::isfinite(pixels.y))
        return; // a minimised window has no size to fit; keep the last one
    _screenSize = pixels;
    float scale = 1.0f;
    if (_referenceResolution.x > 0.0f && _referenceResolution.y > 0.0f)
    {
        const float match = std::clamp(_matchWidthOrHeight, 0.0f, 1.0f);
        const float logWidth = std::log2(pixels.x / _referenceResolution.x);
        const float logHeight = std::log2(pixels.y / _referenceResolution.y);
        // Blending logarithms makes opposite ratios cancel: at match 0.5, twice the reference
        // width (1) and half its height (-1) give 0, so the scale is 1.
        scale = std::exp2(logWidth + (logHeight - logWidth) * match);
    }
    _scaleFactor = scale;
    RectTransform* root = Root();
    if (!root)
        root = &Object().AddComponent<RectTransform>();
    // The root covers the screen: its lower-left corner at pixel (0, 0).
    Transform().SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    Transform().SetLocalScale(glm::vec3(scale, scale, 1.0f));
    // The position is that of the pivot: with pivot (0.5, 0.5) on 1920x1080 it is (960, 540),
    // which leaves the lower-left corner at zero.
    Transform().SetLocalPosition(glm::vec3(pixels * root->Pivot(), 0.0f));
    // The size is in canvas units: at scale 2, 1920 pixels become 960 units.
    root->SetSizeDelta(pixels / scale);
}

std::vector<Canvas*> Canvas::FindRootCanvases(Core::World& world)
{
    std::vector<Canvas*> canvases;
    for (Core::Scene* scene : world.Scenes())
        for (Canvas* canvas : scene->FindComponents<Canvas>())
            if (canvas->IsActiveAndEnabled() && canvas->IsRootCanvas())
                canvases.push_back(canvas);
    // The stable sort keeps scene order between canvases of equal kind and sorting order.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b)
                     {
                         const bool aOverlay = a->RenderMode() == Ui::RenderMode::ScreenOverlay;
                         const bool bOverlay = b->RenderMode() == Ui::RenderMode::ScreenOverlay;
                         if (aOverlay != bOverlay)
                             return !aOverlay;
                         return a->SortingOrder() < b->SortingOrder();
                     });
    return canvases;
}

void Canvas::UpdateScreenCanvases(Core::World& world, glm::vec2 screenPixels)
{
    for (Canvas* canvas : FindRootCanvases(world))
        if (canvas->RenderMode() == Ui::RenderMode::ScreenOverlay)
            canvas->SetScreenSize(screenPixels);
}

} // namespace Engine::Ui
