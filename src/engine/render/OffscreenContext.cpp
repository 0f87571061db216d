/*
 * Sets up EGL in stages: display, API, config, context, then surface, and ends with the new
 * context current on the calling thread. Handles are stored in the object as they are made, so
 * when a later stage throws, the destructor releases what came before it. MakeCurrent and Release
 * bind and unbind the context for the calling thread, which is how it passes from one thread to
 * another.
 */
#include "engine/render/OffscreenContext.h"

#include "engine/core/Errors.h"
#include "engine/render/Gl.h"

#include <epoxy/egl.h>

namespace Engine::Render
{

namespace
{
// The code is printed in decimal: EGL_BAD_MATCH, 0x3009, reads 12297. A step that fails without an
// EGL error, such as a config search with no match, prints 12288 (EGL_SUCCESS).
[[noreturn]] void Fail(const std::string& what)
{
    throw Core::InvalidOperationException("Cannot create an offscreen GLES 3 context: " + what +
                                          " (EGL error " + std::to_string(eglGetError()) + ")");
}

EGLDisplay OpenDisplay()
{
    // Surfaceless first: it needs no device node and no display server.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    {
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A failure here is not final: control falls through to the default display below.
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
            return display;
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        Fail("no EGL display");
    return display;
}
} // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::Create()
{
    std::unique_ptr<OffscreenContext> result(new OffscreenContext());
    EGLDisplay display = OpenDisplay();
    result->_display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        Fail("no GLES API");
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES3_BIT,
                                       EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count needs its own test.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0)
        Fail("no GLES 3 config");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        Fail("eglCreateContext failed");
    result->_context = context;
    const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
    // A missing pbuffer is no error yet: MakeCurrent then binds without a surface and throws if
    // the driver refuses that.
    result->_surface = surface == EGL_NO_SURFACE ? nullptr : surface;
    result->MakeCurrent();
    return result;
}

OffscreenContext::~OffscreenContext()
{
    if (!_display)
        return;
    // Unbinds first, since EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (_surface)
        eglDestroySurface(_display, _surface);
    if (_context)
        eglDestroyContext(_display, _context);
    // The display stays initialised: Mesa shares it per process and a later context reuses it.
}

void OffscreenContext::MakeCurrent()
{
    EGLSurface surface = _surface ? static_cast<EGLSurface>(_surface) : EGL_NO_SURFACE;
    if (!eglMakeCurrent(_display, surface, surface, _context))
        Fail("eglMakeCurrent failed");
}

// Call it on the thread that holds the context: EGL's binding is per thread.
void OffscreenContext::Release()
{
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Needs a current context, as glGetString returns null without one.
std::string OffscreenContext::Description() const
{
    return std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + " | " +
           reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

} // namespace Engine::Render
