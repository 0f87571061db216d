/*
 * Flattens the object tree under a canvas into a list of draw items, parents before children, and
 * joins those lists for a whole world. The items hold plain pointers to their graphic and canvas,
 * so a list is usable only while those objects live.
 */
#include "engine/ui/UiDraw.h"

#include "engine/core/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace Engine::Ui
{

Image* DrawItem::AsImage() const
{
    return dynamic_cast<Image*>(Source);
}
Text* DrawItem::AsText() const
{
    return dynamic_cast<Text*>(Source);
}

namespace
{
void Collect(Core::GameObject& go, Canvas& canvas, std::vector<DrawItem>& out, int& order)
{
    // Returning here skips the whole subtree, not just this object.
    if (!go.ActiveInHierarchy() || go.IsDestroyed())
        return;
    for (Graphic* graphic : go.GetComponents<Graphic>())
    {
        if (!graphic->IsActiveAndEnabled())
            continue;
        // The number is taken before the alpha test, so a fully transparent graphic leaves a gap:
        // if the second of three is transparent, the items carry 0 and 2.
        const int myOrder = order++;
        DrawItem item;
        item.Color = graphic->DrawColor();
        if (item.Color.A <= 0.0f)
            continue;
        item.Source = graphic;
        item.Canvas = &canvas;
        item.Order = myOrder;
        item.Corners = graphic->WorldCorners();
        item.LocalToWorld = go.Transform().LocalToWorld();
        out.push_back(item);
    }
    for (Core::Transform* child : go.Transform().Children())
        Collect(child->Owner(), canvas, out, order);
}
} // namespace

std::vector<DrawItem> CollectDrawItems(Canvas& canvas)
{
    std::vector<DrawItem> items;
    // Numbering restarts for each canvas, so across a world the position in the joined list gives
    // the drawing order, not Order alone.
    int order = 0;
    Collect(canvas.Object(), canvas, items, order);
    return items;
}

std::vector<DrawItem> CollectDrawItems(Core::World& world)
{
    std::vector<DrawItem> items;
    for (Canvas* canvas : Canvas::FindRootCanvases(world))
    {
        std::vector<DrawItem> more = CollectDrawItems(*canvas);
        items.insert(items.end(), more.begin(), more.end());
    }
    return items;
}

} // namespace Engine::Ui
