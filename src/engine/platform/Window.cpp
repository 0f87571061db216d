/*
 * Opens one of several displays and then answers size, title, fullscreen and present calls for
 * whichever was opened. The constructor tries an SDL window with a GLES 3 context; a headless run
 * falls back to a surfaceless EGL context, while a run that wanted a visible window throws. The
 * null renderer branches off early and gets no context. Later methods choose their path by testing
 * _window, _glContext and _offscreen, and the last two are never both set.
 */
#include "engine/platform/Window.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/render/Gl.h"
#include "engine/render/OffscreenContext.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

namespace Engine::Platform
{

namespace
{
// On failure window is null, whichever step failed, and the constructor tests only that to decide
// between its fallback and an exception.
bool CreateSdlContext(const WindowOptions& options, bool headless, SDL_Window*& window, void*& context)
{
    // SDL chooses the window's pixel format from these attributes, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!headless)
        flags |= SDL_WINDOW_RESIZABLE;
    if (options.Fullscreen && !headless)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              options.Width, options.Height, flags);
    if (!window)
        return false;
    context = SDL_GL_CreateContext(window);
    if (!context)
    {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    // The swap interval below applies to the current context, so this call has to come first.
    SDL_GL_MakeCurrent(window, context);
    // The pacer holds the frame rate; vsync where there is a display.
    if (!headless)
        SDL_GL_SetSwapInterval(1);
    return true;
}
} // namespace

Window::Window(const WindowOptions& options)
    : _headless(options.Headless), _title(options.Title), _width(std::max(1, options.Width)),
      _height(std::max(1, options.Height))
{
    if (options.Renderer == Render::RenderBackend::Null)
    {
        OpenWithoutGl(options);
        return;
    }
    // SDL reads the hint while video starts. Setting it after SDL_InitSubSystem would not change
    // the driver.
    if (_headless)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    else
        SDL_ResetHint(SDL_HINT_VIDEODRIVER); // an earlier headless window in this process set it
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
    {
        _sdlVideo = true;
        // With no display server SDL quietly picks a driver that shows nothing; a window
        // nobody can see is not what was asked for.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!_headless && driver &&
            (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0))
        {
            // A constructor that throws never reaches the destructor, so the subsystems started
            // above are given back here.
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            throw Core::InvalidOperationException(NoDisplayMessage);
        }
        if (CreateSdlContext(options, _headless, _window, _glContext))
            _backend = _headless ? "SDL offscreen" : "SDL window";
        else
            Core::Log::Error(std::string("SDL cannot make a GLES 3 context: ") + SDL_GetError());
    }
    else if (_headless)
        Core::Log::Error(std::string("SDL video does not start: ") + SDL_GetError());
    else
    {
        // Copied before the next SDL call, which may overwrite SDL's error text.
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        throw Core::InvalidOperationException(std::string(NoDisplayMessage) + " (SDL video: " + reason + ")");
    }

