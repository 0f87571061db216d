#pragma once
// The renderer. Each frame it draws the main camera's view of every scene: meshes (the video
// sphere first, as authored), particles, then the world-space canvases far to near, into its
// own output framebuffer. Phone mode draws one view; headset mode draws two eye views side
// by side, each moved half the interpupillary distance and bent by the lens distortion.
// Present() copies the output to a window; ReadPixels()/SaveScreenshot() read it.
//
// A frame is two halves: collecting the scenes into a FrameDrawList (no GL), then a
// submitter drawing it. With the GLES backend a GL context must be current when the renderer
// is made and whenever it is used; the null backend draws no pictures and needs no context.
#include "engine/render/DrawList.h"
#include "engine/render/RenderSubmitter.h"
#include "engine/render/View.h"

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

class Renderer
{
public:
    explicit Renderer(Core::World& world, RenderBackend backend = RenderBackend::Gles);
    Renderer(Core::World& world, std::unique_ptr<IRenderSubmitter> submitter);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the frame at this output size (pixels).
    void Render(int width, int height);
    // Copies the last frame into `framebuffer` (0: the window) scaled to its size.
    void Present(unsigned framebuffer, int width, int height);

    // Empty with a backend that draws no pictures.
    Image ReadPixels();
    // PNG of the last frame; false (and an error line in the log) when it cannot be written
    // or the backend draws no pictures.
    bool SaveScreenshot(const std::filesystem::path& path);
    bool DrawsPictures() const { return _submitter->DrawsPictures(); }
    // The frame last collected (its views, meshes and canvases), whichever backend drew it.
    const FrameDrawList& LastFrame() const { return _lastFrame; }

    void AddOverlaySource(IOverlaySource* source);
    void RemoveOverlaySource(IOverlaySource* source);

    const FrameStats& Stats() const { return _stats; }
    // The GPU copies of textures; throws InvalidOperationException with the null backend.
    TextureCache& Textures();
    int OutputWidth() const { return _outputWidth; }
    int OutputHeight() const { return _outputHeight; }

    // Installs a Render frame hook that renders at the size `size()` returns (the window's
    // drawable size) and, when `present` is set, presents and calls it (swap buffers).
    void InstallFrameHook(std::function<std::pair<int, int>()> size, std::function<void()> present = {});

private:
    std::unique_ptr<IRenderSubmitter> _submitter;
    FrameDrawList _lastFrame;
    Core::World& _world;
    FrameStats _stats;
    int _outputWidth = 0;
    int _outputHeight = 0;
    std::vector<IOverlaySource*> _sources;
    std::uint64_t _hook = 0;
};

} // namespace Engine::Render
