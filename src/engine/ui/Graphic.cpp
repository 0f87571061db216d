/*
 * Combines a graphic's colours and alphas for drawing, and finds its rect, corners and owning
 * canvas.
 */
#include "engine/ui/Graphic.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace Engine::Ui
{

namespace
{
float Clamp01(float v)
{
    // std::clamp would hand NaN back unchanged, so it is turned into 0 first.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}
} // namespace

float Graphic::EffectiveAlpha() const
{
    // Each own alpha is clamped before multiplying, so a colour alpha of 2 with a tint alpha of
    // 0.5 gives 0.5, not 1, under a group alpha of 1.
    return Clamp01(Clamp01(_color.A) * Clamp01(_tint.A) * CanvasGroup::GroupAlpha(Object()));
}

Core::Color Graphic::DrawColor() const
{
    return {_color.R * _tint.R, _color.G * _tint.G, _color.B * _tint.B, EffectiveAlpha()};
}

RectTransform* Graphic::Rect() const
{
    return GetComponent<RectTransform>();
}

std::array<glm::vec3, 4> Graphic::WorldCorners() const
{
    if (RectTransform* rect = Rect())
        return rect->WorldCorners();
    const glm::vec3 p = Transform().Position();
    return {p, p, p, p};
}

Ui::Canvas* Graphic::Canvas() const
{
    // The outermost canvas owns the tree (a nested canvas is part of its parent's).
    Ui::Canvas* found = nullptr;
    for (Core::GameObject* go = &Object(); go; go = go->Parent())
        if (auto* c = go->GetComponent<Ui::Canvas>())
            found = c;
    return found;
}

} // namespace Engine::Ui
