#pragma once

#include "gfx/renderer/ZKPlatformContext.h"

#include <memory>

namespace zk {

// Contexts through GLX on an X server, for a program whose windows draw with GLX (EGL and GLX
// contexts cannot share objects). Offscreen contexts are OpenGL 4.1 core or later, made on the
// library's own XOpenDisplay() connection, each with its own 64 x 64 pbuffer as back buffer (RGB,
// no alpha). A wrapped context is the host's (a windowing toolkit's) and lives on the host's
// connection: every GLX call of ours on a connection holds XLockDisplay, as the host's own threads
// use it too. The platform lock is PlatformContext's. X and GLX types stay out of this header.
class ContextGLX : public PlatformContext
{
public:
    ~ContextGLX() override;

    static std::unique_ptr<Context> createOffscreen(uint64_t id, Context* share);
    // Wraps a GLXContext the host made. When it is current on this thread, its connection and
    // drawable are the ones it is made current with later; otherwise the library's connection
    // with no drawable.
    static std::unique_ptr<Context> wrap(void* glxContext, uint64_t id, Context* share);

    // The library's own connection to the X server of DISPLAY (opened on first use), or null
    // without a server or without GLX 1.4 and GLX_ARB_create_context_profile there.
    static void* getDisplay();
    // The GLXContext current on this thread, or null.
    static void* getCurrentNative();

    bool setSwapInterval(int interval) override;
    void swapBuffers() override;

    // The connection and drawable the context is made current with (a pbuffer offscreen).
    void* getConnection() const { return connection; }
    unsigned long getDrawable() const { return drawable; }

protected:
    void* currentNative() const override;
    bool makeCurrent() override;
    void releaseNative() override;

private:
    ContextGLX(void* glxContext, void* connection, unsigned long drawable, bool ownsDrawable, uint64_t id,
               Context* share);

    void* connection;
    unsigned long drawable;
    // Offscreen: the pbuffer is ours to present. A wrapper never swaps the host's window.
    bool ownsDrawable;
};

} // namespace zk
