#pragma once
// The window and its OpenGL ES 3 context. On the desktop an SDL window; headless, SDL's
// offscreen video driver (EGL, no display server), or when that cannot make a context, an
// EGL surfaceless context with no SDL video at all. The renderer draws into its own
// framebuffers either way; a real window also gets the frame presented. For the null
// renderer no context is made at all.
#include "engine/platform/DisplaySettings.h"
#include "engine/render/RenderSubmitter.h"

#include <memory>
#include <string>
#include <utility>

struct SDL_Window;

namespace Engine::Render
{
class OffscreenContext;
}

namespace Engine::Platform
{

struct WindowOptions
{
    std::string Title = "storyplayer";
    int Width = 1280;
    int Height = 720;
    bool Headless = false;
    bool Fullscreen = false;
    // The null renderer needs no GL context: none is made (headless: no SDL video either).
    Render::RenderBackend Renderer = Render::RenderBackend::Gles;
    // Headless with GLES: EGL and the GL driver (the slowest part of a start, 60-90 ms on
    // llvmpipe) start on a thread of their own while the caller goes on loading its story.
    // See PlatformHost for the frames before the display is open.
    bool OpenInBackground = false;
};

// What a window asked for where there is no display server says.
inline constexpr const char* NoDisplayMessage = "no display; use --headless";

class Window
{
public:
    // Throws InvalidOperationException when no GLES 3 context can be had, and, for a window
    // (not headless), when there is no display to show it on (NoDisplayMessage).
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Headless() const { return _headless; }
    // "SDL window", "SDL offscreen", "EGL surfaceless", or without GL "SDL window without GL"
    // and "none".
    const std::string& Backend() const { return _backend; }
    std::string GlDescription() const;
    SDL_Window* Handle() const { return _window; }

    // The GL context is current on one thread at a time: the one that made the window, until
    // it releases it for another to make current (a window opened beside the story's loading).
    void MakeContextCurrent();
    void ReleaseContext();

    // Pixels the renderer should draw at.
    std::pair<int, int> DrawableSize() const;
    // Presents a window's frame; nothing headless.
    void Swap();

    // What the window's title bar shows (SDL's own title when there is an SDL window).
    std::string Title() const;
    void SetTitle(const std::string& title);

    bool Fullscreen() const { return _fullscreen; }
    void SetFullscreen(bool fullscreen);
    void ToggleFullscreen() { SetFullscreen(!_fullscreen); }

    // Portrait makes the window taller than wide, landscape wider than tall.
    void ApplyOrientation(Orientation orientation);
    // The headless frame size (a real window is resized by its user).
    void SetSize(int width, int height);

private:
    void OpenWithoutGl(const WindowOptions& options);

    bool _headless;
    bool _fullscreen = false;
    std::string _title;
    std::string _backend;
    SDL_Window* _window = nullptr;
    void* _glContext = nullptr;
    std::unique_ptr<Render::OffscreenContext> _offscreen;
    bool _sdlVideo = false;
    int _width;
    int _height;
};

} // namespace Engine::Platform
