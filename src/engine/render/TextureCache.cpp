/*
 * Keeps one GPU copy per engine texture, keyed by the texture's address, and uploads again when
 * the stored version number differs from the texture's own. Get finds or resets the entry, Upload
 * picks a path by pixel format, and frame planes and plain RGBA images end in Transfer, which goes
 * through pixel buffers or straight from memory. Stills kept as planes skip Transfer and are
 * converted in strips. An entry owns its GL names until Release deletes them, which Sweep does
 * once the source texture is gone. A GL context must be current from construction to destruction.
 */
#include "engine/render/TextureCache.h"

#include "engine/core/Log.h"
#include "engine/core/PicturePlanes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Engine::Render
{

namespace
{
GLuint MakeTexture()
{
    // The new texture stays bound when this returns, and SolidTexture relies on that for its
    // glTexImage2D call.
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter reads mipmaps. Just level 0 is filled here, so with the
    // default the texture would be incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamped: the equirectangular seam is handled by the shader's wrap of u.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return id;
}

// What a texture becomes on the GPU: a still kept as planes is drawn as RGBA.
Core::PixelFormat GpuFormatOf(Core::PixelFormat format)
{
    // Upload compares this mapped format with the stored one. Comparing Yuvj420p itself with the
    // stored Rgba8 would differ on each new version and throw the texture away every time.
    return format == Core::PixelFormat::Yuvj420p ? Core::PixelFormat::Rgba8 : format;
}

// Rows converted to RGBA per upload call: 3840 pixels wide this is 1 MB, where the whole
// RGBA picture would be 28 MB on top of the planes for as long as the upload takes.
constexpr int ConvertedRows = 64;

GLuint SolidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    GLuint id = MakeTexture();
    const std::uint8_t pixel[4] = {r, g, b, a};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return id;
}
} // namespace

PlaneUpload PlaneUploadFor(std::string_view glRenderer)
{
    // A case-sensitive substring search, because renderer strings carry more than the name:
    // "llvmpipe (LLVM, 256 bits)" gives Direct. An empty string matches nothing and gives
    // PixelBuffer.
    for (std::string_view software : {"llvmpipe", "softpipe", "SwiftShader"})
        if (glRenderer.find(software) != std::string_view::npos)
            return PlaneUpload::Direct;
    return PlaneUpload::PixelBuffer;
}

TextureCache::TextureCache()
    : TextureCache(PlaneUploadFor(
          []
          {
              // glGetString returns null when it fails. The empty view made from that selects
              // PixelBuffer.
              const auto* name = glGetString(GL_RENDERER);
              return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
          }()))
{
}

TextureCache::TextureCache(PlaneUpload upload) : _upload(upload)
{
    _white = SolidTexture(255, 255, 255, 255);
    _black = SolidTexture(0, 0, 0, 255);
}

TextureCache::~TextureCache()
{
    for (auto& [key, entry] : _entries)
        Release(entry);
    glDeleteTextures(1, &_white);
    glDeleteTextures(1, &_black);
}

// Deletes the entry's textures, buffers and fences and zeroes each name, so a second call finds
// nothing left to delete. Source, Version and the sizes in Gpu stay as they were; a caller that
// reuses the entry resets what it needs.
void TextureCache::Release(Entry& entry)
{
    for (GLuint& id : entry.Gpu.Planes)
        if (id)
            glDeleteTextures(1, &id), id = 0;
    for (auto& pair : entry.Pbos)
        for (GLuint& id : pair)
            if (id)
                glDeleteBuffers(1, &id), id = 0;
    for (auto& pair : entry.Fences)
        for (GLsync& fence : pair)
            if (fence)
                glDeleteSync(fence), fence = nullptr;
    // The sizes must go with the buffers. A new buffer name has no store, and a stale size equal
    // to the next picture's would make Transfer skip glBufferData and map nothing.
    entry.PboBytes = {};
}

// The returned pointer refers into the map. Adding other textures does not move it, but it dangles
// once Sweep erases the entry or the cache is destroyed.
const GpuTexture* TextureCache::Get(const std::shared_ptr<Core::Texture>& texture)
{
    if (!texture || texture->Width() <= 0 || texture->Height() <= 0 || !texture->Plane(0).Data)
        return nullptr;
    // An existing entry is left as it is; a new one starts with version ~0, which differs from the
    // texture's version and so leads to the first upload.
    auto [it, inserted] = _entries.try_emplace(texture.get());
    Entry& entry = it->second;
    // The same address may now belong to a new texture: start over.
    if (!inserted && entry.Source.lock() != texture)
    {
        Release(entry);
        entry = Entry{};
    }
    // Held weakly, so the cache does not keep a texture alive and Sweep can see when its last
    // owner has let go.
    entry.Source = texture;
    if (entry.Version != texture->Version())
        Upload(entry, *texture);
    return &entry.Gpu;
}

