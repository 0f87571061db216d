#pragma once
// An RGBA colour with float channels in 0..1, the way materials, graphics and tweens use it.
namespace Engine::Core
{

struct Color
{
    float R = 1.0f;
    float G = 1.0f;
    float B = 1.0f;
    float A = 1.0f;

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }

    constexpr Color WithAlpha(float a) const { return {R, G, B, a}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color Lerp(const Color& a, const Color& b, float t)
{
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

} // namespace Engine::Core
