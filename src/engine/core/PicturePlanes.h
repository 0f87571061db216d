#pragma once
// The large still pictures (endings' stills, photos, backgrounds) are kept in memory as
// full-range 4:2:0 planes, as a JPEG holds them: 1.5 bytes a pixel instead of RGBA's 4 (a
// 3840x1920 still is 11 MB instead of 28). The renderer turns them back into RGBA a strip at a
// time as it uploads them, so every shader still samples an RGBA texture.
//
// The colour transform is BT.601 at full range (0..255 for Y, U and V), in 16-bit fixed
// point: a grey comes back exactly, a colour within a level or two; the chroma of each 2x2
// block is their average, so a hard colour edge that falls inside a block softens.
#include <cstdint>

namespace Engine::Core
{

class Texture;

// Two RGB rows (3 bytes a pixel, `width` pixels) into two Y rows and one row of U and V
// ((width + 1) / 2 samples). For the last row of an odd height pass the same row twice and
// `y1` null.
void RgbRowsToYuvj420(const std::uint8_t* rgb0, const std::uint8_t* rgb1, int width, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v);

// Rows [firstRow, firstRow + rows) of a Yuvj420p texture as RGBA (alpha 255), `width` * 4
// bytes a row into `rgba`.
void Yuvj420ToRgba(const Texture& texture, int firstRow, int rows, std::uint8_t* rgba);

// A video frame's U and V planes as one plane of pairs (U then V, `width` pairs a row, rows
// back to back), as the renderer keeps a frame's colour: one texture, so every fragment of the
// video takes its colour in one sample instead of two.
void InterleaveChroma(const std::uint8_t* u, int uStride, const std::uint8_t* v, int vStride, int width,
                      int height, std::uint8_t* out);

} // namespace Engine::Core
