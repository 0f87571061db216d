#pragma once
// The layout of one UI element inside its parent's rectangle, the usual anchor model:
//
//   anchorMin/anchorMax  fractions (0..1) of the parent rect where the element's corners
//                        are anchored; equal anchors pin a point, different ones stretch;
//   sizeDelta            size added to the anchored span (the whole size when anchors meet);
//   pivot                the point of the element (fractions of its own size) that sits at
//                        the anchored position and that it rotates and scales about;
//   anchoredPosition     the pivot's offset from the anchors' reference point.
//
// Units are canvas units. The object's Transform stays the truth for placement: layout
// writes the local position's x and y (z, rotation and scale stay as authored or animated),
// so rotating, punching or scaling a rect works on the Transform. Layout is applied when the
// component awakes and whenever a layout property of it or of an ancestor rect changes.
// An object whose parent has no RectTransform is a root: its rect is sizeDelta about its
// pivot and its position is whatever its Transform says (a canvas).
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/FieldTypes.h"

#include <glm/glm.hpp>

#include <array>

namespace Engine::Ui
{

// An axis-aligned rectangle: Min is the lower-left corner (+y up).
struct Rect
{
    glm::vec2 Min{0.0f};
    glm::vec2 Size{0.0f};

    glm::vec2 Max() const { return Min + Size; }
    glm::vec2 Center() const { return Min + Size * 0.5f; }
    float Width() const { return Size.x; }
    float Height() const { return Size.y; }
    bool Contains(glm::vec2 p) const
    {
        return p.x >= Min.x && p.y >= Min.y && p.x <= Min.x + Size.x && p.y <= Min.y + Size.y;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class RectTransform : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<RectTransform>& s)
    {
        s.Field("anchorMin", &RectTransform::_anchorMin)
            .Field("anchorMax", &RectTransform::_anchorMax)
            .Field("anchoredPosition", &RectTransform::_anchoredPosition)
            .Field("sizeDelta", &RectTransform::_sizeDelta)
            .Field("pivot", &RectTransform::_pivot);
    }

    glm::vec2 AnchorMin() const { return _anchorMin; }
    glm::vec2 AnchorMax() const { return _anchorMax; }
    glm::vec2 AnchoredPosition() const { return _anchoredPosition; }
    glm::vec2 SizeDelta() const { return _sizeDelta; }
    glm::vec2 Pivot() const { return _pivot; }
    void SetAnchorMin(glm::vec2 v);
    void SetAnchorMax(glm::vec2 v);
    void SetAnchors(glm::vec2 min, glm::vec2 max);
    void SetAnchoredPosition(glm::vec2 v);
    void SetSizeDelta(glm::vec2 v);
    void SetPivot(glm::vec2 v);
    // Sets sizeDelta so the rect gets this size with the current anchors and parent.
    void SetSize(glm::vec2 size);

    // The parent's rect transform, or null for a root.
    RectTransform* ParentRect() const;
    bool IsRoot() const { return ParentRect() == nullptr; }

    // The rect in the element's own local space (pivot at the origin).
    Rect GetRect() const;
    glm::vec2 Size() const { return GetRect().Size; }
    // Where layout puts the pivot in the parent's local space (a root: its local position).
    glm::vec2 LayoutPosition() const;

    // Corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<glm::vec3, 4> WorldCorners() const;
    // A point of the rect's local plane in world space, and back (the plane z = 0).
    glm::vec3 LocalToWorld(glm::vec2 local) const;
    // Corners in the space of the root rect above this one (its local space): the rect's
    // place "in the canvas".
    std::array<glm::vec2, 4> RootCorners() const;
    Rect RectInRoot() const; // the bounding rect of RootCorners

    // Writes the layout position of this rect and of every rect below it.
    void ApplyLayout();

    void Awake() override { ApplyLayout(); }

private:
    void ApplyChildrenLayout();

    glm::vec2 _anchorMin{0.5f};
    glm::vec2 _anchorMax{0.5f};
    glm::vec2 _anchoredPosition{0.0f};
    glm::vec2 _sizeDelta{100.0f};
    glm::vec2 _pivot{0.5f};
};

} // namespace Engine::Ui
