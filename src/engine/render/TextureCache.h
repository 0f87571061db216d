#pragma once
// GPU copies of engine textures, refreshed when a texture's Version changes. RGBA images
// become one RGBA8 texture; YUV 4:2:0 frames become a one-channel Y texture and a
// two-channel texture of their U and V side by side (written pair by pair as they are
// uploaded, as a phone's hardware decoder gives them), which the video shader converts to
// RGB, so no frame is ever converted on the CPU and each fragment takes its colour in one
// sample: on a software GL the third sample was a tenth of the frame. Stills
// kept as full-range planes (Yuvj420p) become RGBA8 textures, converted a strip at a time as
// they are uploaded (once per still), so every shader samples them as the RGBA images they were. Frame
// planes go through pixel buffer objects (two per plane, used in turn, each with a fence) so
// the copy into GL memory does not wait for the previous frame's upload, and the buffers'
// stores are kept from frame to frame instead of being reallocated. On a software GL the
// planes go straight from the decoder's memory instead (see PlaneUpload).
#include "engine/core/Material.h"
#include "engine/render/Gl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine::Render
{

struct GpuTexture
{
    Core::PixelFormat Format = Core::PixelFormat::Rgba8;
    std::array<GLuint, 3> Planes{}; // RGBA: [0]; YUV: Y, then U and V as the pairs of one RG texture
    int Width = 0;
    int Height = 0;
};

struct UploadStats
{
    std::uint64_t Uploads = 0; // texture versions uploaded
    std::uint64_t BytesUploaded = 0;
};

// How frame planes reach GL memory. Through pixel buffers, a GPU driver copies from the buffer
// on its own time (the copy into the buffer is the only one on the CPU). A software GL (Mesa's
// llvmpipe or softpipe, SwiftShader) copies from the buffer on the CPU in the upload call
// anyway: there the buffer is a second copy of every picture, 11 MB per 4K frame, and the
// direct upload from the decoder's memory is the one copy.
enum class PlaneUpload
{
    PixelBuffer,
    Direct,
};

// The way for the GL whose renderer string this is: Direct for a software rasteriser.
PlaneUpload PlaneUploadFor(std::string_view glRenderer);

class TextureCache
{
public:
    // The way for the current context's renderer (PlaneUploadFor(GL_RENDERER)).
    TextureCache();
    explicit TextureCache(PlaneUpload upload);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The GPU texture showing the texture's current version; null for a null or empty texture.
    const GpuTexture* Get(const std::shared_ptr<Core::Texture>& texture);
    // Forgets textures no one holds any more.
    void Sweep();
    const UploadStats& Stats() const { return _stats; }
    PlaneUpload Upload() const { return _upload; }

    // 1x1 textures for missing properties.
    GLuint White() const { return _white; }
    GLuint Black() const { return _black; }

private:
    struct Entry
    {
        std::weak_ptr<Core::Texture> Source;
        std::uint64_t Version = ~0ull;
        GpuTexture Gpu;
        std::array<std::array<GLuint, 2>, 3> Pbos{};
        std::array<std::array<GLsync, 2>, 3> Fences{}; // set when a buffer's upload was issued
        std::array<std::array<std::size_t, 2>, 3> PboBytes{};
        std::array<std::array<int, 2>, 3> PlaneSize{};
        int NextPbo = 0;
    };
    void Upload(Entry& entry, const Core::Texture& texture);
    // A still kept as planes (Yuvj420p) becomes one RGBA8 texture, converted a strip at a time.
    void UploadConverted(Entry& entry, const Core::Texture& texture);
    void UploadPlane(Entry& entry, int plane, const Core::TexturePlane& data, GLenum format,
                     int bytesPerPixel);
    void UploadChroma(Entry& entry, const Core::TexturePlane& u, const Core::TexturePlane& v);
    struct PlaneShape
    {
        int Width = 0;
        int Height = 0;
        int RowLength = 0; // GL_UNPACK_ROW_LENGTH, 0 for rows back to back
        std::size_t Bytes = 0;
    };
    // Brings a plane's pixels into its GL texture through its next pixel buffer, or straight
    // from `direct` (or, when that is null, from what `write` puts in the cache's own buffer).
    // `write` fills a buffer of shape.Bytes with the pixels.
    void Transfer(Entry& entry, int plane, const PlaneShape& shape, GLenum internal, GLenum format,
                  const void* direct, const std::function<void(void*)>& write);
    static void Release(Entry& entry);

    PlaneUpload _upload = PlaneUpload::PixelBuffer;
    std::unordered_map<const Core::Texture*, Entry> _entries;
    GLuint _white = 0;
    GLuint _black = 0;
    UploadStats _stats;
    std::vector<std::uint8_t> _staging; // the chroma's pairs on their way to a software GL
};

} // namespace Engine::Render
