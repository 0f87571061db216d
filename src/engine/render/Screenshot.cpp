/*
 * Converts between tightly packed RGBA8 images and PNG files through libpng. Writing encodes into
 * a sibling file, flushes and closes it, then renames it to the target, so the target does not
 * show a half-written picture. Reading uses libpng's simplified API, which converts other PNG
 * pixel formats to RGBA8.
 */
#include "engine/render/Screenshot.h"

#include "engine/core/Log.h"

#include <png.h>

#include <cstdio>
#include <system_error>

namespace Engine::Render
{

namespace
{
// Ties the stream to a scope, so early returns close it too, and the rename happens after the
// close.
struct File
{
    std::FILE* Handle = nullptr;
    ~File()
    {
        if (Handle)
            std::fclose(Handle);
    }
};
} // namespace

bool WritePng(const std::filesystem::path& path, const Image& image)
{
    // The byte count must match the size exactly, since libpng reads whole rows through bare
    // pointers: 2x3 pixels need 24 bytes.
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Rgba.size() !=
            static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4)
    {
        Core::Log::Error("Screenshot " + path.string() + ": the image is empty");
        return false;
    }
    std::error_code ec;
    // The error is not tested here: a directory that could not be made shows up as fopen failing.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        File file{std::fopen(temporary.c_str(), "wb")};
        if (!file.Handle)
        {
            Core::Log::Error("Screenshot " + path.string() + ": cannot open for writing");
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info)
        {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        // Built before setjmp, because libpng reports errors by longjmp, which must not skip a
        // vector's construction or destruction. Row y starts at y * Width * 4: in an image 2
        // pixels wide, row 1 is at byte 8.
        std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
        for (int y = 0; y < image.Height; ++y)
            rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(
                image.Rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) * 4);
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            Core::Log::Error("Screenshot " + path.string() + ": PNG encoding failed");
            return false;
        }
        png_init_io(png, file.Handle);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 3);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Brings out buffered write errors while they can still be reported; File drops the result
        // of fclose.
        if (std::fflush(file.Handle) != 0)
        {
            Core::Log::Error("Screenshot " + path.string() + ": write failed");
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec)
    {
        // Logged before the cleanup, which overwrites ec.
        Core::Log::Error("Screenshot " + path.string() + ": " + ec.message());
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<Image> ReadPng(const std::filesystem::path& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return std::nullopt;
    // Set before PNG_IMAGE_SIZE, which derives the buffer size from the format.
    png.format = PNG_FORMAT_RGBA;
    Image image;
    image.Width = static_cast<int>(png.width);
    image.Height = static_cast<int>(png.height);
    image.Rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.Rgba.data(), 0, nullptr))
    {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

} // namespace Engine::Render
