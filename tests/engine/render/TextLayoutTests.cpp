/*
 * Checks the text code without drawing anything: decoding UTF-8, finding and rasterising glyphs,
 * breaking lines and placing them in a rectangle. Slovak letters serve as the main sample, because
 * their accents show whether the default font and the decoder handle more than ASCII. Most tests
 * pass a string through LayoutText and examine the glyph boxes, line count and missing code points
 * it returns. Bad input is covered too: broken bytes and unusable sizes must give a result, while
 * unusable font files must throw.
 */
#include "engine/core/Errors.h"
#include "engine/render/TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{

using namespace Engine;

// Thirty letters separated by single spaces, which the tests below skip or leave out of their
// counts.
const char* const Slovak = "ľ š č ť ž ý á í é ô ň ú ä Ľ Š Č Ť Ž Ý Á Í É Ô Ň Ú Ä ĺ ŕ ď Ď";

// Counts pixels with more than about a quarter of full coverage, so faint antialiased edges do not
// pass for ink.
int Ink(const Render::GlyphBitmap& g)
{
    return std::accumulate(g.Coverage.begin(), g.Coverage.end(), 0,
                           [](int sum, std::uint8_t c) { return sum + (c > 64); });
}

TEST(Text, EverySlovakLetterHasItsOwnGlyphWithInk)
{
    auto font = Render::Font::Default();
    const std::u32string letters = Render::DecodeUtf8(Slovak);
    for (char32_t c : letters)
    {
        if (c == U' ')
            continue;
        const std::uint32_t index = font->GlyphIndex(c);
        // Index 0 is the font's missing-glyph entry. That entry may have a visible box, so the ink
        // check alone would not reveal a missing letter.
        ASSERT_NE(index, 0u) << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_GT(Ink(font->Glyph(index)), 20)
            << "empty glyph for U+" << std::hex << static_cast<unsigned>(c);
    }
    // The diacritic is really drawn: the accented letter has more ink than its base letter.
    const std::pair<char32_t, char32_t> pairs[] = {{U'ľ', U'l'}, {U'š', U's'}, {U'č', U'c'}, {U'ť', U't'},
                                                   {U'ž', U'z'}, {U'ý', U'y'}, {U'á', U'a'}, {U'ô', U'o'},
                                                   {U'ň', U'n'}, {U'ú', U'u'}, {U'ä', U'a'}, {U'Ď', U'D'}};
    // Both glyphs come from the same font object, so their ink counts can be compared directly.
    for (auto [accented, base] : pairs)
        EXPECT_GT(Ink(font->Glyph(font->GlyphIndex(accented))), Ink(font->Glyph(font->GlyphIndex(base))))
            << static_cast<unsigned>(accented);
}

TEST(Text, LayoutOfSlovakTextPlacesEveryLetterWithNothingMissing)
{
    auto font = Render::Font::Default();
    Render::TextStyle style;
    style.Size = 32;
    // The width of 10000 is far more than the text needs, so wrapping cannot affect the line count
    // or the left-to-right order.
    auto layout = Render::LayoutText(*font, Slovak, style, 10000, 100);
    EXPECT_TRUE(layout.MissingCodepoints.empty());
    EXPECT_EQ(layout.LineCount, 1);
    // One inked glyph per letter (the font has precomposed forms; spaces have no ink).
    const auto letters = Render::DecodeUtf8(Slovak);
    // Gives 30 for the sample: 59 code points less 29 spaces. More would mean accents placed as
    // separate glyphs, fewer would mean lost letters.
    EXPECT_EQ(layout.Glyphs.size(),
              static_cast<std::size_t>(
                  std::count_if(letters.begin(), letters.end(), [](char32_t c) { return c != U' '; })));
    for (std::size_t i = 1; i < layout.Glyphs.size(); ++i)
        EXPECT_GT(layout.Glyphs[i].X0, layout.Glyphs[i - 1].X0) << "left to right";
}

TEST(Text, MissingGlyphsAreReported)
{
    auto font = Render::Font::Default();
    // The \U escape takes exactly eight digits, so the final b is a separate letter. U+F0000 is a
    // private-use code point that the default font is not expected to cover.
    auto layout = Render::LayoutText(*font, "a\U000F0000b", {}, 1000, 100);
    ASSERT_EQ(layout.MissingCodepoints.size(), 1u);
    EXPECT_EQ(layout.MissingCodepoints[0], U'\U000F0000');
}

struct BreakCase
{
    const char* Name;
    const char* Text;
    // Values below 10 are multiples of the measured "mmm", larger ones are used as they are.
    float Width;
    bool Wrap;
    int Lines;
};

