#pragma once
// An OpenGL ES 3 context with no window, no display server and no X: EGL on Mesa's
// surfaceless platform (a 1x1 pbuffer where the driver wants a surface). The renderer draws
// into its own framebuffers, so tests, benchmarks and headless runs need nothing more.
#include <memory>
#include <string>

namespace Engine::Render
{

class OffscreenContext
{
public:
    // Throws InvalidOperationException when no GLES 3 context can be made.
    static std::unique_ptr<OffscreenContext> Create();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    void MakeCurrent();
    // Leaves the calling thread without a current context, so that another thread can take it.
    void Release();
    // "OpenGL ES 3.2 Mesa ... | llvmpipe ...", for the log.
    std::string Description() const;

private:
    OffscreenContext() = default;
    void* _display = nullptr;
    void* _context = nullptr;
    void* _surface = nullptr;
};

} // namespace Engine::Render
