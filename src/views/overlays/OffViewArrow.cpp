#include "views/overlays/OffViewArrow.h"

#include "engine/core/Log.h"
#include "engine/ui/RectTransform.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace Views
{

void OffViewArrow::Describe(Engine::Core::TypeSchema<OffViewArrow>& s)
{
    s.Field("_target", &OffViewArrow::_target)
        .Field("_view", &OffViewArrow::_view)
        .Field("_openWhen", &OffViewArrow::_openWhen)
        .Field("_arrow", &OffViewArrow::_arrow)
        .Field("_edgeRadius", &OffViewArrow::_edgeRadius)
        .Field("_inViewAngle", &OffViewArrow::_inViewAngle);
}

std::shared_ptr<Engine::Core::Texture> OffViewArrow::MakeArrowTexture(int size)
{
    size = std::max(size, 4);
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(size) * size * 4]);
    // A chevron: a triangle from the left edge's ends to the middle of the right edge, with
    // a notch cut from the left so it reads as a direction, not a block.
    const float s = static_cast<float>(size);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const float u = (x + 0.5f) / s;                  // 0 left .. 1 right (the tip)
            const float v = std::abs((y + 0.5f) / s - 0.5f); // 0 on the axis .. 0.5 at the edges
            const float halfWidth = 0.5f * (1.0f - u);       // the triangle narrows to the tip
            const float notch = 0.35f * (1.0f - 2.0f * v);   // the cut from the left
            const float edge = std::min(halfWidth - v, u - notch) * s;
            const float coverage = std::clamp(edge, 0.0f, 1.0f);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return Engine::Core::Texture::FromRgba(size, size, pixels);
}

void OffViewArrow::Awake()
{
    if (_arrow)
    {
        if (!_arrow->Sprite())
            _arrow->SetSprite(MakeArrowTexture(64));
        _arrow->SetAlpha(0.0f);
    }
}

bool OffViewArrow::QuestionOpen() const
{
    return std::any_of(_openWhen.begin(), _openWhen.end(),
                       [](const Engine::Core::Handle<Engine::Ui::Graphic>& g)
                       { return g && g->IsActiveAndEnabled() && g->EffectiveAlpha() >= 0.5f; });
}

void OffViewArrow::LateUpdate()
{
    if (!_arrow || !_target || !_view)
        return;
    const bool open = QuestionOpen();
    if (open && !_wasOpen)
        _seen = false;
    _wasOpen = open;

    // The target in the view's own axes: +X right, +Y up, +Z forward.
    const Engine::Core::Transform& view = _view->Transform();
    const glm::vec3 local =
        glm::inverse(view.Rotation()) * (_target->Transform().Position() - view.Position());
    const float length = glm::length(local);
    const float angle =
        length > 1e-6f ? glm::degrees(std::acos(std::clamp(local.z / length, -1.0f, 1.0f))) : 0.0f;
    if (open && angle <= _inViewAngle)
        _seen = true;

    const bool show = open && !_seen;
    if (show != _showing)
        Engine::Core::Log::Debug(show ? "OffViewArrow: the question is outside the view"
                                      : "OffViewArrow: arrow off");
    _showing = show;
    if (show)
    {
        const glm::vec2 onPlane(local.x, local.y);
        // Straight behind there is no way on the plane: point to the right, where a turn goes.
        _direction = glm::length(onPlane) > 1e-4f * std::max(length, 1e-6f) ? glm::normalize(onPlane)
                                                                            : glm::vec2(1.0f, 0.0f);
        if (auto* rect = _arrow->Object().GetComponent<Engine::Ui::RectTransform>())
            rect->SetAnchoredPosition(_direction * _edgeRadius);
        _arrow->Transform().SetLocalRotation(
            glm::angleAxis(std::atan2(_direction.y, _direction.x), glm::vec3(0, 0, 1)));
    }
    _arrow->SetAlpha(show ? 1.0f : 0.0f);
}

} // namespace Views
