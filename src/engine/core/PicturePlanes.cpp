#include "engine/core/PicturePlanes.h"

#include "engine/core/Material.h"

#include <algorithm>

namespace Engine::Core
{

namespace
{
inline std::uint8_t Clamp(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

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
        for (int x = 0; x < width; ++x)
        {
            const int luma = y[x];
            const int cb = u[x / 2] - 128;
            const int cr = v[x / 2] - 128;
            rgba[0] = Clamp(luma + ((91881 * cr + 32768) >> 16));
            rgba[1] = Clamp(luma + ((-22554 * cb - 46802 * cr + 32768) >> 16));
            rgba[2] = Clamp(luma + ((116130 * cb + 32768) >> 16));
            rgba[3] = 255;
            rgba += 4;
        }
    }
}

} // namespace Engine::Core
