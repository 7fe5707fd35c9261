/*
 * Opens one X connection on first use, keeps it with a framebuffer config and the extension entry
 * points, and makes offscreen contexts with their pbuffers from that record. A host's context is
 * wrapped instead, with the connection and drawable it is current with, if it is. makeCurrent and
 * releaseNative bind and unbind the native context under XLockDisplay. Creation also replaces the
 * process-wide X error handler for a moment, so it runs under a mutex as well.
 */
#include "gfx/renderer/ZKContextGLX.h"

#include "core/ZKLogger.h"
#include "gfx/renderer/ZKRenderer.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstring>
#include <mutex>

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#endif
#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#endif
#ifndef GLX_CONTEXT_FLAGS_ARB
#define GLX_CONTEXT_FLAGS_ARB 0x2094
#define GLX_CONTEXT_DEBUG_BIT_ARB 0x0001
#endif

namespace zk {

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);

// display is filled in last, so a null display marks the whole record as unusable even if config
// is already set. swapInterval may stay null in a usable record, and its caller tests for that.
struct DisplayState
{
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    CreateContextAttribs createContext = nullptr;
    SwapIntervalEXT swapInterval = nullptr;
};

// Holds XLockDisplay on a connection for a scope; a null connection is not locked.
class ScopedDisplayLock
{
public:
    explicit ScopedDisplayLock(Display* display) : display(display)
    {
        if (display)
            XLockDisplay(display);
    }
    ~ScopedDisplayLock()
    {
        if (display)
            XUnlockDisplay(display);
    }
    ScopedDisplayLock(const ScopedDisplayLock&) = delete;
    ScopedDisplayLock& operator=(const ScopedDisplayLock&) = delete;

private:
    Display* display;
};

// Matches whole space-separated names, because a plain substring search would accept a longer one:
// GLX_EXT_swap_control is found inside GLX_EXT_swap_control_tear, but the character after it is an
// underscore, so the search goes on. A null list gives false.
bool hasExtension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = list ? std::strstr(list, name) : nullptr; at; at = std::strstr(at + 1, name))
    {
        // The first test also keeps at[-1] from reading in front of the string.
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

const DisplayState& displayState()
{
    // Runs once, even with several threads arriving together. A failure is kept too: later calls
    // get the same record with a null display and do not try again.
    static const DisplayState state = [] {
        DisplayState s;
        // Several threads of ours make contexts current on this connection.
        XInitThreads();
        // XInitThreads has to come before this, since XLockDisplay has no effect on a connection
        // opened without thread support.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getDisplay", __LINE__, "No X display");
            return s;
        }
        int major = 0;
        int minor = 0;
        const char* extensions = nullptr;
        // Version 1.4 passes by its minor number and 2.0 by its major. With 1.3 the list stays
        // null, which the extension test below treats as a missing extension.
        if (glXQueryVersion(display, &major, &minor) && (major > 1 || minor >= 4))
            extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        if (!hasExtension(extensions, "GLX_ARB_create_context_profile"))
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getDisplay", __LINE__,
                     "No GLX 1.4 with GLX_ARB_create_context_profile");
            XCloseDisplay(display);
            return s;
        }
        // RGB8 without alpha: Mesa's software GLX copies a pbuffer of a 32-bit config through
        // MIT-SHM with a GC of the 24-bit screen and the server answers BadMatch, which ends the
        // process. The back buffer of an offscreen context is for tests only; render targets keep
        // their alpha.
        const int attributes[] = {
            GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 0,
            GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None,
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        // The sizes asked for are minimums, so a config with 10 bits of red can be in the list and
        // is passed over here. The first exact match ends the loop.
        for (int i = 0; configs && i < count && !s.config; ++i)
        {
            // Deeper colour sorts first; only exactly 8 bits a channel and no alpha will do.
            int red = 0;
            int alpha = 0;
            glXGetFBConfigAttrib(display, configs[i], GLX_RED_SIZE, &red);
            glXGetFBConfigAttrib(display, configs[i], GLX_ALPHA_SIZE, &alpha);
            if (red == 8 && alpha == 0)
                s.config = configs[i];
        }
        // Frees only the array; the config handle copied from it stays valid.
        if (configs)
            XFree(configs);
        if (!s.config)
        {
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getDisplay", __LINE__,
                     "No GLX config with RGB8, depth 24 and stencil 8");
            XCloseDisplay(display);
            return s;
        }
        s.createContext = reinterpret_cast<CreateContextAttribs>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        // The extension string is checked first because glXGetProcAddressARB may return a non-null
        // pointer for a function that is not supported.
        if (hasExtension(extensions, "GLX_EXT_swap_control"))
            s.swapInterval = reinterpret_cast<SwapIntervalEXT>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (!s.createContext)
        {
            XCloseDisplay(display);
            return s;
        }
        s.display = display;
        return s;
    }();
    return state;
}

