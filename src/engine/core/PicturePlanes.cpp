#include "engine/core/PicturePlanes.h"

#include "engine/core/Material.h"

#include <algorithm>
#include <array>

namespace Engine::Core
{

namespace
{
inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Y plus a chroma term lies in -227..481: clamped by lookup, three per pixel of a 4K still.
struct ClampTable
{
    static constexpr int Offset = 256;
    std::array<std::uint8_t, 1024> Values{};
    constexpr ClampTable()
    {
        for (int i = 0; i < 1024; ++i)
            Values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(i - Offset, 0, 255));
    }
    std::uint8_t operator()(int value) const { return Values[static_cast<std::size_t>(value + Offset)]; }
};
constexpr ClampTable Clamped;

// Y of one pixel; the weights sum to 65536, so a grey keeps its level.
inline std::uint8_t Luma(const std::uint8_t* p)
{
    return static_cast<std::uint8_t>((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
}
} // namespace

void RgbRowsToYuvj420(const std::uint8_t* rgb0, const std::uint8_t* rgb1, int width, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v)
{
    for (int x = 0; x < width; ++x)
    {
        y0[x] = Luma(rgb0 + 3 * x);
        if (y1)
            y1[x] = Luma(rgb1 + 3 * x);
    }
    for (int cx = 0; cx < (width + 1) / 2; ++cx)
    {
        const int left = 2 * cx;
        const int right = std::min(left + 1, width - 1);
        int r = 0, g = 0, b = 0;
        for (const std::uint8_t* row : {rgb0, rgb1})
            for (int x : {left, right})
            {
                r += row[3 * x];
                g += row[3 * x + 1];
                b += row[3 * x + 2];
            }
        // Four pixels summed: divide by 4 * 65536 with rounding.
        constexpr int Half = 1 << 17;
        u[cx] = Clamp(128 + ((-11059 * r - 21709 * g + 32768 * b + Half) >> 18));
        v[cx] = Clamp(128 + ((32768 * r - 27439 * g - 5329 * b + Half) >> 18));
    }
}

void Yuvj420ToRgba(const Texture& texture, int firstRow, int rows, std::uint8_t* rgba)
{
    const TexturePlane& yPlane = texture.Plane(0);
    const TexturePlane& uPlane = texture.Plane(1);
    const TexturePlane& vPlane = texture.Plane(2);
    const int width = yPlane.Width;
    for (int row = firstRow; row < firstRow + rows; ++row)
    {
        const std::uint8_t* y = yPlane.Data + static_cast<std::ptrdiff_t>(row) * yPlane.Stride;
        const std::uint8_t* u = uPlane.Data + static_cast<std::ptrdiff_t>(row / 2) * uPlane.Stride;
        const std::uint8_t* v = vPlane.Data + static_cast<std::ptrdiff_t>(row / 2) * vPlane.Stride;
        // A chroma sample is shared by two pixels of the row: its terms are worked out once.
        for (int cx = 0; cx < (width + 1) / 2; ++cx)
        {
            const int cb = u[cx] - 128;
            const int cr = v[cx] - 128;
            const int red = (91881 * cr + 32768) >> 16;
            const int green = (-22554 * cb - 46802 * cr + 32768) >> 16;
            const int blue = (116130 * cb + 32768) >> 16;
            const int last = std::min(2 * cx + 2, width);
            for (int x = 2 * cx; x < last; ++x)
            {
                const int luma = y[x];
                rgba[0] = Clamped(luma + red);
                rgba[1] = Clamped(luma + green);
                rgba[2] = Clamped(luma + blue);
                rgba[3] = 255;
                rgba += 4;
            }
        }
    }
}

} // namespace Engine::Core