void TextureCache::Upload(Entry& entry, const Core::Texture& texture)
{
    const bool yuv = texture.Format() == Core::PixelFormat::Yuv420p;
    // A new entry has width and height 0, so its first upload comes through here too. When just
    // the pixels changed, as from one video frame to the next, the textures and buffers are kept
    // and refilled.
    if (entry.Gpu.Format != GpuFormatOf(texture.Format()) || entry.Gpu.Width != texture.Width() ||
        entry.Gpu.Height != texture.Height())
    {
        Release(entry);
        entry.Gpu.Format = GpuFormatOf(texture.Format());
        entry.Gpu.Width = texture.Width();
        entry.Gpu.Height = texture.Height();
        entry.PlaneSize = {};
    }
    // GL expects rows to start on 4-byte boundaries by default. One-byte and two-byte pixels break
    // that: a row of 3 luma bytes would be read as 4, and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (yuv)
    {
        UploadPlane(entry, 0, texture.Plane(0), GL_RED, 1);
        UploadChroma(entry, texture.Plane(1), texture.Plane(2));
    }
    else if (texture.Format() == Core::PixelFormat::Yuvj420p)
        UploadConverted(entry, texture);
    else
        UploadPlane(entry, 0, texture.Plane(0), GL_RGBA, 4);
    // Row length and buffer binding are context state. Left set, they would change how the next
    // upload elsewhere reads its pointer and rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Flipped once per picture and not per plane, so the planes of one version share a slot: three
    // uploads in a row use slots 0, 1, 0.
    entry.NextPbo ^= 1;
    // Recorded even when a plane was refused, so a bad picture is logged once per version and not
    // again on each Get.
    entry.Version = texture.Version();
    ++_stats.Uploads;
}

void TextureCache::UploadPlane(Entry& entry, int plane, const Core::TexturePlane& data, GLenum format,
                               int bytesPerPixel)
{
    if (!data.Data || data.Width <= 0 || data.Height <= 0 || data.Stride < data.Width * bytesPerPixel)
    {
        Core::Log::Error("Texture plane " + std::to_string(plane) +
                         " has no pixels or a short stride; not uploaded");
        return;
    }
    // The rows go as the decoder left them, padding and all: GL skips past it.
    const std::size_t bytes = static_cast<std::size_t>(data.Stride) * static_cast<std::size_t>(data.Height);
    // GL counts the row length in pixels, hence the division. A 1920x1080 luma plane with stride
    // 2048 passes row length 2048 and copies 2048 x 1080 = 2211840 bytes, padding included, so the
    // buffer has the same layout as the source memory.
    Transfer(entry, plane, {data.Width, data.Height, data.Stride / bytesPerPixel, bytes},
             format == GL_RED ? GL_R8 : GL_RGBA8, format, data.Data,
             [&](void* out) { std::memcpy(out, data.Data, bytes); });
}

void TextureCache::UploadChroma(Entry& entry, const Core::TexturePlane& u, const Core::TexturePlane& v)
{
    if (!u.Data || !v.Data || u.Width <= 0 || u.Height <= 0 || u.Width != v.Width || u.Height != v.Height ||
        u.Stride < u.Width || v.Stride < v.Width)
    {
        Core::Log::Error(
            "Texture planes 1 and 2 have no pixels, short strides or different sizes; not uploaded");
        return;
    }
    // Two bytes per pair with no padding: chroma planes of 960x540 take 960 x 2 x 540 = 1036800
    // bytes. The strides of U and V may differ, since the interleaving reads each with its own.
    const std::size_t bytes = static_cast<std::size_t>(u.Width) * 2 * static_cast<std::size_t>(u.Height);
    auto interleave = [&](void* out)
    {
        Core::InterleaveChroma(u.Data, u.Stride, v.Data, v.Stride, u.Width, u.Height,
                               static_cast<std::uint8_t*>(out));
    };
    // There is no direct pointer, as the pairs exist nowhere in memory yet. Row length 0 tells GL
    // that the rows are back to back.
    Transfer(entry, 1, {u.Width, u.Height, 0, bytes}, GL_RG8, GL_RG, nullptr, interleave);
}

