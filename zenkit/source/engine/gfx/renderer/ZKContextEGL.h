#pragma once

#include "gfx/renderer/ZKPlatformContext.h"

#include <memory>

namespace zk {

// Contexts through EGL's surfaceless platform (Mesa): OpenGL 4.1 core or later, headless, each
// offscreen context with its own 64 x 64 pbuffer as back buffer; the platform lock is
// PlatformContext's. EGL types stay out of this header: the display, contexts and surfaces are
// passed as untyped handles.
class ContextEGL : public PlatformContext
{
public:
    ~ContextEGL() override;

    static std::unique_ptr<Context> createOffscreen(uint64_t id, Context* share);
    // Wraps an EGLContext made on getDisplay(); it is made current without a surface.
    static std::unique_ptr<Context> wrap(void* eglContext, uint64_t id, Context* share);

    // The process's surfaceless EGL display (initialised on first use), or null without one.
    static void* getDisplay();
    // The config every library context uses (RGBA8, depth 24, stencil 8, pbuffer, desktop GL).
    static void* getConfig();
    // The EGLContext current on this thread for desktop GL, or null.
    static void* getCurrentNative();

    bool setSwapInterval(int interval) override;
    void swapBuffers() override;

    void* getSurface() const { return surface; }

protected:
    void* currentNative() const override;
    bool makeCurrent() override;
    void releaseNative() override;

private:
    ContextEGL(void* eglContext, void* surface, uint64_t id, Context* share);

    void* surface;
};

} // namespace zk
