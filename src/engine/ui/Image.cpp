/*
 * Resolves an image's sprite and builds its triangles in the rect's local plane. BuildMesh takes
 * the rect, shrinks it when the aspect must be kept, pairs it with the sprite's texture
 * coordinates in a Quad, and passes the filled part to PushRect or PushRadial. Both derive texture
 * coordinates from a point's place in the whole area, so a partial fill crops the picture instead
 * of squeezing it.
 */
#include "engine/ui/Image.h"

#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SpriteSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Engine::Ui
{

namespace
{
constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

float Wrap(float angle)
{
    // fmod keeps the sign of its input, so a negative remainder is moved up one turn: -pi/2
    // becomes 3pi/2.
    angle = std::fmod(angle, TwoPi);
    return angle < 0.0f ? angle + TwoPi : angle;
}

struct Quad
{
    Rect Area;    // the drawn part of the rect
    glm::vec4 Uv; // u0, v0 (top), u1, v1 (bottom) of the whole area
};

void PushVertex(std::vector<UiVertex>& out, const Quad& q, glm::vec2 p)
{
    const glm::vec2 f = (p - q.Area.Min) / q.Area.Size; // 0..1 across the area, +y up
    // v grows downwards while f.y grows upwards, so f.y = 0 gives the bottom v (Uv.w) and f.y = 1
    // the top v (Uv.y).
    out.push_back({p, {q.Uv.x + (q.Uv.z - q.Uv.x) * f.x, q.Uv.w + (q.Uv.y - q.Uv.w) * f.y}});
}

void PushRect(std::vector<UiVertex>& out, const Quad& q, const Rect& part)
{
    const glm::vec2 a = part.Min;
    const glm::vec2 b = part.Max();
    // Two triangles share the diagonal from a to b and wind the same way.
    for (glm::vec2 p : {a, glm::vec2(a.x, b.y), b, a, b, glm::vec2(b.x, a.y)})
        PushVertex(out, q, p);
}

// Where a ray from the centre at `angle` leaves the rect.
glm::vec2 BoundaryPoint(const Rect& r, float angle)
{
    const glm::vec2 c = r.Center();
    const glm::vec2 half = r.Size * 0.5f;
    const glm::vec2 d(std::cos(angle), std::sin(angle));
    // The nearer side ends the ray. A direction almost parallel to a pair of sides skips them,
    // which avoids dividing by about zero. For a 4 x 2 rect at angle 0 only x counts, and t is 2.
    float t = std::numeric_limits<float>::infinity();
    if (std::abs(d.x) > 1e-6f)
        t = std::min(t, half.x / std::abs(d.x));
    if (std::abs(d.y) > 1e-6f)
        t = std::min(t, half.y / std::abs(d.y));
    return c + d * t;
}

void PushRadial(std::vector<UiVertex>& out, const Quad& q, int origin, float amount, bool clockwise)
{
    static constexpr float Starts[4] = {-std::numbers::pi_v<float> / 2, 0.0f, std::numbers::pi_v<float> / 2,
                                        std::numbers::pi_v<float>};
    // An origin outside 0..3 is clamped, because it indexes the table.
    const float start = Starts[std::clamp(origin, 0, 3)];
    const float sweep = amount * TwoPi;
    const Rect& r = q.Area;
    const glm::vec2 c = r.Center();

    // The boundary between consecutive sweep stops is one straight edge, so a fan through
    // the corners the sweep passes tiles the sector exactly.
    std::vector<float> stops{0.0f};
    for (glm::vec2 corner : {r.Min, glm::vec2(r.Min.x, r.Max().y), r.Max(), glm::vec2(r.Max().x, r.Min.y)})
    {
        const float phi = std::atan2(corner.y - c.y, corner.x - c.x);
        // The angle travelled from the start to this corner in the fill's direction. In a square
        // filled clockwise from the bottom, the bottom-left corner is at -3pi/4 and the start at
        // -pi/2, so s is pi/4. An amount of 0.25 sweeps pi/2, which gives stops 0, pi/4, pi/2 and
        // two triangles.
        const float s = clockwise ? Wrap(start - phi) : Wrap(phi - start);
        if (s > 0.0f && s < sweep)
            stops.push_back(s);
    }
    std::sort(stops.begin(), stops.end());
    // Added after the sort: the corners kept are all below sweep, so the order holds.
    stops.push_back(sweep);
    for (std::size_t i = 0; i + 1 < stops.size(); ++i)
    {
        const float a0 = clockwise ? start - stops[i] : start + stops[i];
        const float a1 = clockwise ? start - stops[i + 1] : start + stops[i + 1];
        PushVertex(out, q, c);
        PushVertex(out, q, BoundaryPoint(r, a0));
        PushVertex(out, q, BoundaryPoint(r, a1));
    }
}
} // namespace

void Image::Awake()
{
    // A sprite that was already set wins over the reference.
    if (_sprite || _spriteReference.Reference.empty())
        return;
    if (auto* source = World().FindService<ISpriteSource>())
        _sprite = source->FindSprite(_spriteReference);
}

float Image::FillAmount() const
{
    return std::isnan(_fillAmount) ? 0.0f : std::clamp(_fillAmount, 0.0f, 1.0f);
}

glm::vec4 Image::UvRect() const
{
    // These cases select the whole texture, and the test also keeps the division below from a zero
    // size.
    if (!_sprite || _sprite->Width() <= 0 || _sprite->Height() <= 0 || _spriteRect.z <= 0.0f ||
        _spriteRect.w <= 0.0f)
        return {0.0f, 0.0f, 1.0f, 1.0f};
    const glm::vec2 size(static_cast<float>(_sprite->Width()), static_cast<float>(_sprite->Height()));
    // For a 256 x 128 texture, the sub-rect (64, 32, 128, 64) gives 0.25, 0.25, 0.75, 0.75. Parts
    // outside the texture are cut off by the clamp.
    const glm::vec2 lo = glm::clamp(glm::vec2(_spriteRect.x, _spriteRect.y) / size, 0.0f, 1.0f);
    const glm::vec2 hi = glm::clamp(
        glm::vec2(_spriteRect.x + _spriteRect.z, _spriteRect.y + _spriteRect.w) / size, 0.0f, 1.0f);
    return {lo.x, lo.y, hi.x, hi.y};
}

std::vector<UiVertex> Image::BuildMesh() const
{
    std::vector<UiVertex> out;
    const RectTransform* rect = Rect();
    if (!rect)
        return out;
    Ui::Rect area = rect->GetRect();
    // The negated tests also turn away NaN sizes; PushVertex divides by this size.
    if (!(area.Size.x > 0.0f) || !(area.Size.y > 0.0f))
        return out;

    if (_preserveAspect && _sprite)
    {
        const glm::vec4 uv = UvRect();
        const float spriteW = (uv.z - uv.x) * static_cast<float>(_sprite->Width());
        const float spriteH = (uv.w - uv.y) * static_cast<float>(_sprite->Height());
        if (spriteW > 0.0f && spriteH > 0.0f)
        {
            const float spriteAspect = spriteW / spriteH;
            const glm::vec2 pivot = rect->Pivot();
            // The rect is too wide for the sprite, so its width shrinks. A 200 x 100 rect with a
            // square sprite becomes 100 wide, and with pivot 0.5 its left edge moves from -100 to
            // -50, which leaves the pivot at the local origin.
            if (area.Size.x / area.Size.y > spriteAspect)
            {
                const float w = area.Size.y * spriteAspect;
                area.Min.x += (area.Size.x - w) * pivot.x;
                area.Size.x = w;
            }
            else
            {
                const float h = area.Size.x / spriteAspect;
                area.Min.y += (area.Size.y - h) * pivot.y;
                area.Size.y = h;
            }
        }
    }

    const Quad q{area, UvRect()};
    const float amount = _fillMethod == Ui::FillMethod::None ? 1.0f : FillAmount();
    if (amount <= 0.0f)
        return out;
    switch (_fillMethod)
    {
    case Ui::FillMethod::None:
        PushRect(out, q, area);
        break;
    case Ui::FillMethod::Horizontal:
    {
        Ui::Rect part = area;
        part.Size.x *= amount;
        // Origin 1 moves the part to the far edge; other values leave it at the left.
        if (_fillOrigin == 1)
            part.Min.x = area.Max().x - part.Size.x;
        PushRect(out, q, part);
        break;
    }
    case Ui::FillMethod::Vertical:
    {
        Ui::Rect part = area;
        part.Size.y *= amount;
        if (_fillOrigin == 1)
            part.Min.y = area.Max().y - part.Size.y;
        PushRect(out, q, part);
        break;
    }
    case Ui::FillMethod::Radial360:
        // A full turn is the plain rect, so it needs no fan.
        if (amount >= 1.0f)
            PushRect(out, q, area);
        else
            PushRadial(out, q, _fillOrigin, amount, _fillClockwise);
        break;
    }
    return out;
}

void Image::SetNativeSize()
{
    RectTransform* rect = Rect();
    if (!rect || !_sprite)
        return;
    const glm::vec4 uv = UvRect();
    const glm::vec2 pixels((uv.z - uv.x) * static_cast<float>(_sprite->Width()),
                           (uv.w - uv.y) * static_cast<float>(_sprite->Height()));
    const Ui::Canvas* canvas = Canvas();
    // Without a canvas, one pixel counts as one unit.
    const float ppu = canvas ? canvas->PixelsPerUnit() : 1.0f;
    rect->SetSize(pixels / ppu);
}

} // namespace Engine::Ui
