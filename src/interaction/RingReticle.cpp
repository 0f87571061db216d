/*
 * Draws a reticle from two generated ring textures and eases its scale up while the player's ray
 * is over something selectable. Awake builds the textures, shares them among up to four images and
 * records the authored scale. LateUpdate then multiplies that scale by a factor moving between 1
 * and the hover scale, reading the focus PlayerHandler has found in its own Update.
 */
#include "interaction/RingReticle.h"

#include "engine/core/World.h"
#include "interaction/PlayerHandler.h"

#include <algorithm>
#include <cmath>

namespace Interaction
{

void RingReticle::Describe(Engine::Core::TypeSchema<RingReticle>& s)
{
    s.Field("_player", &RingReticle::_player)
        .Field("_outline", &RingReticle::_outline)
        .Field("_ring", &RingReticle::_ring)
        .Field("_dwellFill", &RingReticle::_dwellFill)
        .Field("_dwellBackground", &RingReticle::_dwellBackground)
        .Field("_ringWidth", &RingReticle::_ringWidth)
        .Field("_outlineWidth", &RingReticle::_outlineWidth)
        .Field("_hoverScale", &RingReticle::_hoverScale)
        .Field("_growTime", &RingReticle::_growTime);
}

std::shared_ptr<Engine::Core::Texture> RingReticle::MakeRingTexture(int size, float innerFraction)
{
    size = std::max(size, 4);
    // The upper limit keeps a thin band: at size 128 the outer radius is 64 and the inner at most
    // 62.72.
    innerFraction = std::clamp(innerFraction, 0.0f, 0.98f);
    auto pixels =
        std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(size) * size * 4]);
    const float outer = size * 0.5f;
    const float inner = outer * innerFraction;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const float dx = x + 0.5f - outer;
            const float dy = y + 0.5f - outer;
            // A filled disc skips the inner ramp, which would otherwise leave the texels around
            // the centre partly transparent.
            const float r = std::sqrt(dx * dx + dy * dy);
            // Coverage of the annulus with a one-texel ramp at both edges.
            const float coverage = std::clamp(outer - r, 0.0f, 1.0f) *
                                   (inner <= 0.0f ? 1.0f : std::clamp(r - inner, 0.0f, 1.0f));
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            // Transparent texels are white too, so filtering across the edge brings in no dark
            // fringe.
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return Engine::Core::Texture::FromRgba(size, size, pixels);
}

void RingReticle::Awake()
{
    constexpr int TextureSize = 128;
    auto outline = MakeRingTexture(TextureSize, 1.0f - std::clamp(_outlineWidth, 0.02f, 1.0f));
    if (_outline)
        _outline->SetSprite(outline);
    if (_dwellBackground)
        _dwellBackground->SetSprite(outline);
    auto ring = MakeRingTexture(TextureSize, 1.0f - std::clamp(_ringWidth, 0.02f, 1.0f));
    if (_ring)
        _ring->SetSprite(ring);
    if (_dwellFill)
        _dwellFill->SetSprite(ring);
    // Growth is always applied to this stored scale, so it never compounds from frame to frame.
    _baseScale = Transform().LocalScale();
}

void RingReticle::LateUpdate()
{
    const bool over = _player && _player->OverSelectable();
    const float target = over ? std::max(_hoverScale, 0.0f) : 1.0f;
    // Covers the whole size change in _growTime: from 1 to 1.6 in 0.12 s, a 0.02 s frame moves
    // 0.1, so six frames. A time of zero or less jumps at once.
    const float step = _growTime > 0.0f
                           ? std::abs(_hoverScale - 1.0f) * World().Clock().UnscaledDeltaTime() / _growTime
                           : 1e9f;
    // Clamping to the target stops the last step from overshooting and making the size jitter.
    if (_scale < target)
        _scale = std::min(target, _scale + step);
    else
        _scale = std::max(target, _scale - step);
    Transform().SetLocalScale(_baseScale * _scale);
}

} // namespace Interaction