// A failing context creation raises an X error, whose default handler ends the process: errors
// are caught for the call instead. The handler is process-wide, so creations take turns.
std::mutex trapLock;
// Reset and read with trapLock held; trapError sets it.
bool trappedError = false;

int trapError(Display*, XErrorEvent*)
{
    trappedError = true;
    return 0;
}

// Uses the connection current on this thread rather than the library's own, since a wrapped
// context may live on the host's. Without a current connection there is nothing to release.
void releaseCurrent()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return;
    ScopedDisplayLock guard(display);
    glXMakeContextCurrent(display, None, None, nullptr);
}

} // namespace

ContextGLX::ContextGLX(void* glxContext, void* connection, unsigned long drawable, bool ownsDrawable, uint64_t id,
                       Context* share)
    : PlatformContext(glxContext, id, share), connection(connection), drawable(drawable), ownsDrawable(ownsDrawable)
{
}

ContextGLX::~ContextGLX()
{
    // Called here and not left to the base destructor, where virtual calls would no longer reach
    // this class's makeCurrent and releaseNative.
    destroy();
}

void* ContextGLX::getDisplay()
{
    return displayState().display;
}

void* ContextGLX::getCurrentNative()
{
    return glXGetCurrentContext();
}

std::unique_ptr<Context> ContextGLX::createOffscreen(uint64_t id, Context* share)
{
    // Each failure leaves the thread with no context current, natively and in the library's
    // record. A null reason leaves out the second log line.
    auto fail = [](const char* reason) -> std::unique_ptr<Context> {
        logPrint(ERROR, "%s: Failed initializing context.", "createOffscreenContext");
        if (reason)
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "createOffscreenContext", __LINE__, reason);
        releaseCurrent();
        setCurrentContext(nullptr);
        return nullptr;
    };
    const DisplayState& state = displayState();
    if (!state.display)
        return fail("No GLX display");
    Display* display = state.display;
    GLXContext shareNative = share ? static_cast<GLXContext>(share->getNativeContext()) : nullptr;
    int contextAttributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 1,
        GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
        GLX_CONTEXT_FLAGS_ARB, DEBUG_CONTEXT_ENABLED.load() ? GLX_CONTEXT_DEBUG_BIT_ARB : 0, None,
    };
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = None;
    {
        // The mutex is taken before the display lock, and both are dropped at the end of this
        // block, before any call to fail.
        std::lock_guard<std::mutex> trap(trapLock);
        ScopedDisplayLock guard(display);
        trappedError = false;
        XErrorHandler previous = XSetErrorHandler(trapError);
        context = state.createContext(display, state.config, shareNative, True, contextAttributes);
        // X errors arrive asynchronously. Waiting for the server here makes an error from the
        // creation arrive while trapError is still installed; otherwise it could reach the
        // restored handler.
        XSync(display, False);
        if (context && !trappedError)
        {
            const int surfaceAttributes[] = { GLX_PBUFFER_WIDTH, 64, GLX_PBUFFER_HEIGHT, 64, None };
            pbuffer = glXCreatePbuffer(display, state.config, surfaceAttributes);
            XSync(display, False);
        }
        const bool failed = trappedError;
        XSetErrorHandler(previous);
        // An error from either request discards both handles, so the code below sees a null
        // context. A non-null context alone does not prove success.
        if (failed && context)
        {
            if (pbuffer != None)
                glXDestroyPbuffer(display, pbuffer);
            glXDestroyContext(display, context);
            context = nullptr;
            pbuffer = None;
        }
    }
    if (!context)
        return fail("No OpenGL 4.1 core context");
    if (pbuffer == None)
    {
        ScopedDisplayLock guard(display);
        glXDestroyContext(display, context);
        return fail("No 64 x 64 pbuffer");
    }
    // Whatever the thread had current is let go, as with every offscreen creation.
    releaseCurrent();
    setCurrentContext(nullptr);

    std::unique_ptr<ContextGLX> created(new ContextGLX(context, display, pbuffer, true, id, share));
    // Captures the raw handles by value, so the task does not depend on the object's own fields.
    created->setCleanupTask([display, context, pbuffer](Context&) {
        ScopedDisplayLock guard(display);
        glXDestroyPbuffer(display, pbuffer);
        glXDestroyContext(display, context);
    });
    if (!created->initialize())
    {
        // The object goes before fail runs, so fail clears whatever is still current on the thread
        // afterwards.
        created.reset();
        return fail(nullptr);
    }
    // The pbuffer is the back buffer.
    created->getRenderer()->setupBackbufferInfo({ 64, 64 }, 1.0f);
    return created;
}