void TextureCache::Transfer(Entry& entry, int plane, const PlaneShape& shape, GLenum internal, GLenum format,
                            const void* direct, const std::function<void(void*)>& write)
{
    const auto p = static_cast<std::size_t>(plane);
    GLuint& id = entry.Gpu.Planes[p];
    // glTexSubImage2D can only fill storage that already exists, so a plane whose size changed
    // needs a new texture.
    if (id && (entry.PlaneSize[p][0] != shape.Width || entry.PlaneSize[p][1] != shape.Height))
        glDeleteTextures(1, &id), id = 0;
    entry.PlaneSize[p] = {shape.Width, shape.Height};
    // Read before MakeTexture sets id, because store still has to know whether storage must be
    // allocated.
    const bool create = id == 0;
    if (create)
        id = MakeTexture();
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, shape.RowLength);
    // Pixels that exist only once written (the chroma's pairs) are written into the cache's
    // own buffer when they go straight to GL.
    auto fromMemory = [&]() -> const void*
    {
        if (direct)
            return direct;
        // The buffer keeps its capacity between calls, so frames of a steady size do not allocate
        // again.
        _staging.resize(shape.Bytes);
        write(_staging.data());
        return _staging.data();
    };
    auto store = [&](const void* source)
    {
        if (create)
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), shape.Width, shape.Height, 0, format,
                         GL_UNSIGNED_BYTE, source);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, shape.Width, shape.Height, format, GL_UNSIGNED_BYTE,
                            source);
    };
    // Counts the bytes handed over, row padding included, and counts them once even if the buffer
    // path falls back to memory.
    _stats.BytesUploaded += shape.Bytes;
    if (_upload == PlaneUpload::Direct)
    {
        // With a buffer bound, GL would take the memory address as an offset into that buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        store(fromMemory());
        return;
    }
    const auto slot = static_cast<std::size_t>(entry.NextPbo);
    GLuint& pbo = entry.Pbos[p][slot];
    if (!pbo)
        glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
    // This buffer fed the upload two versions ago; its fence says when the GL is done with
    // it. Writing into the same store then (instead of orphaning it for a fresh one each
    // frame) saves allocating and faulting in megabytes per picture.
    if (GLsync& fence = entry.Fences[p][slot])
    {
        // The timeout is in nanoseconds, so this blocks for one second at most. The flush bit
        // sends pending commands to the GL; without it the fence might not have been submitted and
        // the wait could not end early.
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ull);
        glDeleteSync(fence);
        fence = nullptr;
    }
    // The first use of a slot or a change of size or stride lands here. The store has to exist at
    // this size before it is mapped.
    if (entry.PboBytes[p][slot] != shape.Bytes)
    {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(shape.Bytes), nullptr, GL_STREAM_DRAW);
        entry.PboBytes[p][slot] = shape.Bytes;
    }
    // Unsynchronized: the fence above already waited for the GL's last read of this store.
    void* mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(shape.Bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    bool fromBuffer = false;
    if (mapped)
    {
        write(mapped);
        fromBuffer = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE; // false: the store was lost
    }
    if (fromBuffer)
    {
        store(nullptr); // offset 0 in the bound buffer
        entry.Fences[p][slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    else
    {
        // Mapping failed or the store was lost, so the pixels come from memory and need the buffer
        // unbound. No fence is set, as the GL has no read of this buffer to finish.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        store(fromMemory());
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void TextureCache::UploadConverted(Entry& entry, const Core::Texture& texture)
{
    const int width = texture.Width();
    const int height = texture.Height();
    const Core::TexturePlane& y = texture.Plane(0);
    const Core::TexturePlane& u = texture.Plane(1);
    const Core::TexturePlane& v = texture.Plane(2);
    // Rounded up, so that an odd last column or row still has its chroma: a picture 1001 wide
    // needs 501 chroma samples per row.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    if (!y.Data || !u.Data || !v.Data || y.Width != width || y.Height != height || y.Stride < width ||
        u.Width < chromaWidth || u.Height < chromaHeight || u.Stride < chromaWidth || v.Width < chromaWidth ||
        v.Height < chromaHeight || v.Stride < chromaWidth)
    {
        Core::Log::Error("Picture planes of " + std::to_string(width) + "x" + std::to_string(height) +
                         " are missing or short; not uploaded");
        return;
    }
    GLuint& id = entry.Gpu.Planes[0];
    if (id && (entry.PlaneSize[0][0] != width || entry.PlaneSize[0][1] != height))
        glDeleteTextures(1, &id), id = 0;
    entry.PlaneSize[0] = {width, height};
    if (!id)
    {
        id = MakeTexture();
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    else
        glBindTexture(GL_TEXTURE_2D, id);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4 *
                                   static_cast<std::size_t>(std::min(ConvertedRows, height)));
    // A height of 150 goes up as strips of 64, 64 and 22 rows. Each strip starts on an even row,
    // so the two rows that share a chroma row are not split between strips; keep ConvertedRows
    // even.
    for (int row = 0; row < height; row += ConvertedRows)
    {
        const int rows = std::min(ConvertedRows, height - row);
        Core::Yuvj420ToRgba(texture, row, rows, rgba.data());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    _stats.BytesUploaded += static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

void TextureCache::Sweep()
{
    for (auto it = _entries.begin(); it != _entries.end();)
    {
        if (it->second.Source.expired())
        {
            Release(it->second);
            // erase returns the next iterator, so the loop advances by hand only when it keeps an
            // entry. Release has to come first, since erasing an Entry does not delete its GL
            // names.
            it = _entries.erase(it);
        }
        else
            ++it;
    }
}

} // namespace Engine::Render
