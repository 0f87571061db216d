/*
 * Turns UTF-8 text into positioned glyph rectangles. The text is decoded to code points, split
 * into paragraphs, shaped by HarfBuzz, broken into lines, and then aligned and placed using the
 * bitmap sizes that FreeType rasterises. Fonts work at one fixed raster size, and LayoutText
 * measures in those raster pixels, multiplying by a scale when it writes results. Shaped glyphs
 * point back to their characters through Cluster, which is how line breaking finds spaces. A font
 * caches its glyph bitmaps, so repeated layouts do not rasterise again.
 */
#include "engine/render/TextLayout.h"

#include "engine/core/Errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Engine::Render
{

// Malformed input does not stop decoding: a bad lead byte or sequence yields one U+FFFD and moves
// on by a single byte, so the bytes after it are examined afresh. For valid input, E2 82 AC starts
// with cp = 2 and extra = 2, then becomes 0x82 and finally 0x20AC.
std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        auto byte = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (byte < 0x80)
            cp = byte;
        else if ((byte & 0xE0) == 0xC0)
            extra = 1, cp = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0)
            extra = 2, cp = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0)
            extra = 3, cp = byte & 0x07;
        else
        {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // Tested before the loop below, which would otherwise read past the end of a sequence cut
        // short.
        if (i + static_cast<std::size_t>(extra) >= text.size())
        {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
        {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by extra. It rejects overlong
        // forms: C0 AF decodes to 0x2F, below 0x80, and ends up as two U+FFFD.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Destroyed from the dependent object down: the HarfBuzz font uses the face, and the face belongs
// to the library. The null tests let a Load that threw halfway clean up through the same path.
struct Font::Faces
{
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    hb_font_t* HbFont = nullptr;
    ~Faces()
    {
        if (HbFont)
            hb_font_destroy(HbFont);
        if (Face)
            FT_Done_Face(Face);
        if (Library)
            FT_Done_FreeType(Library);
    }
};

std::shared_ptr<Font> Font::Load(const std::filesystem::path& path)
{
    std::shared_ptr<Font> font(new Font());
    font->_path = path.string();
    font->_faces = std::make_unique<Faces>();
    Faces& f = *font->_faces;
    if (FT_Init_FreeType(&f.Library) != 0)
        throw Core::InvalidOperationException("FreeType does not start");
    if (FT_New_Face(f.Library, font->_path.c_str(), 0, &f.Face) != 0)
        throw Core::ArgumentException("Cannot load font " + font->_path, "path");
    if (FT_Set_Pixel_Sizes(f.Face, 0, RasterSize) != 0)
        throw Core::ArgumentException("Font " + font->_path + " is not scalable", "path");
    // Created after the pixel size is set, because HarfBuzz takes its scale from the face at this
    // point. It holds its own reference to the face.
    f.HbFont = hb_ft_font_create_referenced(f.Face);
    const FT_Size_Metrics& m = f.Face->size->metrics;
    // FreeType metrics are in 1/64 pixel, so 1920 becomes 30 pixels. The descender is normally
    // negative, below the baseline.
    font->_ascender = static_cast<float>(m.ascender) / 64.0f;
    font->_descender = static_cast<float>(m.descender) / 64.0f;
    font->_lineHeight = static_cast<float>(m.height) / 64.0f;
    return font;
}

std::shared_ptr<Font> Font::Default()
{
    static std::once_flag once;
    static std::shared_ptr<Font> font;
    // If Load throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] { font = Load(DefaultFontPath); });
    return font;
}

Font::~Font() = default;

std::uint32_t Font::GlyphIndex(char32_t codepoint) const
{
    return FT_Get_Char_Index(_faces->Face, static_cast<FT_ULong>(codepoint));
}

// Returns glyphs in HarfBuzz's output order with advances and offsets in raster pixels. After
// shaping, the codepoint field holds a glyph index, and the cluster is an index into text because
// the input is UTF-32. Ligatures and marks mean glyphs and characters need not match one to one.
std::vector<ShapedGlyph> Font::Shape(const std::u32string& text) const
{
    std::vector<ShapedGlyph> result;
    if (text.empty())
        return result;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(_faces->HbFont, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        result.push_back({infos[i].codepoint, infos[i].cluster,
                          static_cast<float>(positions[i].x_advance) / 64.0f,
                          static_cast<float>(positions[i].x_offset) / 64.0f,
                          static_cast<float>(positions[i].y_offset) / 64.0f});
    hb_buffer_destroy(buffer);
    return result;
}

// A glyph that fails to load or render is cached as an empty bitmap, so it is not tried again and
// layout draws nothing for it. The call writes the cache and the face's single glyph slot without
// a lock, so threads sharing a font must take turns.
const GlyphBitmap& Font::Glyph(std::uint32_t glyphIndex) const
{
    auto it = _glyphs.find(glyphIndex);
    if (it != _glyphs.end())
        return it->second;
    GlyphBitmap bitmap;
    FT_Face face = _faces->Face;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
    {
        const FT_Bitmap& b = face->glyph->bitmap;
        bitmap.Width = static_cast<int>(b.width);
        bitmap.Height = static_cast<int>(b.rows);
        bitmap.Left = face->glyph->bitmap_left;
        bitmap.Top = face->glyph->bitmap_top;
        bitmap.Coverage.resize(static_cast<std::size_t>(bitmap.Width) *
                               static_cast<std::size_t>(bitmap.Height));
        // Copied row by row because FreeType's pitch can differ from the width; Coverage has no
        // padding.
        for (int y = 0; y < bitmap.Height; ++y)
            std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch, bitmap.Width,
                        bitmap.Coverage.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.Width);
    }
    return _glyphs.emplace(glyphIndex, std::move(bitmap)).first->second;
}

namespace
{
// Splits into paragraphs at real newlines and at the two-character escape.
std::vector<std::u32string> Paragraphs(const std::u32string& text)
{
    // Starts with one empty paragraph, so empty text still lays out as one line, and text ending
    // in a newline gets a blank last line.
    std::vector<std::u32string> result(1);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (c == U'\r')
            continue;
        if (c == U'\n' || (c == U'\\' && i + 1 < text.size() && text[i + 1] == U'n'))
        {
            if (c == U'\\')
                ++i;
            result.emplace_back();
            continue;
        }
        result.back().push_back(c);
    }
    return result;
}

bool IsSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

// A half-open range of glyphs, Begin to End, within one paragraph's shaped glyphs. Width is in
// raster pixels.
struct Line
{
    std::size_t Paragraph = 0;
    std::size_t Begin = 0;
    std::size_t End = 0;
    float Width = 0.0f;
};
} // namespace

TextLayout LayoutText(const Font& font, std::string_view utf8, const TextStyle& style, float width,
                      float height)
{
    TextLayout layout;
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(style.Size > 0.0f) || !std::isfinite(style.Size))
        return layout;
    const float scale = style.Size / static_cast<float>(Font::RasterSize);
    // With a scale of 0.5, a box 200 wide holds 400 raster pixels.
    const float maxWidth = width / scale; // in raster pixels
    const std::u32string text = DecodeUtf8(utf8);
    for (char32_t c : text)
        if (c != U'\n' && c != U'\r' && c != U'\t' && font.GlyphIndex(c) == 0 &&
            std::find(layout.MissingCodepoints.begin(), layout.MissingCodepoints.end(), c) ==
                layout.MissingCodepoints.end())
            layout.MissingCodepoints.push_back(c);

    std::vector<std::u32string> paragraphs = Paragraphs(text);
    std::vector<std::vector<ShapedGlyph>> shaped;
    std::vector<Line> lines;
    for (std::size_t p = 0; p < paragraphs.size(); ++p)
    {
        shaped.push_back(font.Shape(paragraphs[p]));
        const auto& glyphs = shaped.back();
        const std::u32string& chars = paragraphs[p];
        auto isSpace = [&](std::size_t g) { return IsSpace(chars[glyphs[g].Cluster]); };
        std::size_t lineBegin = 0;
        float x = 0.0f;
        std::size_t lastSpace = SIZE_MAX;
        for (std::size_t g = 0; g < glyphs.size(); ++g)
        {
            // Spaces are not tested against the width, so they may hang over the edge without
            // starting a new line. The g > lineBegin test keeps at least one glyph on a line,
            // however narrow the box, and the 0.01 absorbs float rounding.
            if (isSpace(g))
                lastSpace = g;
            else if (style.Wrap && maxWidth > 0.0f && g > lineBegin &&
                     x + glyphs[g].Advance > maxWidth + 0.01f)
            {
                // Breaks at the last space, which belongs to neither line, or before the current
                // glyph when the line has none. With advances of 10 and a limit of 45, "ab cd"
                // overflows at d: the first line is glyphs 0 to 2, the next begins at 3.
                const bool haveSpace = lastSpace != SIZE_MAX && lastSpace >= lineBegin;
                const std::size_t lineEnd = haveSpace ? lastSpace : g;
                const std::size_t nextBegin = haveSpace ? lastSpace + 1 : g;
                lines.push_back({p, lineBegin, lineEnd, 0.0f});
                lineBegin = nextBegin;
                lastSpace = SIZE_MAX;
                x = 0.0f;
                // Measures again the glyphs carried to the new line; in that example x restarts at
                // 10 for c, then d makes it 20.
                for (std::size_t k = lineBegin; k < g; ++k)
                    x += glyphs[k].Advance;
            }
            x += glyphs[g].Advance;
        }
        // Pushed for empty paragraphs too, so blank lines take up height and lines has at least
        // one entry, which the size() - 1 below relies on.
        lines.push_back({p, lineBegin, glyphs.size(), 0.0f});
    }
    // Widths without trailing spaces, so right and centre alignment look right.
    for (Line& line : lines)
    {
        const auto& glyphs = shaped[line.Paragraph];
        std::size_t end = line.End;
        while (end > line.Begin && IsSpace(paragraphs[line.Paragraph][glyphs[end - 1].Cluster]))
            --end;
        for (std::size_t g = line.Begin; g < end; ++g)
            line.Width += glyphs[g].Advance;
        layout.Width = std::max(layout.Width, line.Width * scale);
    }

    layout.LineCount = static_cast<int>(lines.size());
    const float lineStep = font.LineHeight() * style.LineSpacing;
    // Steps count between baselines, so the last line adds no gap: ascender 30, descender -8 and
    // step 40 give 38 + 80 = 118 for three lines.
    const float totalHeight =
        (font.Ascender() - font.Descender()) + lineStep * static_cast<float>(lines.size() - 1);
    layout.Height = totalHeight * scale;
    float top = 0.0f;
    if (style.Vertical == VerticalAlignment::Middle)
        top = (height - layout.Height) * 0.5f;
    else if (style.Vertical == VerticalAlignment::Bottom)
        top = height - layout.Height;

    for (std::size_t l = 0; l < lines.size(); ++l)
    {
        const Line& line = lines[l];
        const auto& glyphs = shaped[line.Paragraph];
        float left = 0.0f;
        if (style.Horizontal == HorizontalAlignment::Center)
            left = (width - line.Width * scale) * 0.5f;
        else if (style.Horizontal == HorizontalAlignment::Right)
            left = width - line.Width * scale;
        const float baseline = top + (font.Ascender() + lineStep * static_cast<float>(l)) * scale;
        float pen = 0.0f;
        for (std::size_t g = line.Begin; g < line.End; ++g)
        {
            const ShapedGlyph& sg = glyphs[g];
            const GlyphBitmap& bitmap = font.Glyph(sg.GlyphIndex);
            if (bitmap.Width > 0 && bitmap.Height > 0)
            {
                PlacedGlyph placed;
                placed.GlyphIndex = sg.GlyphIndex;
                placed.Line = static_cast<int>(l);
                // y grows downwards while Top and OffsetY count upwards from the baseline, hence
                // the subtraction. With baseline 40, Top 30, Height 32, no offset and scale 0.5,
                // Y0 is 25 and Y1 is 41, just below the baseline.
                placed.X0 = left + (pen + sg.OffsetX + static_cast<float>(bitmap.Left)) * scale;
                placed.X1 = placed.X0 + static_cast<float>(bitmap.Width) * scale;
                placed.Y0 = baseline - (sg.OffsetY + static_cast<float>(bitmap.Top)) * scale;
                placed.Y1 = placed.Y0 + static_cast<float>(bitmap.Height) * scale;
                layout.Glyphs.push_back(placed);
            }
            // Outside the test above, since a space has no bitmap but still moves the pen.
            pen += sg.Advance;
        }
    }
    return layout;
}

} // namespace Engine::Render
