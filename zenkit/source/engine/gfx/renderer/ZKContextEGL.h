#pragma once

#include "gfx/renderer/ZKContext.h"

#include <memory>
#include <mutex>

namespace zk {

// Contexts through EGL's surfaceless platform (Mesa): OpenGL 4.1 core or later, headless, each
// offscreen context with its own 64 x 64 pbuffer as back buffer. The platform lock is a mutex per
// native context, shared by every Context that wraps the same one. EGL types stay out of this
// header: the display, contexts and surfaces are passed as untyped handles.
class ContextEGL : public Context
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

    bool isActive() override;
    void lock() override;
    bool activate() override;
    bool deactivate() override;
    void unlock() override;
    bool setSwapInterval(int interval) override;
    void swapBuffers() override;

    void* getSurface() const { return surface; }

private:
    ContextEGL(void* eglContext, void* surface, uint64_t id, Context* share);

    void* surface;
    std::shared_ptr<std::recursive_mutex> nativeLock;
};

} // namespace zk