std::unique_ptr<Context> ContextGLX::wrap(void* glxContext, uint64_t id, Context* share)
{
    if (!glxContext)
        return nullptr;
    Display* display = static_cast<Display*>(getDisplay());
    GLXDrawable drawable = None;
    // The drawable can be learned only while the context is current here; otherwise it stays None.
    if (glXGetCurrentContext() == glxContext)
    {
        display = glXGetCurrentDisplay();
        drawable = glXGetCurrentDrawable();
    }
    if (!display)
        return nullptr;
    // Passing false for ownsDrawable keeps setSwapInterval and swapBuffers off the host's window.
    // No cleanup task is set here, unlike for an offscreen context.
    std::unique_ptr<ContextGLX> wrapper(new ContextGLX(glxContext, display, drawable, false, id, share));
    if (!wrapper->initialize())
        return nullptr;
    return wrapper;
}

void* ContextGLX::currentNative() const
{
    return getCurrentNative();
}

bool ContextGLX::makeCurrent()
{
    // Returning early leaves the drawable bound now in place, even if it differs from the stored
    // one.
    if (glXGetCurrentContext() == getNativeContext())
        return true;
    Display* display = static_cast<Display*>(connection);
    if (!display)
        return false;
    ScopedDisplayLock guard(display);
    return glXMakeContextCurrent(display, drawable, drawable, static_cast<GLXContext>(getNativeContext())) &&
           glXGetCurrentContext() == getNativeContext();
}

void ContextGLX::releaseNative()
{
    releaseCurrent();
}

bool ContextGLX::setSwapInterval(int interval)
{
    // The host presents its own drawable; a pbuffer has no interval to obey but takes the call.
    const DisplayState& state = displayState();
    // Needs the extension, a pbuffer of ours and this context current on the thread. The result is
    // true even when the call is skipped.
    if (state.swapInterval && ownsDrawable && getCurrentNative() == getNativeContext())
    {
        ScopedDisplayLock guard(static_cast<Display*>(connection));
        state.swapInterval(static_cast<Display*>(connection), drawable, interval);
    }
    return true;
}

void ContextGLX::swapBuffers()
{
    // Does nothing for a wrapper, or when another context is current on this thread.
    if (ownsDrawable && getCurrentNative() == getNativeContext())
    {
        ScopedDisplayLock guard(static_cast<Display*>(connection));
        glXSwapBuffers(static_cast<Display*>(connection), drawable);
    }
}

} // namespace zk
