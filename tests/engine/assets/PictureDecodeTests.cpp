// Stills, photos and backgrounds kept as full-range 4:2:0 planes: what a player sees of them
// after the round trip through the planes, and the pictures that must stay RGBA.
#include "engine/assets/AssetDecoders.h"
#include "engine/core/PicturePlanes.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{

using Engine::Core::PixelFormat;
using Engine::Core::Texture;

using Pixel = std::function<std::array<std::uint8_t, 4>(int x, int y)>;

// A PNG of `channels` per pixel (1 grey, 3 RGB, 4 RGBA) drawn by `pixel`.
std::vector<std::uint8_t> EncodePng(int width, int height, int channels, const Pixel& pixel)
{
    // Rows are packed without padding, with `channels` bytes for each pixel. A grey picture
    // therefore takes just the first of the four values that `pixel` returns.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto p = pixel(x, y);
            for (int c = 0; c < channels; ++c)
                pixels.push_back(p[static_cast<std::size_t>(c)]);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This first call only asks for the size; the second encodes and corrects size to the bytes
    // written.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// The texture as the renderer uploads it.
std::vector<std::uint8_t> AsRgba(const Texture& texture)
{
    // The result has no gaps between rows, whatever the stride of the texture, so Compare can
    // index it by width alone.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(texture.Width()) * texture.Height() * 4);
    // Planes are converted over the full height. RGBA rows are copied one by one because the
    // source stride may be wider than the row: a picture 6 pixels wide takes 24 bytes from each.
    if (texture.Format() == PixelFormat::Yuvj420p)
        Engine::Core::Yuvj420ToRgba(texture, 0, texture.Height(), rgba.data());
    else
        for (int y = 0; y < texture.Height(); ++y)
            std::copy_n(texture.Plane(0).Data + static_cast<std::ptrdiff_t>(y) * texture.Plane(0).Stride,
                        texture.Width() * 4,
                        rgba.data() + static_cast<std::ptrdiff_t>(y) * texture.Width() * 4);
    return rgba;
}

// Differences are in levels of 0 to 255, taken over all four channels, alpha included.
struct Difference
{
    int Largest = 0;
    double Mean = 0;
};

// Draws the picture again with `pixel` and measures how far the decoded texture is from it. The
// expected colour is first widened as decoding does it: grey is repeated in red, green and blue,
// and a picture without alpha counts as opaque.
Difference Compare(const Texture& texture, int channels, const Pixel& pixel)
{
    const auto rgba = AsRgba(texture);
    Difference d;
    long total = 0;
    for (int y = 0; y < texture.Height(); ++y)
        for (int x = 0; x < texture.Width(); ++x)
        {
            auto want = pixel(x, y);
            if (channels == 1)
                want = {want[0], want[0], want[0], 255};
            if (channels < 4)
                want[3] = 255;
            for (std::size_t c = 0; c < 4; ++c)
            {
                // Both bytes are promoted to int before the subtraction, so a negative difference
                // does not wrap around.
                const int diff =
                    std::abs(rgba[(static_cast<std::size_t>(y) * texture.Width() + x) * 4 + c] - want[c]);
                d.Largest = std::max(d.Largest, diff);
                total += diff;
            }
        }
    d.Mean = static_cast<double>(total) / (static_cast<double>(texture.Width()) * texture.Height() * 4);
    return d;
}

// Encodes each drawing, decodes it to planes and converts it back. Both the worst channel and the
// mean are limited, so one stray pixel and a slight shift of the whole picture are each noticed.
TEST(PicturePlanes, OpaquePicturesComeBackWithinALevelOrTwo)
{
    struct Case
    {
        const char* Name;
        int Width, Height, Channels;
        Pixel Draw;
        // Chosen per drawing, since the loss depends on how much colour changes within a 2x2
        // block.
        int Largest; // the largest difference of any channel
    };
    // Flat 2x2 blocks: only the colour transform's rounding is lost.
    const Pixel blocks = [](int x, int y)
    {
        static const std::array<std::uint8_t, 4> colours[] = {
            {255, 0, 0, 255},    {0, 255, 0, 255},    {0, 0, 255, 255},   {255, 255, 255, 255},
            {0, 0, 0, 255},      {200, 120, 40, 255}, {17, 90, 230, 255}, {128, 128, 128, 255},
            {250, 240, 10, 255}, {3, 250, 251, 255}};
        // Halving x and y as integers gives the four pixels of a block one colour, so no chroma is
        // averaged. At x = 4, y = 2 the index is 2 + 3 * 1 = 5, the colour {200, 120, 40}.
        return colours[static_cast<std::size_t>((x / 2 + 3 * (y / 2)) % 10)];
    };
    const Pixel ramp = [](int x, int y)
    {
        // The divisors are the last column, the last row and their sum for the 64x48 case: 63, 47
        // and 110. Each channel thus runs from 0 to exactly 255 and never overflows its byte.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 255 / 63),
                                           static_cast<std::uint8_t>(y * 255 / 47),
                                           static_cast<std::uint8_t>((x + y) * 255 / 110), 255};
    };
    const Pixel grey = [](int x, int y) {
        // The single grey channel takes the first value, so the zeros are never encoded. At x = 5,
        // y = 2 it is 185 + 22 = 207.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((x * 37 + y * 11) % 256), 0, 0, 255};
    };
    const std::vector<Case> cases = {
        {"flat colour blocks", 20, 12, 3, blocks, 2},
        {"blocks of an odd size (last column and row alone)", 21, 13, 3, blocks, 2},
        // A block shares one chroma: on a ramp of 4 levels a pixel its corners drift a few levels.
        {"smooth ramps, as the panoramas are", 64, 48, 3, ramp, 5},
        {"grey noise: the chroma of a grey is none", 33, 17, 1, grey, 1},
    };
    for (const Case& c : cases)
    {
        const auto png = EncodePng(c.Width, c.Height, c.Channels, c.Draw);
        std::string error;
        auto texture = Engine::Assets::DecodePngPicture(png.data(), png.size(), &error);
        ASSERT_NE(texture, nullptr) << c.Name << ": " << error;
        EXPECT_EQ(texture->Format(), PixelFormat::Yuvj420p) << c.Name;
        EXPECT_EQ(texture->Width(), c.Width) << c.Name;
        EXPECT_EQ(texture->Height(), c.Height) << c.Name;
        // Chroma is halved in both directions and rounded up, so an odd last column or row keeps a
        // sample of its own. For 21x13 that is 11 * 7 = 77 per plane, and 273 + 2 * 77 = 427 bytes
        // in all.
        const std::size_t chroma = static_cast<std::size_t>((c.Width + 1) / 2) * ((c.Height + 1) / 2);
        EXPECT_EQ(texture->PixelBytes(), static_cast<std::size_t>(c.Width) * c.Height + 2 * chroma) << c.Name;
        const Difference d = Compare(*texture, c.Channels, c.Draw);
        EXPECT_LE(d.Largest, c.Largest) << c.Name;
        EXPECT_LT(d.Mean, 1.0) << c.Name;
    }
}

