#pragma once
// Something a canvas draws: an image or a text, filling its object's RectTransform.
//
// Colour is the authored colour (tweens fade its alpha). Tint is the state colour a
// selectable lays over it (normal, highlighted, pressed, disabled); the drawn colour is
// colour x tint with alpha = EffectiveAlpha (colour alpha x tint alpha x the alphas of the
// canvas groups above). RaycastTarget false makes pointer rays pass through it.
#include "engine/core/Color.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/FieldTypes.h"

#include <glm/glm.hpp>

#include <array>

namespace Engine::Ui
{

class Canvas;
class RectTransform;

class Graphic : public Core::Component
{
public:
    Core::Color Color() const { return _color; }
    void SetColor(const Core::Color& color) { _color = color; }
    float Alpha() const { return _color.A; }
    void SetAlpha(float alpha) { _color.A = alpha; }

    Core::Color Tint() const { return _tint; }
    void SetTint(const Core::Color& tint) { _tint = tint; }

    bool RaycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool v) { _raycastTarget = v; }

    // Colour alpha x tint alpha x canvas-group alphas, clamped to 0..1.
    float EffectiveAlpha() const;
    // What the renderer multiplies the texture by: colour x tint, alpha = EffectiveAlpha.
    Core::Color DrawColor() const;

    // The rect this graphic fills, or null when the object has none (then it has no area).
    RectTransform* Rect() const;
    // World-space corners of the rect: bottom-left, top-left, top-right, bottom-right.
    std::array<glm::vec3, 4> WorldCorners() const;
    // The canvas whose tree holds this graphic, or null.
    Ui::Canvas* Canvas() const;

protected:
    Graphic() = default;

    template <class T> static void DescribeGraphic(Core::TypeSchema<T>& s)
    {
        s.template Field<Core::Color>("color", &Graphic::_color)
            .template Field<bool>("raycastTarget", &Graphic::_raycastTarget);
    }

private:
    Core::Color _color = Core::Color::White();
    Core::Color _tint = Core::Color::White();
    bool _raycastTarget = true;
};

} // namespace Engine::Ui
