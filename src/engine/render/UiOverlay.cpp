/*
 * Connects the UI library to the renderer in both directions. For drawing, Collect turns the UI's
 * draw items into overlay canvases and elements in the draw list. For input, CameraScreenRays
 * turns window pixels into world rays and world points into pixels, with both conversions built on
 * the same View so that they stay inverse to each other. InstallUiDrawing registers both as
 * services of the world, and both take the window's size from the renderer.
 */
#include "engine/render/UiOverlay.h"

#include "engine/core/World.h"
#include "engine/render/Components.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDraw.h"

#include <cmath>

namespace Engine::Render
{

namespace
{
// Matched by name, so the two enums need not share an order. Left and any value not listed become
// Left.
HorizontalAlignment Map(Ui::HorizontalAlignment a)
{
    switch (a)
    {
    case Ui::HorizontalAlignment::Center:
        return HorizontalAlignment::Center;
    case Ui::HorizontalAlignment::Right:
        return HorizontalAlignment::Right;
    default:
        return HorizontalAlignment::Left;
    }
}

VerticalAlignment Map(Ui::VerticalAlignment a)
{
    switch (a)
    {
    case Ui::VerticalAlignment::Middle:
        return VerticalAlignment::Middle;
    case Ui::VerticalAlignment::Bottom:
        return VerticalAlignment::Bottom;
    default:
        return VerticalAlignment::Top;
    }
}

// Converts to the two opposite corners, in the element's own space. A graphic without a
// RectTransform gets a default Rect2.
Rect2 LocalRect(const Ui::Graphic& graphic)
{
    const auto* rect = graphic.GetComponent<Ui::RectTransform>();
    if (!rect)
        return {};
    const Ui::Rect r = rect->GetRect();
    return {r.Min.x, r.Min.y, r.Max().x, r.Max().y};
}
} // namespace

void UiOverlaySource::Collect(const Core::World& world, DrawList& list)
{
    // The UI library walks canvases through a non-const world; collecting changes nothing.
    auto& mutableWorld = const_cast<Core::World&>(world);
    // Comes before the items are collected, so that they come from canvases already updated for
    // this window size. With no renderer or an empty window the canvases keep their last layout.
    if (_renderer && _renderer->OutputWidth() > 0 && _renderer->OutputHeight() > 0)
        Ui::Canvas::UpdateScreenCanvases(mutableWorld, {static_cast<float>(_renderer->OutputWidth()),
                                                        static_cast<float>(_renderer->OutputHeight())});
    const std::vector<Ui::DrawItem> items = Ui::CollectDrawItems(mutableWorld);
    const Ui::Canvas* current = nullptr;
    OverlayCanvas* canvas = nullptr;
    for (const Ui::DrawItem& item : items)
    {
        // Opens a canvas for the first item and whenever the item's canvas differs from the one
        // before. Items of canvases A, A, B give two overlay canvases, while A, B, A would give
        // three, so this relies on items arriving grouped by canvas.
        if (item.Canvas != current || !canvas)
        {
            current = item.Canvas;
            canvas = &list.AddCanvas(item.Canvas->Transform().Position());
            canvas->Screen = item.Canvas->RenderMode() == Ui::RenderMode::ScreenOverlay;
            canvas->SortingOrder = item.Canvas->SortingOrder();
        }
        OverlayElement element;
        if (const Ui::Image* image = item.AsImage())
        {
            element.Type = OverlayElement::Kind::Image;
            OverlayImage& out = element.Image;
            out.LocalToWorld = item.LocalToWorld;
            out.Rect = LocalRect(*image);
            out.Color = item.Color;
            out.Sprite = image->Sprite();
            const glm::vec4 uv = image->UvRect();
            out.SpriteUv = {uv.x, uv.y, uv.z, uv.w};
            // Cast by number, unlike the alignments: the two FillMethod enums must keep the same
            // values in the same order.
            out.Fill = static_cast<FillMethod>(static_cast<int>(image->FillMethod()));
            out.FillAmount = image->FillAmount();
            out.FillOrigin = image->FillOrigin();
            out.Clockwise = image->FillClockwise();
        }
        else if (const Ui::Text* text = item.AsText())
        {
            element.Type = OverlayElement::Kind::Text;
            OverlayText& out = element.Text;
            out.LocalToWorld = item.LocalToWorld;
            out.Rect = LocalRect(*text);
            out.Text = text->String();
            out.Style.Size = text->FontSize();
            out.Style.Horizontal = Map(text->Horizontal());
            out.Style.Vertical = Map(text->Vertical());
            out.Style.Wrap = text->Wrap();
            out.Style.LineSpacing = text->LineSpacing();
            out.Color = item.Color;
        }
        else
            continue;
        canvas->Elements.push_back(std::move(element));
    }
}

glm::vec2 CameraScreenRays::ScreenSize() const
{
    return {static_cast<float>(_renderer.OutputWidth()), static_cast<float>(_renderer.OutputHeight())};
}

// Where the main camera looks from and how wide, for the window's size; false without a camera
// or a window.
bool CameraScreenRays::View(ScreenView& view) const
{
    // Size is written even when this returns false; the other fields are filled in only on
    // success. The size check also keeps the aspect division away from zero.
    const Camera* camera = HeadTracking::MainCamera(_world);
    view.Size = ScreenSize();
    if (!camera || view.Size.x <= 0 || view.Size.y <= 0)
        return false;
    const HeadTracking* tracking = _world.FindService<HeadTracking>();
    // A tracking service replaces the camera's own rotation, but the position comes from the
    // camera's transform either way.
    view.Rotation = tracking ? tracking->ViewRotation(*camera) : camera->Transform().Rotation();
    view.Position = camera->Transform().Position();
    // Half the view's height at distance 1. A field of view of 60 degrees gives tan(30) = 0.577;
    // the width follows from the aspect, so the angle is the vertical one.
    view.TanHalf = std::tan(glm::radians(camera->FieldOfView()) * 0.5f);
    view.Aspect = view.Size.x / view.Size.y;
    return true;
}

bool CameraScreenRays::ScreenPointToRay(glm::vec2 pixel, Physics::Ray& ray) const
{
    ScreenView view;
    if (!View(view))
        return false;
    // Maps the pixel to -1..1 and scales it to the view plane at depth 1. In a 1920x1080 window at
    // 60 degrees, the top right corner (1920, 0) gives x = 1 x 0.577 x 1.778 = 1.026 and y =
    // 0.577. The y term is flipped because pixels count downwards, and the view looks along +z.
    const float x = (pixel.x / view.Size.x * 2.0f - 1.0f) * view.TanHalf * view.Aspect;
    const float y = (1.0f - pixel.y / view.Size.y * 2.0f) * view.TanHalf;
    ray.Origin = view.Position;
    ray.Direction = glm::normalize(view.Rotation * glm::vec3(x, y, 1.0f));
    return true;
}

bool CameraScreenRays::WorldToScreenPoint(const glm::vec3& point, glm::vec2& pixel) const
{
    // ScreenPointToRay backwards: the point in the view's frame, divided by its depth.
    ScreenView view;
    if (!View(view))
        return false;
    const glm::vec3 local = glm::inverse(view.Rotation) * (point - view.Position);
    // Points behind the camera would come out mirrored, and those almost level with it would
    // divide by nearly zero. A point in front but outside the window still succeeds: x = 1.5 gives
    // pixel 2400 in a 1920 wide window, so callers must check the bounds themselves.
    if (local.z <= 1e-4f)
        return false;
    const float x = local.x / local.z / (view.TanHalf * view.Aspect);
    const float y = local.y / local.z / view.TanHalf;
    pixel = {(x + 1.0f) * 0.5f * view.Size.x, (1.0f - y) * 0.5f * view.Size.y};
    return true;
}

// The world owns both services. The renderer is handed just the address of the source, and the
// rays go on using the world and the renderer after this returns, so neither may be used through
// them once the other is gone.
void InstallUiDrawing(Core::World& world, Renderer& renderer)
{
    auto& source = world.OwnService<UiOverlaySource>(&renderer);
    renderer.AddOverlaySource(&source);
    auto& rays = world.OwnService<CameraScreenRays>(world, renderer);
    // Registered under the interface as well, so that UI code can find the rays without knowing
    // the renderer's class.
    world.SetService<Ui::IScreenRays>(&rays);
}

} // namespace Engine::Render
