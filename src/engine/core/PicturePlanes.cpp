/*
 * Converts pictures between packed RGB and 4:2:0 planes in integer arithmetic, and merges two
 * chroma planes into one of byte pairs. The encoder takes two rows at a time, since a chroma
 * sample covers a 2x2 block. The decoder finds its planes' rows from the absolute row number, so a
 * caller can go through a picture in strips. The functions keep no state between calls and write
 * into buffers the caller has sized.
 */
#include "engine/core/PicturePlanes.h"

#include "engine/core/Material.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // The table covers -256..767 and the lookup has no bounds check, so a wider chroma term would
    // need a larger table. For example, -30 reads entry 226, which holds 0.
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
    // Adding 32768 rounds to nearest. White gives 255 * 65536 + 32768, which shifts down to 255,
    // so no clamp is needed.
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
        // At an odd width the last block has one column, counted twice so that the sum still holds
        // four pixels: width 5 gives left = right = 4 for cx 2.
        const int right = std::min(left + 1, width - 1);
        // Both rows are read below even when y1 is null, so rgb1 must still point at a real row.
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
        // The three weights add up to zero, here and for V, so a grey gives 128. Pure blue sums to
        // b = 1020, which gives 128 + 128 = 256, and the clamp brings it to 255.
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
        // Two picture rows share a chroma row, so a strip may start on an odd row: row 5 reads
        // chroma row 2.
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

void InterleaveChroma(const std::uint8_t* u, int uStride, const std::uint8_t* v, int vStride, int width,
                      int height, std::uint8_t* out)
{
    // 1920x960 pairs for every 4K frame shown: sixteen pairs at a time where the CPU can.
    for (int row = 0; row < height; ++row)
    {
        const std::uint8_t* us = u + static_cast<std::ptrdiff_t>(row) * uStride;
        const std::uint8_t* vs = v + static_cast<std::ptrdiff_t>(row) * vStride;
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(row) * width * 2;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(us + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vs + x));
            // The low unpack pairs bytes 0..7 and the high one bytes 8..15, so 32 output bytes
            // land in order.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x), _mm_unpacklo_epi8(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x + 16), _mm_unpackhi_epi8(a, b));
        }
#endif
        // Finishes the row, or does the whole of it without SSE2: width 20 leaves pairs 16..19.
        for (; x < width; ++x)
        {
            o[2 * x] = us[x];
            o[2 * x + 1] = vs[x];
        }
    }
}

} // namespace Engine::Core