TEST(Text, LineBreaks)
{
    auto font = Render::Font::Default();
    Render::TextStyle style;
    style.Size = 20;
    const BreakCase cases[] = {
        {"one line", "Áno alebo nie", 1000, true, 1},
        {"newline", "Áno\nnie", 1000, true, 2},
        {"typed escape", "Áno\\nnie", 1000, true, 2},
        {"crlf", "Áno\r\nnie", 1000, true, 2},
        {"empty lines count", "a\n\nb", 1000, true, 3},
        // Widths in units of the measured width of "mmm" (see below).
        {"wraps at spaces", "mmm mmm mmm mmm", 2.6f, true, 2},
        {"trailing spaces do not wrap", "mmm mmm     ", 2.6f, true, 1},
        {"no wrap keeps one line", "mmm mmm mmm mmm", 2.6f, false, 1},
        {"long word breaks inside", "mmmmmmmmm", 1.1f, true, 3},
        {"empty", "", 100, true, 1},
    };
    style.Wrap = false;
    // Measured with the same font and size as the cases, which keeps them independent of the
    // font's real letter widths. At 2.6 units two words and a space fit but three words do not. At
    // 1.1 units three letters fit and a fourth would need 1.33, so nine letters take three lines.
    const float unit = Render::LayoutText(*font, "mmm", style, 1000, 500).Width;
    // Guards the cases below: with a unit near zero the scaled widths would mean nothing.
    ASSERT_GT(unit, 10.0f);
    for (const auto& c : cases)
    {
        style.Wrap = c.Wrap;
        const float width = c.Width < 10 ? c.Width * unit : c.Width;
        auto layout = Render::LayoutText(*font, c.Text, style, width, 500);
        EXPECT_EQ(layout.LineCount, c.Lines) << c.Name;
        if (c.Wrap)
        {
            // Only wrapped text has to respect the width. The 3 extra units allow for ink that
            // reaches slightly past a letter's advance.
            for (const auto& g : layout.Glyphs)
                EXPECT_LE(g.X1, width + 3.0f) << c.Name << ": stays within the width";
        }
    }
}

TEST(Text, AlignmentPlacesLinesInTheRectangle)
{
    auto font = Render::Font::Default();
    struct Case
    {
        Render::HorizontalAlignment H;
        Render::VerticalAlignment V;
    };
    const float width = 400, height = 200;
    for (Case c : {Case{Render::HorizontalAlignment::Left, Render::VerticalAlignment::Top},
                   Case{Render::HorizontalAlignment::Center, Render::VerticalAlignment::Middle},
                   Case{Render::HorizontalAlignment::Right, Render::VerticalAlignment::Bottom}})
    {
        Render::TextStyle style;
        style.Size = 24;
        style.Horizontal = c.H;
        style.Vertical = c.V;
        auto layout = Render::LayoutText(*font, "Čo ďalej?", style, width, height);
        // Start values lie far outside the rectangle, so the first glyph replaces all four.
        // Without glyphs the margins become huge and the checks fail.
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const auto& g : layout.Glyphs)
            minX = std::min(minX, g.X0), maxX = std::max(maxX, g.X1), minY = std::min(minY, g.Y0),
            maxY = std::max(maxY, g.Y1);
        // Turns the ink box into a margin on each side, with y growing downwards. Left, top and so
        // on then demand a small margin on that side, and centring demands equal ones.
        const float left = minX, right = width - maxX, top = minY, bottom = height - maxY;
        switch (c.H)
        {
        case Render::HorizontalAlignment::Left:
            EXPECT_LT(left, 4);
            break;
        case Render::HorizontalAlignment::Center:
            EXPECT_NEAR(left, right, 4);
            break;
        case Render::HorizontalAlignment::Right:
            EXPECT_LT(right, 4);
            break;
        }
        switch (c.V)
        {
        case Render::VerticalAlignment::Top:
            // Looser than the horizontal limit, because a line's height usually includes room
            // above and below the ink.
            EXPECT_LT(top, 12);
            break;
        case Render::VerticalAlignment::Middle:
            EXPECT_NEAR(top, bottom, 8);
            break;
        case Render::VerticalAlignment::Bottom:
            EXPECT_LT(bottom, 12);
            break;
        }
    }
}

TEST(Text, Utf8DecodingNeverFailsOnBadBytes)
{
    struct Case
    {
        std::string Bytes;
        std::u32string Expected;
    };
    // Each byte that cannot be decoded becomes one U+FFFD, and decoding resumes at the next byte,
    // so the z after a broken lead byte survives. In the valid pair C5 BE, the bits 00101 and
    // 111110 join to 0x17E, which is ž.
    const Case cases[] = {
        {"ab", U"ab"},
        {"\xC5\xBE", U"ž"},
        {"\xC5", U"\uFFFD"},                     // cut short
        {"\xC5z", U"\uFFFDz"},                   // bad continuation
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // surrogate
        {"\xFF", U"\uFFFD"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render::DecodeUtf8(c.Bytes), c.Expected) << c.Bytes;
    auto font = Render::Font::Default();
    // Layout must also cope with the replacement characters, whether or not the font has a glyph
    // for them.
    EXPECT_NO_THROW(Render::LayoutText(*font, "\xC5\xFF\xED", {}, 100, 100));
}

TEST(Text, BadFontsAndSizesAreRejectedClearly)
{
    EXPECT_THROW(Render::Font::Load("/no/such/font.ttf"), Core::ArgumentException);
    // On a typical Linux system this file exists but holds plain text, so it exercises the parsing
    // failure rather than the missing path.
    EXPECT_THROW(Render::Font::Load("/etc/hostname"), Core::ArgumentException);
    auto font = Render::Font::Default();
    // NaN needs its own case because it compares false with everything, so a plain `size <= 0`
    // test would let it through.
    for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        Render::TextStyle style;
        style.Size = size;
        EXPECT_TRUE(Render::LayoutText(*font, "abc", style, 100, 100).Glyphs.empty());
    }
}

} // namespace