TEST(PicturePlanes, PicturesThatAreNotOpaqueOrReadableStayAsTheyWere)
{
    // Even columns are fully clear and odd ones opaque, so the picture has both extremes of alpha
    // side by side.
    const Pixel halfClear = [](int x, int y)
    {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 20),
                                           static_cast<std::uint8_t>(y * 20), 90,
                                           static_cast<std::uint8_t>(x % 2 ? 255 : 0)};
    };
    const auto png = EncodePng(6, 4, 4, halfClear);
    std::string error;
    auto texture = Engine::Assets::DecodePngPicture(png.data(), png.size(), &error);
    ASSERT_NE(texture, nullptr) << error;
    EXPECT_EQ(texture->Format(), PixelFormat::Rgba8) << "transparency needs its alpha";
    // RGBA is kept without any loss, even for the colour of pixels that are fully clear.
    EXPECT_EQ(Compare(*texture, 4, halfClear).Largest, 0);

    struct Bad
    {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Says;
    };
    // The largest product is 15 * 15 = 225, which fits a byte.
    auto whole =
        EncodePng(16, 16, 3,
                  [](int x, int y) {
                      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * y), 1, 2, 255};
                  });
    // Half of the file still has its complete header, so decoding begins and fails later, in the
    // rows. That is why its message differs from the other two.
    std::vector<std::uint8_t> cut(whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    // The PNG signature and the header chunk's length and name take 16 bytes, so 20 bytes end
    // after the width and before the height.
    std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 20);
    for (const Bad& bad :
         std::vector<Bad>{{"not a PNG", {'h', 'e', 'l', 'l', 'o', '.', '.', '.', '.'}, "not a readable PNG"},
                          {"cut inside the header", header, "not a readable PNG"},
                          {"cut inside the rows", cut, "corrupt PNG"}})
    {
        std::string why;
        // Failure is a null texture with the reason in `why`; nothing partly decoded is returned.
        EXPECT_EQ(Engine::Assets::DecodePngPicture(bad.Bytes.data(), bad.Bytes.size(), &why), nullptr)
            << bad.Name;
        EXPECT_NE(why.find(bad.Says), std::string::npos) << bad.Name << ": " << why;
    }
}

