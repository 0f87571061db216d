/*
 * Turns the bytes of a content file into the object its asset type calls for. DefaultDecoder picks
 * the decoder, and both picture types go through PngDecoder, which makes an exception of a failed
 * decode. Textures take DecodePngPicture, which reads opaque pictures row by row into YUV planes
 * and hands the rest to DecodePng; sprites go to DecodePng directly and stay RGBA.
 */
#include "engine/assets/AssetDecoders.h"

#include "engine/core/PicturePlanes.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Engine::Assets
{

std::shared_ptr<Core::Texture> DecodePng(const std::uint8_t* data, std::size_t size, std::string* error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
    {
        if (error)
            *error = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    // Checked before anything is allocated: the limit bounds the buffer size and the casts to int
    // further down.
    if (image.width == 0 || image.height == 0 || image.width > MaxImageSide || image.height > MaxImageSide)
    {
        if (error)
            *error = "PNG size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                     " out of range";
        // The read has begun but will not be finished, so libpng's state must be freed by hand.
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    // For 3840x1920 the stride is 15360 and the buffer 29,491,200 bytes.
    const std::size_t bytes = stride * image.height;
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), static_cast<png_int_32>(stride), nullptr))
    {
        if (error)
            *error = std::string("corrupt PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    // No png_image_free here, because png_image_finish_read has already released libpng's state.
    return Core::Texture::FromRgba(static_cast<int>(image.width), static_cast<int>(image.height), pixels);
}

namespace
{
// libpng's row by row reading, for an opaque picture turned into planes two rows at a time:
// the RGBA form of a large still never exists in memory, not even while it loads. libpng
// reports errors by longjmp; only plain data lives in the frames it jumps across.
struct PngRows
{
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    // Never passes Size; ReadBytes relies on that when it subtracts the two.
    std::size_t Offset = 0;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Error[200] = {};
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* rows = static_cast<PngRows*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to Offset, which could wrap around. With 100
    // bytes and Offset 96, a request for 8 exceeds the remaining 4, and png_error does not return.
    if (count > rows->Size - rows->Offset)
        png_error(png, "the file ends inside the picture");
    std::memcpy(out, rows->Data + rows->Offset, count);
    rows->Offset += count;
}

// libpng requires that this handler does not return. The message is copied first, cut to fit the
// array, because the caller reads it after the jump.
void OnError(png_structp png, png_const_charp message)
{
    auto* rows = static_cast<PngRows*>(png_get_error_ptr(png));
    std::snprintf(rows->Error, sizeof rows->Error, "%s", message);
    png_longjmp(png, 1);
}

// Given to libpng so that warnings are dropped; with no handler it would print them to stderr.
void OnWarning(png_structp, png_const_charp) {}

// The header: size, and whether the picture is opaque and not interlaced (else it is read as
// RGBA the usual way). Transforms set so every row comes as 8-bit RGB.
bool ReadHeader(PngRows& rows, png_uint_32& width, png_uint_32& height, bool& planes)
{
    if (setjmp(png_jmpbuf(rows.Png)))
        return false;
    png_read_info(rows.Png, rows.Info);
    width = png_get_image_width(rows.Png, rows.Info);
    height = png_get_image_height(rows.Png, rows.Info);
    const int colour = png_get_color_type(rows.Png, rows.Info);
    // A palette picture has no alpha bit in its colour type but can carry transparency in tRNS, so
    // both are tested. Interlaced rows arrive over several passes and could not be converted in
    // finished pairs.
    planes = (colour & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(rows.Png, rows.Info, PNG_INFO_tRNS) &&
             png_get_interlace_type(rows.Png, rows.Info) == PNG_INTERLACE_NONE;
    if (!planes)
        return true;
    // Palette and low-bit grey grow to 8 bits, 16 bits shrink to 8 and grey becomes RGB, so a row
    // is exactly width * 3 bytes, as ReadPlanes assumes. The update has to follow the transforms
    // to take them in.
    png_set_expand(rows.Png);
    png_set_strip_16(rows.Png);
    png_set_gray_to_rgb(rows.Png);
    png_read_update_info(rows.Png, rows.Info);
    return true;
}

bool ReadPlanes(PngRows& rows, int width, int height, std::uint8_t* rgb, std::uint8_t* out)
{
    // Set again because the jump target of ReadHeader died when that function returned.
    if (setjmp(png_jmpbuf(rows.Png)))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Halves round up so an odd edge keeps its colour. For 5x3 the chroma planes are 3x2: Y takes
    // 15 bytes, U starts at 15, V at 21, and 27 is the total the caller allocates.
    const int chromaWidth = (width + 1) / 2;
    std::uint8_t* y = out;
    std::uint8_t* u = y + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::uint8_t* v = u + static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>((height + 1) / 2);
    for (int row = 0; row < height; row += 2)
    {
        // With an odd height the last row has no partner: it stands in for both rows in the
        // chroma, and the null pointer leaves out the second luma row.
        const bool pair = row + 1 < height;
        png_read_row(rows.Png, rgb, nullptr);
        if (pair)
            png_read_row(rows.Png, rgb + rowBytes, nullptr);
        const std::size_t chromaRow =
            static_cast<std::size_t>(row / 2) * static_cast<std::size_t>(chromaWidth);
        Core::RgbRowsToYuvj420(rgb, pair ? rgb + rowBytes : rgb, width,
                               y + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                               pair ? y + static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(width)
                                    : nullptr,
                               u + chromaRow, v + chromaRow);
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(rows.Png, nullptr);
    return true;
}
} // namespace

std::shared_ptr<Core::Texture> DecodePngPicture(const std::uint8_t* data, std::size_t size,
                                                std::string* error)
{
    PngRows rows;
    rows.Data = data;
    rows.Size = size;
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return DecodePng(data, size, error); // it says why
    rows.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &rows, OnError, OnWarning);
    if (!rows.Png)
        throw std::bad_alloc();
    rows.Info = png_create_info_struct(rows.Png);
    // Frees libpng's structs on every way out below, including the throw when Info could not be
    // made. The jumps land in ReadHeader and ReadPlanes, deeper than this frame, so they do not
    // skip it.
    struct Destroy
    {
        PngRows& Rows;
        ~Destroy() { png_destroy_read_struct(&Rows.Png, Rows.Info ? &Rows.Info : nullptr, nullptr); }
    } destroy{rows};
    if (!rows.Info)
        throw std::bad_alloc();
    png_set_read_fn(rows.Png, &rows, ReadBytes);
    png_uint_32 width = 0, height = 0;
    bool planes = false;
    if (!ReadHeader(rows, width, height, planes))
    {
        if (error)
            *error = std::string("not a readable PNG: ") + rows.Error;
        return nullptr;
    }
    if (width == 0 || height == 0 || width > MaxImageSide || height > MaxImageSide)
    {
        if (error)
            *error = "PNG size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
        return nullptr;
    }
    // DecodePng starts over from the first byte; what was read for the header is not reused.
    if (!planes)
        return DecodePng(data, size, error);
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // The two-row buffer lives here and not in ReadPlanes, where a longjmp would pass over its
    // destructor.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3 * 2);
    const std::size_t chroma = static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>((h + 1) / 2);
    // For 3840x1920 this is 7,372,800 + 2 * 1,843,200 = 11,059,200 bytes, three eighths of the
    // RGBA size.
    std::shared_ptr<std::uint8_t[]> out(
        new std::uint8_t[static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 2 * chroma]);
    if (!ReadPlanes(rows, w, h, rgb.data(), out.get()))
    {
        if (error)
            *error = std::string("corrupt PNG: ") + rows.Error;
        return nullptr;
    }
    return Core::Texture::FromYuvj420(w, h, out);
}

namespace
{
// A PNG decoded by `decode` (a still's planes or a sprite's RGBA); its error becomes the load's.
using PngDecode = std::shared_ptr<Core::Texture> (*)(const std::uint8_t*, std::size_t, std::string*);
AssetDecoder PngDecoder(PngDecode decode)
{
    return {true, [decode](const DecodeInput& in)
            {
                std::string error;
                // A decode function that returns null must have filled `error`, as that text is
                // all the exception carries.
                auto texture = decode(in.Bytes->data(), in.Bytes->size(), &error);
                if (!texture)
                    throw std::runtime_error(error);
                return MakeDecoded(std::move(texture));
            }};
}
} // namespace

AssetDecoder DefaultDecoder(AssetType type)
{
    switch (type)
    {
    case AssetType::VideoClip:
        // False here, true for the decoders that use in.Bytes: a video is described by its path
        // and size, and its contents are not touched.
        return {false, [](const DecodeInput& in)
                {
                    auto clip = std::make_shared<VideoClipAsset>();
                    clip->Reference = in.Entry.Reference;
                    clip->Path = in.Path;
                    clip->Size = in.Entry.Size;
                    return MakeDecoded(std::move(clip));
                }};
    case AssetType::Texture:
        return PngDecoder(&DecodePngPicture);
    case AssetType::Sprite:
        return PngDecoder(&DecodePng);
    case AssetType::Timeline:
    case AssetType::Scene:
    case AssetType::ObjectTemplate:
    case AssetType::StoryGraph:
    case AssetType::TextTable:
        // The bytes are copied as they stand, neither parsed nor checked as text.
        return {true, [](const DecodeInput& in)
                {
                    auto text = std::make_shared<TextAsset>();
                    text->Text.assign(in.Bytes->begin(), in.Bytes->end());
                    return MakeDecoded(std::move(text));
                }};
    // These share the raw byte copy below with any type the switch does not list.
    case AssetType::AudioClip:
    case AssetType::Captions:
    case AssetType::Font:
        break;
    }
    return {true, [](const DecodeInput& in)
            {
                auto bytes = std::make_shared<BytesAsset>();
                bytes->Bytes = *in.Bytes;
                return MakeDecoded(std::move(bytes));
            }};
}

} // namespace Engine::Assets
