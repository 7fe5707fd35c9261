#include "gfx/renderer/ZKContextEGL.h"

#include "core/ZKLogger.h"
#include "gfx/renderer/ZKRenderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#if defined(__SANITIZE_THREAD__)
// llvmpipe synchronises its rasteriser threads with primitives ThreadSanitizer cannot see, and its
// shader JIT (LLVM) takes its own locks and libgcc's frame-registration lock while a context is
// current; none of these accesses are ours to check. Weak: a test program that lists suppressions
// of its own (the video tests list FFmpeg's) replaces this list and must carry these lines if it
// starts GL contexts.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions()
{
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libLLVM\n"
           "deadlock:__register_frame_info_bases\n"
           "deadlock:__deregister_frame_info_bases\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's leak check records each dynamic TLS block it sees through __tls_get_addr and,
// for a block that starts 16 bytes into a page, reads a header of glibc 2.19 in front of it; with
// the glibc here the block is a plain heap block, so a layout that happens to put one there gives
// the check nonsense bounds and its tracer crashes at exit (seen with GL contexts and their
// threads coming and going in one process). Without that interception the blocks are ordinary heap
// memory reached through the threads' vectors, and leaks are still found. Weak: a program may set
// options of its own.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace zk {

namespace {

struct DisplayState
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};

const DisplayState& displayState()
{
    static const DisplayState state = [] {
        DisplayState s;
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s (EGL error 0x%04X).", "getDisplay", __LINE__,
                     "No surfaceless EGL display", eglGetError());
            return s;
        }
        const EGLint attributes[] = {
            EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE,
        };
        EGLint count = 0;
        if (!eglChooseConfig(display, attributes, &s.config, 1, &count) || count < 1)
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getDisplay", __LINE__,
                     "No EGL config with RGBA8, depth 24 and stencil 8 for desktop OpenGL");
            return s;
        }
        s.display = display;
        return s;
    }();
    return state;
}

// eglGetCurrentContext and eglCreateContext answer for the thread's bound API.
void bindDesktopGL()
{
    eglBindAPI(EGL_OPENGL_API);
}

void releaseCurrent()
{
    bindDesktopGL();
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        display = displayState().display;
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace

ContextEGL::ContextEGL(void* eglContext, void* pbuffer, uint64_t id, Context* share)
    : PlatformContext(eglContext, id, share), surface(pbuffer)
{
}

ContextEGL::~ContextEGL()
{
    destroy();
}

void* ContextEGL::getDisplay()
{
    return displayState().display;
}

void* ContextEGL::getConfig()
{
    return displayState().config;
}

void* ContextEGL::getCurrentNative()
{
    bindDesktopGL();
    EGLContext current = eglGetCurrentContext();
    return current == EGL_NO_CONTEXT ? nullptr : current;
}

std::unique_ptr<Context> ContextEGL::createOffscreen(uint64_t id, Context* share)
{
    auto fail = [](const char* reason) -> std::unique_ptr<Context> {
        logPrint(ERROR, "%s: Failed initializing context.", "createOffscreenContext");
        if (reason)
            logPrint(ERROR, "Escaped from error in %s(%i): %s (EGL error 0x%04X).", "createOffscreenContext", __LINE__,
                     reason, eglGetError());
        releaseCurrent();
        setCurrentContext(nullptr);
        return nullptr;
    };
    EGLDisplay display = getDisplay();
    if (display == EGL_NO_DISPLAY)
        return fail("No EGL display");
    bindDesktopGL();
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
    };
    EGLContext shareNative = share ? static_cast<EGLContext>(share->getNativeContext()) : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display, getConfig(), shareNative, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return fail("No OpenGL 4.1 core context");
    const EGLint surfaceAttributes[] = { EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE };
    EGLSurface pbuffer = eglCreatePbufferSurface(display, getConfig(), surfaceAttributes);
    if (pbuffer == EGL_NO_SURFACE)
    {
        eglDestroyContext(display, context);
        return fail("No 64 x 64 pbuffer");
    }
    // Whatever the thread had current is let go, as with every offscreen creation.
    releaseCurrent();
    setCurrentContext(nullptr);

    std::unique_ptr<ContextEGL> created(new ContextEGL(context, pbuffer, id, share));
    created->setSwapInterval(0);
    created->setCleanupTask([display, context, pbuffer](Context&) {
        eglDestroySurface(display, pbuffer);
        eglDestroyContext(display, context);
    });
    if (!created->initialize())
    {
        created.reset();
        return fail(nullptr);
    }
    // The pbuffer is the back buffer.
    created->getRenderer()->setupBackbufferInfo({ 64, 64 }, 1.0f);
    return created;
}

std::unique_ptr<Context> ContextEGL::wrap(void* eglContext, uint64_t id, Context* share)
{
    if (!eglContext || getDisplay() == EGL_NO_DISPLAY)
        return nullptr;
    std::unique_ptr<ContextEGL> wrapper(new ContextEGL(eglContext, EGL_NO_SURFACE, id, share));
    if (!wrapper->initialize())
        return nullptr;
    return wrapper;
}

void* ContextEGL::currentNative() const
{
    return getCurrentNative();
}

bool ContextEGL::makeCurrent()
{
    bindDesktopGL();
    EGLDisplay display = getDisplay();
    return display != EGL_NO_DISPLAY &&
           eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(getNativeContext())) &&
           eglGetCurrentContext() == getNativeContext();
}

void ContextEGL::releaseNative()
{
    releaseCurrent();
}

bool ContextEGL::setSwapInterval(int interval)
{
    // The interval belongs to the surface current with the context; a pbuffer has none to obey.
    if (getCurrentNative() == getNativeContext())
        eglSwapInterval(getDisplay(), interval);
    return true;
}

void ContextEGL::swapBuffers()
{
    if (surface != EGL_NO_SURFACE && getCurrentNative() == getNativeContext())
        eglSwapBuffers(getDisplay(), surface);
}

} // namespace zk
