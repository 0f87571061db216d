/*
 * Computes rects from anchors, pivots and size deltas, and writes the resulting pivot positions
 * into Transforms. GetRect works up through the parents on each call and caches nothing, so sizes
 * follow a change at once, while positions change only when ApplyLayout runs. Each property setter
 * therefore stores its value first and then applies layout, which passes down the tree because the
 * children's anchors depend on this rect.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>

namespace Engine::Ui
{

RectTransform* RectTransform::ParentRect() const
{
    // Only the direct parent counts, so a plain object in between makes this rect a root.
    Core::GameObject* parent = Object().Parent();
    return parent ? parent->GetComponent<RectTransform>() : nullptr;
}

Rect RectTransform::GetRect() const
{
    glm::vec2 size = _sizeDelta;
    // The anchored span is added to sizeDelta: a parent 400 wide, anchors 0.25 and 0.75, and a
    // delta of -20 give 180.
    if (RectTransform* parent = ParentRect())
        size += parent->GetRect().Size * (_anchorMax - _anchorMin);
    // Puts the pivot at the local origin: a width of 100 with pivot 0.25 runs from -25 to 75.
    return {-_pivot * size, size};
}

glm::vec2 RectTransform::LayoutPosition() const
{
    RectTransform* parent = ParentRect();
    if (!parent)
        return glm::vec2(Transform().LocalPosition());
    const Rect parentRect = parent->GetRect();
    const glm::vec2 anchorMin = parentRect.Min + parentRect.Size * _anchorMin;
    const glm::vec2 anchorMax = parentRect.Min + parentRect.Size * _anchorMax;
    // The pivot sits at the same fraction of the anchored span as it has of the rect.
    return anchorMin + (anchorMax - anchorMin) * _pivot + _anchoredPosition;
}

void RectTransform::ApplyLayout()
{
    // A root keeps its own position, but its children are still laid out.
    if (!IsRoot())
    {
        const glm::vec2 p = LayoutPosition();
        const glm::vec3 local = Transform().LocalPosition();
        Transform().SetLocalPosition({p.x, p.y, local.z});
    }
    ApplyChildrenLayout();
}

void RectTransform::ApplyChildrenLayout()
{
    for (Core::Transform* child : Transform().Children())
    {
        if (auto* rect = child->Owner().GetComponent<RectTransform>())
            rect->ApplyLayout();
        else
            for (Core::Transform* grandChild : child->Children())
                if (auto* below = grandChild->Owner().GetComponent<RectTransform>())
                    below->ApplyLayout(); // under a plain object it is a root; its children still follow it
    }
}

void RectTransform::SetAnchorMin(glm::vec2 v)
{
    _anchorMin = v;
    ApplyLayout();
}

void RectTransform::SetAnchorMax(glm::vec2 v)
{
    _anchorMax = v;
    ApplyLayout();
}

void RectTransform::SetAnchors(glm::vec2 min, glm::vec2 max)
{
    // Both anchors are stored before the one layout pass, so no child is placed from a mix of new
    // and old values.
    _anchorMin = min;
    _anchorMax = max;
    ApplyLayout();
}

void RectTransform::SetAnchoredPosition(glm::vec2 v)
{
    _anchoredPosition = v;
    ApplyLayout();
}

void RectTransform::SetSizeDelta(glm::vec2 v)
{
    _sizeDelta = v;
    ApplyLayout();
}

void RectTransform::SetPivot(glm::vec2 v)
{
    _pivot = v;
    ApplyLayout();
}

void RectTransform::SetSize(glm::vec2 size)
{
    // Reverses GetRect: for a size of 300 over an anchored span of 200, sizeDelta becomes 100. A
    // root has no span.
    glm::vec2 span(0.0f);
    if (RectTransform* parent = ParentRect())
        span = parent->GetRect().Size * (_anchorMax - _anchorMin);
    SetSizeDelta(size - span);
}

glm::vec3 RectTransform::LocalToWorld(glm::vec2 local) const
{
    return Transform().TransformPoint(glm::vec3(local, 0.0f));
}

std::array<glm::vec3, 4> RectTransform::WorldCorners() const
{
    const Rect r = GetRect();
    const glm::mat4 m = Transform().LocalToWorld();
    auto at = [&](float x, float y) { return glm::vec3(m * glm::vec4(x, y, 0.0f, 1.0f)); };
    return {at(r.Min.x, r.Min.y), at(r.Min.x, r.Max().y), at(r.Max().x, r.Max().y), at(r.Max().x, r.Min.y)};
}

std::array<glm::vec2, 4> RectTransform::RootCorners() const
{
    const RectTransform* root = this;
    while (RectTransform* parent = root->ParentRect())
        root = parent;
    // Goes from this rect's local space to the world and then into the root's space; z is dropped
    // afterwards.
    const glm::mat4 toRoot = root->Transform().WorldToLocal() * Transform().LocalToWorld();
    const Rect r = GetRect();
    auto at = [&](float x, float y) { return glm::vec2(toRoot * glm::vec4(x, y, 0.0f, 1.0f)); };
    return {at(r.Min.x, r.Min.y), at(r.Min.x, r.Max().y), at(r.Max().x, r.Max().y), at(r.Max().x, r.Min.y)};
}

Rect RectTransform::RectInRoot() const
{
    const auto corners = RootCorners();
    glm::vec2 lo = corners[0];
    glm::vec2 hi = corners[0];
    // All corners are compared, because rotation or a negative scale can put any of them lowest.
    for (const glm::vec2& c : corners)
    {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    return {lo, hi - lo};
}

} // namespace Engine::Ui
