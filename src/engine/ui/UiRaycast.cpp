/*
 * Finds the graphics under a pointer, topmost first, from a world-space ray or a screen point.
 * Both forms of RaycastCanvas walk the canvas tree with ForEachTarget, test the point against each
 * graphic's rect in its local plane and sort by draw order. RaycastAll runs them over the root
 * canvases and puts overlay hits ahead of world hits.
 */
#include "engine/ui/UiRaycast.h"

#include "engine/core/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Engine::Ui
{

namespace
{
// Graphics a pointer can hit, in draw order (the order numbers match CollectDrawItems for
// visible graphics; transparent ones are numbered too, so the numbering can differ).
template <class Visit> void ForEachTarget(Core::GameObject& go, int& order, Visit&& visit)
{
    if (!go.ActiveInHierarchy() || go.IsDestroyed())
        return;
    for (Graphic* graphic : go.GetComponents<Graphic>())
    {
        if (!graphic->IsActiveAndEnabled())
            continue;
        // Counted before the filters below, so graphics that take no hits still use up a number
        // and the rest keep their place in the draw order. The filter on Rect() lets visitors use
        // it without a null check.
        const int myOrder = order++;
        if (graphic->RaycastTarget() && graphic->Rect() && CanvasGroup::GroupsBlockRaycasts(go))
            visit(*graphic, myOrder);
    }
    for (Core::Transform* child : go.Transform().Children())
        ForEachTarget(child->Owner(), order, visit);
}

// A higher Order is drawn later and so lies on top; within one canvas this decides, not the
// distance along the ray.
void SortTopmostFirst(std::vector<GraphicHit>& hits)
{
    std::stable_sort(hits.begin(), hits.end(),
                     [](const GraphicHit& a, const GraphicHit& b) { return a.Order > b.Order; });
}
} // namespace

std::vector<GraphicHit> RaycastCanvas(Canvas& canvas, const Physics::Ray& ray, float maxDistance)
{
    std::vector<GraphicHit> hits;
    const float length = glm::length(ray.Direction);
    // The negated test also catches a NaN length. An infinite maxDistance is allowed and means no
    // limit.
    if (!(length > 0.0f) || !std::isfinite(length) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return hits;
    // Normalised so that distances come out in world units: from z = -10 to a plane at z = 0, a
    // direction of (0, 0, 5) would otherwise give 2 instead of 10.
    const glm::vec3 unit = ray.Direction / length;
    int order = 0;
    ForEachTarget(
        canvas.Object(), order,
        [&](Graphic& graphic, int graphicOrder)
        {
            const Core::Transform& t = graphic.Transform();
            // Seen from behind, a graphic is mirrored: it takes no hits (as it shows no face).
            if (glm::dot(unit, t.Forward()) <= 0.0f)
                return;
            const glm::mat4 toLocal = t.WorldToLocal();
            // The origin is a point (w = 1) and takes the translation; the direction (w = 0) does
            // not.
            const glm::vec3 o = glm::vec3(toLocal * glm::vec4(ray.Origin, 1.0f));
            const glm::vec3 d = glm::vec3(toLocal * glm::vec4(unit, 0.0f));
            // A ray parallel to the plane has no single crossing point, and dividing by a d.z near
            // zero would blow up.
            if (!(std::abs(d.z) > 1e-12f) || !std::isfinite(o.x + o.y + o.z))
                return;
            // Scale cancels out: for a graphic scaled by 0.01 and 5 units away, o.z is -500 and
            // d.z is 100, giving 5.
            const float distance = -o.z / d.z; // world units: d carries the unit world direction
            if (distance < 0.0f || distance > maxDistance)
                return;
            const glm::vec2 local = glm::vec2(o + d * distance);
            if (!graphic.Rect()->GetRect().Contains(local))
                return;
            hits.push_back({&graphic, &canvas, graphicOrder, distance, ray.Origin + unit * distance, local});
        });
    SortTopmostFirst(hits);
    return hits;
}

// Here the point is already in the canvas's pixel space, so there is no facing or range test and
// the distance is 0.
std::vector<GraphicHit> RaycastCanvas(Canvas& canvas, glm::vec2 screenPoint)
{
    std::vector<GraphicHit> hits;
    int order = 0;
    ForEachTarget(canvas.Object(), order,
                  [&](Graphic& graphic, int graphicOrder)
                  {
                      const glm::vec3 local =
                          graphic.Transform().InverseTransformPoint(glm::vec3(screenPoint, 0.0f));
                      if (!graphic.Rect()->GetRect().Contains(glm::vec2(local)))
                          return;
                      hits.push_back({&graphic, &canvas, graphicOrder, 0.0f, glm::vec3(screenPoint, 0.0f),
                                      glm::vec2(local)});
                  });
    SortTopmostFirst(hits);
    return hits;
}

std::vector<GraphicHit> RaycastAll(Core::World& world, glm::vec2 pointerPixels, const Physics::Ray* worldRay,
                                   float maxDistance)
{
    std::vector<GraphicHit> overlayHits;
    std::vector<std::vector<GraphicHit>> worldHits;
    for (Canvas* canvas : Canvas::FindRootCanvases(world))
    {
        if (canvas->RenderMode() == RenderMode::ScreenOverlay)
        {
            if (canvas->ScreenSize().y <= 0.0f)
                continue; // not fitted to a screen yet
            // Flips y from a top-left to a bottom-left origin: on a screen 1080 high, a pointer at
            // y = 100 becomes 980.
            const glm::vec2 screen(pointerPixels.x, canvas->ScreenSize().y - pointerPixels.y);
            std::vector<GraphicHit> hits = RaycastCanvas(*canvas, screen);
            // Canvases come in drawing order: the later one is on top.
            overlayHits.insert(overlayHits.begin(), hits.begin(), hits.end());
        }
        else if (worldRay)
        {
            std::vector<GraphicHit> hits = RaycastCanvas(*canvas, *worldRay, maxDistance);
            // Empty lists are left out because the nearest lambda below reads the front element.
            if (!hits.empty())
                worldHits.push_back(std::move(hits));
        }
    }
    auto nearest = [](const std::vector<GraphicHit>& hits)
    {
        // The hits are sorted by draw order, so the first need not be the closest and all of them
        // are compared.
        float d = hits.front().Distance;
        for (const GraphicHit& h : hits)
            d = std::min(d, h.Distance);
        return d;
    };
    // Whole canvases are ordered by their closest hit, so hits of two canvases never interleave;
    // ties keep the order in which the canvases were found.
    std::stable_sort(worldHits.begin(), worldHits.end(),
                     [&](const auto& a, const auto& b) { return nearest(a) < nearest(b); });
    std::vector<GraphicHit> all = std::move(overlayHits);
    for (auto& hits : worldHits)
        all.insert(all.end(), hits.begin(), hits.end());
    return all;
}

} // namespace Engine::Ui
