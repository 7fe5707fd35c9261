#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThreadID.h"
#include "math/ZKRect.h"
#include "affector/context/ZKAffectorContext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zk {

class BufferAllocator;
class GPUMonitor;
class Renderer;
class TextureAllocator;

// The library's GL context: current on at most one thread at a time, made current with activate
// (which takes the platform lock of the native context, then the context's own "Context activate
// lock") and released with deactivate. The platform class (ContextEGL here) implements the
// native slots, ContextGLX under X11 (setPlatform); callers do not change with the platform.
// Contexts created to share with another one see its textures and buffers, but vertex arrays and
// framebuffers stay with the context that made them.
class Context
{
public:
    using CleanupTask = std::function<void(Context&)>;

    // The windowing system every context of the process is made with: EGL's surfaceless platform
    // (headless, the default) or GLX on the X server of DISPLAY, for a program whose windows
    // draw with GLX. Chosen once, before the first context; the static functions below follow it.
    enum class Platform
    {
        EGL,
        GLX
    };
    static void setPlatform(Platform platform);
    static Platform getPlatform();

    // Process-wide switches, set from a program's command line. A debug context is asked for at
    // creation; CRASH_ON_GL_ERROR is kept for callers that check GL errors.
    static std::atomic<bool> DEBUG_CONTEXT_ENABLED;
    static std::atomic<bool> CRASH_ON_GL_ERROR;

    virtual ~Context();

    virtual bool isActive() = 0;
    virtual void lock();
    virtual bool activate() = 0;
    virtual bool deactivate() = 0;
    virtual void unlock();
    virtual bool setSwapInterval(int interval) = 0;
    virtual void swapBuffers() = 0;

    // An initialised offscreen context with a 64 x 64 back buffer, sharing objects with share
    // (null: a root context); null when it cannot be made. Leaves no context current on the
    // calling thread, whether it succeeds or not.
    static std::unique_ptr<Context> createOffscreenContext(uint64_t id, Context* share);
    // Wraps a native context the host made (an EGLContext of ContextEGL::getDisplay(), or a
    // GLXContext under GLX); null when it cannot be initialised.
    static std::unique_ptr<Context> createWrapper(void* nativeContext, uint64_t id, Context* share);
    // The library context this thread activated, or null.
    static Context* getCurrentContext();
    // The native context current on this thread, whoever made it current.
    static void* getCurrentNativeContext();
    static bool isAnyContextActive();
    // Puts the current context's GL state back to its defaults.
    static void cleanGLContextState(Context* context);

    // Once: activates the context unless it is current, initialises GL, the GPU monitor and the
    // renderer, and leaves the context as current or not as it found it.
    bool initialize();
    // Frees what the context owns on the GPU (renderer, then the texture and pixel-buffer pools),
    // with this context current (selected for the call unless it is current already; a context
    // another thread holds is waited for).
    void release();
    bool isInitialized() const { return initialised.load(std::memory_order_acquire); }

    // Stored and returned only; no GL call.
    void setViewPort(const RectT<int>& rect) { viewport = rect; }
    RectT<int> getViewPort() const { return viewport; }

    uint64_t getContextId() const { return contextId; }
    void* getNativeContext() const { return nativeContext; }
    Context* getShareContext() const { return shareContext; }
    bool hasRenderer() const { return renderer != nullptr; }
    Renderer* getRenderer() const { return renderer.get(); }
    GPUMonitor& getGPUMonitor() const { return *gpuMonitor; }
    // The allocators of the root of the share chain: every context of a share group allocates
    // from the primary's pools.
    TextureAllocator& getTextureAllocator() const;
    BufferAllocator& getBufferAllocator() const;

    void setCleanupTask(CleanupTask task) { cleanupTask = std::move(task); }
    void doCleanup();

    // Whether the calling thread holds this context's lock (it activated the context and has not
    // deactivated it).
    bool isLockedByThisThread() const;

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

protected:
    Context(void* nativeContext, uint64_t id, Context* share);
    static void setCurrentContext(Context* context);

private:
    void* nativeContext;
    Context* shareContext;
    uint64_t contextId;
    RectT<int> viewport{};
    CleanupTask cleanupTask;
    std::atomic<bool> initialised{ false };
    CriticalSection lockSection{ false, "Context activate lock" };
    std::atomic<ThreadID> lockHolder{ 0 };
    uint32_t lockDepth = 0;
    std::unique_ptr<GPUMonitor> gpuMonitor;
    std::unique_ptr<TextureAllocator> textureAllocator;
    std::unique_ptr<BufferAllocator> bufferAllocator;
    // Last: it lends from the allocators above (or the root's) and goes first.
    std::unique_ptr<Renderer> renderer;

    static thread_local Context* currentContext;
};

// Makes a context current for a scope: activates it unless it already is current on this thread
// (then it neither locks nor deactivates it), and deactivates at the end only what it activated.
class ScopedContextSelector
{
public:
    explicit ScopedContextSelector(Context& context);
    // Also keeps the context alive for the scope; an empty pointer is never usable.
    explicit ScopedContextSelector(std::shared_ptr<Context> context);
    ~ScopedContextSelector();

    ScopedContextSelector(const ScopedContextSelector&) = delete;
    ScopedContextSelector& operator=(const ScopedContextSelector&) = delete;

    bool isContextUsable() const { return usable; }
    Context& getContext() const { return *context; }
    std::shared_ptr<Context> getSharedContext() const { return shared; }

private:
    void select();

    Context* context;
    std::shared_ptr<Context> shared;
    bool wasActive = false;
    bool usable = false;
};

// The context extension that carries the renderer to render passes and video sources.
class ContextExtensionGFX : public ContextExtension
{
public:
    explicit ContextExtensionGFX(Renderer& renderer) : renderer(renderer) {}
    void accept(VisitorContextExtension& visitor) override { visitor.visit(*this); }
    Renderer& getRenderer() const { return renderer; }

private:
    Renderer& renderer;
};

// Finds the renderer among an affector context's extensions.
class GetGFXContext : public VisitorContextExtension
{
public:
    explicit GetGFXContext(AffectorContext& context) { context.acceptAll(*this); }
    void visit(ContextExtensionGFX& extension) override { renderer = &extension.getRenderer(); }
    bool hasGFXContext() const { return renderer != nullptr; }
    Renderer* getRenderer() const { return renderer; }

private:
    Renderer* renderer = nullptr;
};

namespace gfx {

// One-time graphics initialisation of the process (the GL information record); later calls
// return the first result. Call with a context current.
bool initGL();
bool InitGLExts();
bool InitWGLExts();

} // namespace gfx

} // namespace zk