// Goes through DefaultDecoder instead of calling DecodePngPicture, because the choice between
// planes and RGBA depends on the catalog type and not on the file.
TEST(PicturePlanes, OnlyTheStorysPicturesAreKeptAsPlanes)
{
    // The same opaque PNG by catalog type: stills, photos and backgrounds (texture) as planes;
    // sprites, small and drawn sharp in the UI, keep every pixel's colour.
    const auto png =
        EncodePng(8, 6, 3,
                  [](int x, int y)
                  {
                      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 30),
                                                         static_cast<std::uint8_t>(y * 40), 200, 255};
                  });
    struct Case
    {
        Engine::Assets::AssetType Type;
        PixelFormat Want;
    };
    for (const Case& c : std::vector<Case>{{Engine::Assets::AssetType::Texture, PixelFormat::Yuvj420p},
                                           {Engine::Assets::AssetType::Sprite, PixelFormat::Rgba8}})
    {
        Engine::Assets::CatalogEntry entry;
        entry.Reference = "picture";
        entry.Type = c.Type;
        const Engine::Assets::DecodeInput input{entry, "picture.png", &png};
        const Engine::Assets::DecodedAsset decoded = Engine::Assets::DefaultDecoder(c.Type).Decode(input);
        // The decoded object comes without its type and this cast checks nothing. It relies on the
        // texture and sprite decoders both producing a Texture.
        auto texture = std::static_pointer_cast<Texture>(decoded.Object);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->Format(), c.Want) << static_cast<int>(c.Type);
    }
}

} // namespace

// A frame's U and V rows become rows of pairs, whatever the row's width against the sixteen
// pairs done at once, and the decoder's padding past each row never comes along.
TEST(PicturePlanes, ChromaPlanesInterleaveIntoPairsRowByRow)
{
    // Strides are the bytes from one row to the next, at least Width; what lies beyond Width is
    // padding.
    struct Case
    {
        int Width, Height, UStride, VStride;
    };
    // The widths lie around the block of sixteen: below it, exactly on it, one above, and 40 as
    // two blocks with 8 left over. U and V mostly differ in stride, so using one for the other
    // would show.
    for (const Case& c :
         std::vector<Case>{{1, 1, 1, 1}, {15, 2, 15, 32}, {16, 3, 48, 16}, {17, 2, 64, 32}, {40, 5, 64, 40}})
    {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        // The padding values 0xEE (238) and 0xDD (221) lie outside the samples, which stay within
        // 0 to 200, so any padding that is copied counts as wrong.
        std::vector<std::uint8_t> u(static_cast<std::size_t>(c.UStride) * c.Height, 0xEE);
        std::vector<std::uint8_t> v(static_cast<std::size_t>(c.VStride) * c.Height, 0xDD);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
            {
                // U and V of a pixel always add up to 200: at x = 3, y = 1 they are 43 and 157.
                // Swapped planes or shifted rows therefore give other pairs.
                u[static_cast<std::size_t>(y * c.UStride + x)] = static_cast<std::uint8_t>(y * 40 + x);
                v[static_cast<std::size_t>(y * c.VStride + x)] = static_cast<std::uint8_t>(200 - y * 40 - x);
            }
        // Output rows follow each other without padding, two bytes per pair. The one extra byte at
        // the end is a guard that must keep its value.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.Width) * 2 * c.Height + 1, 0x55);
        Engine::Core::InterleaveChroma(u.data(), c.UStride, v.data(), c.VStride, c.Width, c.Height,
                                       out.data());
        int wrong = 0;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
            {
                // In the 17 wide case the pair for x = 3, y = 1 starts at (17 + 3) * 2 = 40, U
                // first and V after it.
                const std::size_t at = static_cast<std::size_t>((y * c.Width + x) * 2);
                // Mismatches are added up so that a broken case gives one failure with a count,
                // not one for each byte.
                wrong += out[at] != static_cast<std::uint8_t>(y * 40 + x);
                wrong += out[at + 1] != static_cast<std::uint8_t>(200 - y * 40 - x);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(out.back(), 0x55) << "nothing written past the pairs";
    }
}
