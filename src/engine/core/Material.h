#pragma once
// Materials and textures as engine data: a shader name with named float, colour and texture
// properties ("_Fade", "_Blend", "_BlurTex", ...). Shared by reference between the video
// player that writes frames into them, the game that animates them and the renderer that
// draws them. Main thread only.
#include "engine/core/Color.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Engine::Core
{

enum class PixelFormat
{
    Rgba8,   // one plane, 4 bytes a pixel
    Yuv420p, // three planes: Y at full size, U and V at half width and height
    // A still kept small: Yuv420p's planes at full range (engine/core/PicturePlanes.h), drawn
    // as RGBA (the renderer converts it when it uploads it)
    Yuvj420p,
};

struct TexturePlane
{
    int Width = 0;
    int Height = 0;
    int Stride = 0; // bytes per row
    const std::uint8_t* Data = nullptr;
};

// Pixels in CPU memory, uploaded by the renderer whenever Version changes. The pixel memory
// belongs to Storage (a decoded frame, a loaded image), kept alive as long as the texture
// shows it, so a video frame reaches the GPU without a copy.
class Texture
{
public:
    Texture(int width, int height, PixelFormat format) : _width(width), _height(height), _format(format) {}

    int Width() const { return _width; }
    int Height() const { return _height; }
    PixelFormat Format() const { return _format; }
    int PlaneCount() const { return _format == PixelFormat::Rgba8 ? 1 : 3; }
    const TexturePlane& Plane(int index) const { return _planes.at(static_cast<std::size_t>(index)); }
    std::uint64_t Version() const { return _version; }
    // Whatever identifies the current content (a frame number), for tests and tools.
    std::int64_t ContentTag() const { return _contentTag; }

    void SetPixels(std::shared_ptr<const void> storage, const std::array<TexturePlane, 3>& planes, int width,
                   int height, PixelFormat format, std::int64_t contentTag = 0)
    {
        _storage = std::move(storage);
        _planes = planes;
        _width = width;
        _height = height;
        _format = format;
        _contentTag = contentTag;
        ++_version;
    }

    // A plain RGBA image owned by the texture (stills, sprites, test patterns).
    static std::shared_ptr<Texture> FromRgba(int width, int height,
                                             std::shared_ptr<const std::uint8_t[]> pixels)
    {
        auto texture = std::make_shared<Texture>(width, height, PixelFormat::Rgba8);
        std::array<TexturePlane, 3> planes{};
        planes[0] = {width, height, width * 4, pixels.get()};
        texture->SetPixels(std::shared_ptr<const void>(pixels, pixels.get()), planes, width, height,
                           PixelFormat::Rgba8);
        return texture;
    }

    // A still as full-range 4:2:0 planes in one block: Y (width x height), then U and V
    // ((width + 1) / 2 x (height + 1) / 2 each), rows packed.
    static std::shared_ptr<Texture> FromYuvj420(int width, int height,
                                                std::shared_ptr<const std::uint8_t[]> planes)
    {
        auto texture = std::make_shared<Texture>(width, height, PixelFormat::Yuvj420p);
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        const std::uint8_t* y = planes.get();
        const std::uint8_t* u = y + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::uint8_t* v =
            u + static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
        std::array<TexturePlane, 3> layout{};
        layout[0] = {width, height, width, y};
        layout[1] = {chromaWidth, chromaHeight, chromaWidth, u};
        layout[2] = {chromaWidth, chromaHeight, chromaWidth, v};
        texture->SetPixels(std::shared_ptr<const void>(planes, planes.get()), layout, width, height,
                           PixelFormat::Yuvj420p);
        return texture;
    }
    // Bytes of pixels in CPU memory.
    std::size_t PixelBytes() const
    {
        std::size_t bytes = 0;
        for (int p = 0; p < PlaneCount(); ++p)
            bytes += static_cast<std::size_t>(_planes[static_cast<std::size_t>(p)].Stride) *
                     static_cast<std::size_t>(_planes[static_cast<std::size_t>(p)].Height);
        return bytes;
    }

private:
    int _width;
    int _height;
    PixelFormat _format;
    std::array<TexturePlane, 3> _planes{};
    std::shared_ptr<const void> _storage;
    std::uint64_t _version = 0;
    std::int64_t _contentTag = 0;
};

class Material
{
public:
    explicit Material(std::string shader = "Unlit") : _shader(std::move(shader)) {}

    const std::string& Shader() const { return _shader; }
    void SetShader(std::string shader) { _shader = std::move(shader); }

    // A property never set reads 0, black, or no texture.
    float GetFloat(std::string_view name) const
    {
        auto it = _floats.find(name);
        return it == _floats.end() ? 0.0f : it->second;
    }
    // Looked up first: a tween writes a property every frame and must not build a key each time.
    void SetFloat(std::string_view name, float value)
    {
        if (auto it = _floats.find(name); it != _floats.end())
            it->second = value;
        else
            _floats.emplace(std::string(name), value);
    }
    bool HasFloat(std::string_view name) const { return _floats.find(name) != _floats.end(); }

    Color GetColor(std::string_view name = "_Color") const
    {
        auto it = _colors.find(name);
        return it == _colors.end() ? Color::White() : it->second;
    }
    void SetColor(std::string_view name, const Color& value)
    {
        if (auto it = _colors.find(name); it != _colors.end())
            it->second = value;
        else
            _colors.emplace(std::string(name), value);
    }
    void SetColor(const Color& value) { SetColor("_Color", value); }

    std::shared_ptr<Texture> GetTexture(std::string_view name) const
    {
        auto it = _textures.find(name);
        return it == _textures.end() ? nullptr : it->second;
    }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> texture)
    {
        _textures[std::string(name)] = std::move(texture);
    }

    const std::map<std::string, float, std::less<>>& Floats() const { return _floats; }
    const std::map<std::string, Color, std::less<>>& Colors() const { return _colors; }
    const std::map<std::string, std::shared_ptr<Texture>, std::less<>>& Textures() const { return _textures; }

private:
    std::string _shader;
    std::map<std::string, float, std::less<>> _floats;
    std::map<std::string, Color, std::less<>> _colors;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> _textures;
};

} // namespace Engine::Core
