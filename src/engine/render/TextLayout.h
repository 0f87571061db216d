#pragma once
// Text layout: a FreeType face shaped with HarfBuzz, laid out in a rectangle (line breaks at "\n",
// word wrap, horizontal and vertical alignment). Pure CPU work, so layout and glyph coverage
// are tested without a GPU; the renderer draws the placed glyphs from its glyph atlas.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine::Render
{

inline constexpr const char* DefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Decodes UTF-8; a malformed sequence becomes U+FFFD, never a crash.
std::u32string DecodeUtf8(std::string_view text);

struct GlyphBitmap
{
    int Width = 0;
    int Height = 0;
    int Left = 0;                       // pixels from the pen to the bitmap's left edge
    int Top = 0;                        // pixels from the baseline up to the bitmap's top edge
    std::vector<std::uint8_t> Coverage; // Width x Height, 8-bit alpha, top row first
};

struct ShapedGlyph
{
    std::uint32_t GlyphIndex = 0;
    std::uint32_t Cluster = 0; // index of the first codepoint of this glyph's cluster
    float Advance = 0.0f;      // in raster pixels
    float OffsetX = 0.0f;
    float OffsetY = 0.0f; // up positive
};

class Font
{
public:
    // Glyphs are rasterised at this pixel size and scaled to the size a text asks for.
    static constexpr int RasterSize = 64;

    // Throws ArgumentException when the file is missing or not a font.
    static std::shared_ptr<Font> Load(const std::filesystem::path& path);
    // DejaVu Sans, loaded once per process.
    static std::shared_ptr<Font> Default();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // 0 means the font has no glyph for it (it would draw the missing-glyph box).
    std::uint32_t GlyphIndex(char32_t codepoint) const;
    std::vector<ShapedGlyph> Shape(const std::u32string& text) const;
    // Rasterised once and kept.
    const GlyphBitmap& Glyph(std::uint32_t glyphIndex) const;

    // Raster-pixel metrics.
    float Ascender() const { return _ascender; }
    float Descender() const { return _descender; } // negative
    float LineHeight() const { return _lineHeight; }
    const std::string& Path() const { return _path; }

private:
    Font() = default;
    struct Faces;
    std::unique_ptr<Faces> _faces;
    std::string _path;
    float _ascender = 0.0f;
    float _descender = 0.0f;
    float _lineHeight = 0.0f;
    mutable std::unordered_map<std::uint32_t, GlyphBitmap> _glyphs;
};

enum class HorizontalAlignment
{
    Left,
    Center,
    Right,
};

enum class VerticalAlignment
{
    Top,
    Middle,
    Bottom,
};

struct TextStyle
{
    float Size = 32.0f; // line em size in layout units
    HorizontalAlignment Horizontal = HorizontalAlignment::Left;
    VerticalAlignment Vertical = VerticalAlignment::Top;
    bool Wrap = true;
    float LineSpacing = 1.0f; // multiple of the font's line height
};

struct PlacedGlyph
{
    std::uint32_t GlyphIndex = 0;
    int Line = 0;
    // The glyph bitmap's rectangle in layout units, y down from the rectangle's top edge.
    float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

struct TextLayout
{
    std::vector<PlacedGlyph> Glyphs; // only glyphs with ink
    int LineCount = 0;
    float Width = 0.0f;                      // the widest line
    float Height = 0.0f;                     // all lines
    std::vector<char32_t> MissingCodepoints; // drawn as the missing-glyph box
};

// Lays text out in a width x height rectangle. A real newline and the two characters "\n"
// (as authors type them into a one-line field) both break the line; with Wrap, lines also
// break at spaces before they pass the width, and a word longer than a line breaks inside.
TextLayout LayoutText(const Font& font, std::string_view utf8, const TextStyle& style, float width,
                      float height);

} // namespace Engine::Render
