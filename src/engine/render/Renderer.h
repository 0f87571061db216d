#pragma once
// The GLES 3 renderer. Each frame it draws the main camera's view of every scene: meshes
// (the video sphere first, as authored), particles, then the world-space canvases far to
// near, into its own output framebuffer. Phone mode draws one view; headset mode draws two
// eye views side by side, each moved half the interpupillary distance and bent by the lens
// distortion. Present() copies the output to a window; ReadPixels()/SaveScreenshot() read it.
//
// A GL context must be current when it is made and whenever it is used.
#include "engine/render/DrawList.h"
#include "engine/render/Gl.h"
#include "engine/render/View.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine::Core
{
class World;
}

namespace Engine::Render
{

class TextureCache;

struct FrameStats
{
    std::uint64_t Frames = 0;
    int DrawCalls = 0; // last frame
    int Views = 0;     // last frame: 1 phone, 2 headset
};

struct Image
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba; // top row first

    std::array<std::uint8_t, 4> At(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) * 4;
        return {Rgba[i], Rgba[i + 1], Rgba[i + 2], Rgba[i + 3]};
    }
};

class Renderer
{
public:
    explicit Renderer(Core::World& world);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the frame at this output size (pixels).
    void Render(int width, int height);
    // Copies the last frame into `framebuffer` (0: the window) scaled to its size.
    void Present(GLuint framebuffer, int width, int height);

    Image ReadPixels();
    // PNG of the last frame; false (and an error line in the log) when it cannot be written.
    bool SaveScreenshot(const std::filesystem::path& path);

    void AddOverlaySource(IOverlaySource* source);
    void RemoveOverlaySource(IOverlaySource* source);

    const FrameStats& Stats() const { return _stats; }
    TextureCache& Textures() { return *_textures; }
    int OutputWidth() const { return _outputWidth; }
    int OutputHeight() const { return _outputHeight; }

    // Installs a Render frame hook that renders at the size `size()` returns (the window's
    // drawable size) and, when `present` is set, presents and calls it (swap buffers).
    void InstallFrameHook(std::function<std::pair<int, int>()> size, std::function<void()> present = {});

private:
    void DrawScreenCanvases(const DrawList& list, int width, int height);
    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::unique_ptr<TextureCache> _textures;
    Core::World& _world;
    FrameStats _stats;
    int _outputWidth = 0;
    int _outputHeight = 0;
    std::vector<IOverlaySource*> _sources;
    std::uint64_t _hook = 0;
};

} // namespace Engine::Render
