/*
 * Drives a frame in two steps: CollectFrame turns the world and the overlay sources into a draw
 * list, which the submitter then draws. The list is kept for inspection, while the pictures stay
 * with the submitter, which answers Present and ReadPixels. A frame hook can run the whole cycle
 * from the world's own loop. The world is held by reference and must outlive the renderer, whose
 * destructor takes the hook out of it.
 */
#include "engine/render/Renderer.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/DrawCollector.h"
#include "engine/render/Screenshot.h"

#include <algorithm>

namespace Engine::Render
{

const char* RenderBackendName(RenderBackend backend)
{
    return backend == RenderBackend::Null ? "null" : "gles";
}

Renderer::Renderer(Core::World& world, RenderBackend backend)
    : Renderer(world, backend == RenderBackend::Null ? MakeNullSubmitter() : MakeGlesSubmitter())
{
}

Renderer::Renderer(Core::World& world, std::unique_ptr<IRenderSubmitter> submitter)
    : _submitter(std::move(submitter)), _world(world)
{
    if (!_submitter)
        throw Core::ArgumentNullException("submitter");
}

Renderer::~Renderer()
{
    // The hook captures this object, so it goes first. The submitter goes last, and a GLES one
    // still needs its context current here.
    if (_hook)
        _world.RemoveFrameHook(_hook);
    _lastFrame = {};
    _submitter.reset();
}

TextureCache& Renderer::Textures()
{
    TextureCache* textures = _submitter->Textures();
    if (!textures)
        throw Core::InvalidOperationException("This renderer backend keeps no textures on a GPU");
    return *textures;
}

// The pointer is not owned: remove a source before destroying it. Adding one twice keeps its first
// place in the order.
void Renderer::AddOverlaySource(IOverlaySource* source)
{
    if (!source)
        throw Core::ArgumentNullException("source");
    if (std::find(_sources.begin(), _sources.end(), source) == _sources.end())
        _sources.push_back(source);
}

void Renderer::RemoveOverlaySource(IOverlaySource* source)
{
    std::erase(_sources, source);
}

void Renderer::Render(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw Core::ArgumentOutOfRangeException("width", "The output size must be above 0.");
    _outputWidth = width;
    _outputHeight = height;
    // The count is passed before it is raised, so the first frame is collected as number 0.
    _lastFrame = CollectFrame(_world, _sources, width, height, _stats.Frames);
    _stats.DrawCalls = _submitter->Submit(_lastFrame);
    _stats.Views = static_cast<int>(_lastFrame.Views.size());
    ++_stats.Frames;
}

void Renderer::Present(unsigned framebuffer, int width, int height)
{
    _submitter->Present(framebuffer, width, height);
}

Image Renderer::ReadPixels()
{
    return _submitter->ReadPixels();
}

bool Renderer::SaveScreenshot(const std::filesystem::path& path)
{
    if (!_submitter->DrawsPictures())
    {
        Core::Log::Error("Screenshot " + path.string() + " refused: the " +
                         RenderBackendName(RenderBackend::Null) + " renderer draws no pictures");
        return false;
    }
    Image image = ReadPixels();
    if (image.Rgba.empty())
    {
        Core::Log::Error("Screenshot " + path.string() + ": nothing rendered yet");
        return false;
    }
    return WritePng(path, image);
}

void Renderer::InstallFrameHook(std::function<std::pair<int, int>()> size, std::function<void()> present)
{
    // One hook per renderer: without the removal, a second install would render twice a frame.
    if (_hook)
        _world.RemoveFrameHook(_hook);
    _hook = _world.AddFrameHook(Core::FrameStep::Render,
                                [this, size = std::move(size), present = std::move(present)]
                                {
                                    auto [w, h] = size();
                                    // A window with no area skips the frame: nothing is drawn or
                                    // presented, and the stats stay as they were.
                                    if (w <= 0 || h <= 0)
                                        return;
                                    Render(w, h);
                                    if (present)
                                    {
                                        Present(0, w, h);
                                        present();
                                    }
                                });
}

} // namespace Engine::Render