    if (!_window)
    {
        if (!_headless)
            throw Core::InvalidOperationException("Cannot open a window with OpenGL ES 3 (try --headless)");
        // Events still come through SDL (none headless, but the pump stays the same).
        if (_sdlVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Video has just been quit, and the cleared flag keeps the destructor from quitting it a
        // second time.
        _sdlVideo = false;
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        _offscreen = Render::OffscreenContext::Create();
        _backend = "EGL surfaceless";
    }
    // SDL unloads the GL libraries when video quits; keeping them mapped lets leak checkers
    // name the driver's one-time allocations (suppressed in LeakSuppressions.h) and avoids
    // reloading the driver when a second window opens in the same process.
    for (const char* library :
         {"libEGL.so.1", "libEGL_mesa.so.0", "libGLESv2.so.2", "libgallium_dri.so", "swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // A headless window never counts as fullscreen, so ApplyOrientation can still swap its sides.
    _fullscreen = options.Fullscreen && !_headless;
    Core::Log::Info("Display " + _backend + ": " + GlDescription());
}

// The window is made without SDL_WINDOW_OPENGL and _glContext stays null. That makes Swap do
// nothing and DrawableSize report the plain window size.
void Window::OpenWithoutGl(const WindowOptions& options)
{
    _backend = "none";
    if (!_headless)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw Core::InvalidOperationException(std::string("SDL video does not start: ") + SDL_GetError());
        _sdlVideo = true;
        Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
        if (options.Fullscreen)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        _window = SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options.Width, options.Height, flags);
        if (!_window)
            throw Core::InvalidOperationException(std::string("Cannot open a window: ") + SDL_GetError());
        _backend = "SDL window without GL";
    }
    else
        SDL_InitSubSystem(SDL_INIT_EVENTS);
    _fullscreen = options.Fullscreen && !_headless;
    Core::Log::Info("Display " + _backend + ": the null renderer draws no pictures");
}

// Tears down in dependency order: the context before its window, and both before SDL video. SDL
// counts subsystem starts, so another window open in the process keeps its video.
Window::~Window()
{
    if (_glContext)
        SDL_GL_DeleteContext(_glContext);
    if (_window)
        SDL_DestroyWindow(_window);
    // Left to the member's own destructor, this would run only after the SDL subsystems had quit.
    _offscreen.reset();
    if (_sdlVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

std::string Window::GlDescription() const
{
    // GL may only be queried when there is a context, and the null renderer has none.
    if (!_glContext && !_offscreen)
        return "no GL context";
    // Either string can come back null, and building a std::string from null is undefined, hence
    // the "?".
    const auto* version = glGetString(GL_VERSION);
    const auto* renderer = glGetString(GL_RENDERER);
    return std::string(version ? reinterpret_cast<const char*>(version) : "?") + " | " +
           (renderer ? reinterpret_cast<const char*>(renderer) : "?");
}

// SDL refuses while another thread still holds the context, so that thread calls ReleaseContext
// first. With the null renderer both tests fail and nothing happens.
void Window::MakeContextCurrent()
{
    if (_glContext && SDL_GL_MakeCurrent(_window, _glContext) != 0)
        throw Core::InvalidOperationException(std::string("Cannot make the GL context current: ") +
                                              SDL_GetError());
    if (_offscreen)
        _offscreen->MakeCurrent();
}

void Window::ReleaseContext()
{
    if (_glContext)
        SDL_GL_MakeCurrent(_window, nullptr);
    if (_offscreen)
        _offscreen->Release();
}

std::pair<int, int> Window::DrawableSize() const
{
    // SetSize does not resize a headless SDL window, so the remembered size is the one to draw at.
    if (_headless || !_window)
        return {_width, _height};
    int w = 0, h = 0;
    // On a high-DPI display pixels outnumber window units: a 1280 x 720 window at scale 2 is drawn
    // at 2560 x 1440.
    if (_glContext)
        SDL_GL_GetDrawableSize(_window, &w, &h);
    else
        SDL_GetWindowSize(_window, &w, &h);
    return {w, h};
}

void Window::Swap()
{
    // SDL's offscreen driver also has a window and a context, so the headless test is needed
    // besides the other two.
    if (_window && _glContext && !_headless)
        SDL_GL_SwapWindow(_window);
}

std::string Window::Title() const
{
    return _window ? std::string(SDL_GetWindowTitle(_window)) : _title;
}

void Window::SetTitle(const std::string& title)
{
    _title = title;
    if (_window)
        SDL_SetWindowTitle(_window, title.c_str());
}

void Window::SetFullscreen(bool fullscreen)
{
    if (_headless || !_window || fullscreen == _fullscreen)
        return;
    if (SDL_SetWindowFullscreen(_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    {
        Core::Log::Error(std::string("Fullscreen switch failed: ") + SDL_GetError());
        return;
    }
    // Changed only after SDL agreed, so after a failed switch ToggleFullscreen asks for the same
    // mode again.
    _fullscreen = fullscreen;
    Core::Log::Info(fullscreen ? "Fullscreen on" : "Fullscreen off");
}

// Swaps the sides when the shape disagrees with the request. Portrait on a 1280 x 720 window gives
// 720 x 1280, and asking again changes nothing.
void Window::ApplyOrientation(Orientation orientation)
{
    auto [w, h] = DrawableSize();
    // SetSize takes window units, not pixels. With drawable pixels, a window on a scaled display
    // would grow with each turn.
    if (!_headless && _window)
        SDL_GetWindowSize(_window, &w, &h);
    const bool portrait = h > w;
    if (orientation == Orientation::AutoRotation || (orientation == Orientation::Portrait) == portrait)
        return;
    if (_fullscreen)
        return; // a desktop's screen does not turn
    SetSize(h, w);
}

void Window::SetSize(int width, int height)
{
    // At least 1 x 1, so a zero or negative request cannot leave an empty frame.
    _width = std::max(1, width);
    _height = std::max(1, height);
    if (_window && !_headless)
        SDL_SetWindowSize(_window, _width, _height);
}

} // namespace Engine::Platform
