#pragma once
// The submitting half of the renderer: draws a collected FrameDrawList. GlesSubmitter draws
// with GLES 3 into its own output framebuffer (a GL context must be current whenever it is
// made or used); NullSubmitter draws nothing and needs no context, so logic, automation and
// benchmarks run the same without EGL and a GL driver.
#include "engine/render/FrameDrawList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Engine::Render
{

class TextureCache;

enum class RenderBackend
{
    Gles, // draws with GLES 3
    Null, // collects every frame, draws nothing, needs no GL context
};

// "gles" or "null".
const char* RenderBackendName(RenderBackend backend);

struct Image
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba; // top row first

    std::array<std::uint8_t, 4> At(int x, int y) const
    {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) * 4;
        return {Rgba[i], Rgba[i + 1], Rgba[i + 2], Rgba[i + 3]};
    }
};

class IRenderSubmitter
{
public:
    virtual ~IRenderSubmitter() = default;
    // Draws the frame; returns the draw calls it made.
    virtual int Submit(const FrameDrawList& list) = 0;
    // Copies the last frame into `framebuffer` (0: the window) scaled to its size.
    virtual void Present(unsigned framebuffer, int width, int height) = 0;
    // The last frame; empty when nothing was drawn or the submitter draws no pictures.
    virtual Image ReadPixels() = 0;
    virtual bool DrawsPictures() const = 0;
    // The GPU copies of textures; none without GL.
    virtual TextureCache* Textures() = 0;
};

std::unique_ptr<IRenderSubmitter> MakeGlesSubmitter();
std::unique_ptr<IRenderSubmitter> MakeNullSubmitter();

} // namespace Engine::Render
