/*
 * Ties a GL context to its monitor, allocators and renderer, and tracks which thread holds it. The
 * platform setting routes creation, wrapping and native lookups to GLX or EGL. initialize brings
 * up GL, then the monitor, then the renderer; release frees the renderer before the allocators.
 * Contexts in a share chain hand out the allocators of the chain's root. The lock counts nested
 * holds, and the current context is remembered per thread. ScopedContextSelector activates a
 * context for a scope and gives back only what it activated itself.
 */
#include "gfx/renderer/ZKContext.h"

#include "core/ZKLogger.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContextEGL.h"
#include "gfx/renderer/ZKContextGLX.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureAllocator.h"

namespace zk {

thread_local Context* Context::currentContext = nullptr;
std::atomic<bool> Context::DEBUG_CONTEXT_ENABLED{ false };
std::atomic<bool> Context::CRASH_ON_GL_ERROR{ false };

namespace {

std::atomic<Context::Platform> platformInUse{ Context::Platform::EGL };

} // namespace

// Belongs before the first context is created: the factories and getCurrentNativeContext read the
// setting at each call, so a later change would put their questions to the other API.
void Context::setPlatform(Platform platform)
{
    platformInUse.store(platform, std::memory_order_release);
}

Context::Platform Context::getPlatform()
{
    return platformInUse.load(std::memory_order_acquire);
}

// Members are initialised in the order the class declares them, so the monitor must be declared
// before the allocators that take a reference to it. The renderer's swap callback captures this
// and must not be called once the context is gone.
Context::Context(void* native, uint64_t id, Context* share)
    : nativeContext(native),
      shareContext(share),
      contextId(id),
      gpuMonitor(std::make_unique<GPUMonitor>()),
      textureAllocator(std::make_unique<TextureAllocator>(*gpuMonitor)),
      bufferAllocator(std::make_unique<BufferAllocator>(*gpuMonitor)),
      renderer(std::make_unique<Renderer>(*this, [this] { swapBuffers(); }))
{
}

Context::~Context()
{
    // The renderer gives its textures and buffers back to the allocators before they go.
    renderer.reset();
}

namespace {

// Follows the share links to the context that shares with no other: if A shares with B and B with
// C, both A and B resolve to C. The links are raw pointers, so the contexts up the chain must
// still exist; a context without a share is its own root.
const Context& rootOf(const Context& context)
{
    const Context* root = &context;
    while (root->getShareContext())
        root = root->getShareContext();
    return *root;
}

} // namespace

TextureAllocator& Context::getTextureAllocator() const
{
    const Context& root = rootOf(*this);
    return *root.textureAllocator;
}

BufferAllocator& Context::getBufferAllocator() const
{
    const Context& root = rootOf(*this);
    return *root.bufferAllocator;
}

void Context::lock()
{
    lockSection.enter();
    // The depth changes only while the section is held. Nested calls on one thread raise it from 1
    // to 2 and leave the holder as it was, which relies on lockSection letting its holder enter
    // again.
    if (lockDepth++ == 0)
        lockHolder.store(currentThreadID(), std::memory_order_release);
}

void Context::unlock()
{
    // Only a lock this thread holds is given back: unlocking another thread's hold would hand
    // the context to a third thread while the holder still draws with it.
    if (!isLockedByThisThread())
        return;
    // The holder is cleared before the section is left; done afterwards, it could wipe the ID that
    // the next thread had just stored.
    if (--lockDepth == 0)
        lockHolder.store(0, std::memory_order_release);
    lockSection.exit();
}

bool Context::isLockedByThisThread() const
{
    // Works without taking the lock: only the calling thread ever stores its own ID, so a change
    // made by another thread meanwhile cannot turn the answer wrong.
    return lockHolder.load(std::memory_order_acquire) == currentThreadID();
}

std::unique_ptr<Context> Context::createOffscreenContext(uint64_t id, Context* share)
{
    if (getPlatform() == Platform::GLX)
        return ContextGLX::createOffscreen(id, share);
    return ContextEGL::createOffscreen(id, share);
}

std::unique_ptr<Context> Context::createWrapper(void* native, uint64_t id, Context* share)
{
    if (getPlatform() == Platform::GLX)
        return ContextGLX::wrap(native, id, share);
    return ContextEGL::wrap(native, id, share);
}

Context* Context::getCurrentContext()
{
    return currentContext;
}

void Context::setCurrentContext(Context* context)
{
    currentContext = context;
}

void* Context::getCurrentNativeContext()
{
    if (getPlatform() == Platform::GLX)
        return ContextGLX::getCurrentNative();
    return ContextEGL::getCurrentNative();
}

bool Context::isAnyContextActive()
{
    return getCurrentNativeContext() != nullptr;
}

// Puts the listed state back to GL's initial values, for the context current on the calling
// thread. The context argument may be null; then only GL itself is reset and no renderer is told.
void Context::cleanGLContextState(Context* context)
{
    glUseProgram(0);
    // Starting at 0 means the loop is skipped if the query leaves the value untouched.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // Sampler and texture bindings are kept per unit, so each unit is selected in turn; with 16
    // units this covers 0 to 15, and unit 0 is made active again afterwards.
    for (GLint unit = 0; unit < units; ++unit)
    {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindSampler(static_cast<GLuint>(unit), 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // One and zero make the source replace the destination, should blending be enabled without
    // setting factors.
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The state cache forgets what it held and takes GL's state (with its depth test) as default;
    // the renderer's vertex array is bound again for drawing.
    if (context && context->hasRenderer())
    {
        context->getRenderer()->getRenderContext().assumeDefaultContextState();
        context->getRenderer()->bindDefaultVAO();
    }
}

bool Context::initialize()
{
    // Remembers whether the caller had the context active, so that only an activation made here is
    // undone at the end.
    const bool wasActive = isActive();
    if (!wasActive && !activate())
        return false;
    const bool glReady = gfx::initGL();
    if (!glReady)
    {
        logPrint(ERROR, "%s: Cannot initialize OpenGL.", "initialize");
    }
    else
    {
        // Only a context that shares with no other logs the driver details, so further contexts of
        // a share chain do not repeat them.
        if (!shareContext)
        {
            auto text = [](GLenum name) {
                const GLubyte* s = glGetString(name);
                // glGetString may return null, which must not reach a %s format.
                return s ? reinterpret_cast<const char*>(s) : "";
            };
            GLint major = 0, minor = 0;
            glGetIntegerv(GL_MAJOR_VERSION, &major);
            glGetIntegerv(GL_MINOR_VERSION, &minor);
            logPrint(INFO, "---Info main OpenGL renderer---");
            logPrint(INFO, "Driver Vendor : %s", text(GL_VENDOR));
            logPrint(INFO, "Renderer Name: %s", text(GL_RENDERER));
            logPrint(INFO, "Driver Version: %s", text(GL_VERSION));
            logPrint(INFO, "OpenGL shader language version: %s", text(GL_SHADING_LANGUAGE_VERSION));
            logPrint(INFO, "Maximum Supported OpenGL version: %d.%d", major, minor);
            logPrint(INFO, "-------------------------------");
        }
        // Has to follow initGL and run while the context is active, because the strategies query
        // GL.
        gpuMonitor->init();
        const bool rendererReady = renderer->initialize();
        if (!rendererReady)
            logPrint(ERROR, "Failed initializing renderer.");
        // Set last, so a thread that sees true also sees the finished renderer; a failed renderer
        // leaves the context uninitialised.
        initialised.store(rendererReady, std::memory_order_release);
    }
    // A context this call activated is given back also when GL could not be initialised, so the
    // failed context holds no lock when it is destroyed.
    if (!wasActive)
        deactivate();
    return isInitialized();
}

void Context::release()
{
    if (!isInitialized())
        return;
    // The renderer goes first, while the allocators can still take back what it holds. Clearing
    // the flag last makes a second release return at once.
    auto freeResources = [this] {
        renderer->release();
        textureAllocator->release();
        bufferAllocator->release();
        initialised.store(false, std::memory_order_release);
    };
    if (isActive())
    {
        freeResources();
        return;
    }
    // Vertex arrays and framebuffers belong to this context alone: select it for the release and
    // give the thread back the context it had current.
    Context* previous = getCurrentContext();
    // When the context cannot be activated nothing is freed and it still counts as initialised, so
    // release can be tried again.
    if (!activate())
        return;
    freeResources();
    deactivate();
    if (previous && previous != this && previous->activate())
        previous->unlock(); // the thread already held it: keep the lock count as it was
}

void Context::doCleanup()
{
    if (cleanupTask)
        cleanupTask(*this);
}

ScopedContextSelector::ScopedContextSelector(Context& c) : context(&c)
{
    select();
}

// The raw pointer must be taken before c is moved from, which requires context to be declared
// before shared. The shared pointer keeps the context alive for the whole scope.
ScopedContextSelector::ScopedContextSelector(std::shared_ptr<Context> c) : context(c.get()), shared(std::move(c))
{
    select();
}

void ScopedContextSelector::select()
{
    if (!context)
    {
        logPrint(WARNING, "ScopedContextSelector's context activation failed");
        return;
    }
    wasActive = context->isActive();
    // A context that is already active is used as it is, so an inner selector does not end the
    // activation of an outer one.
    if (wasActive)
    {
        usable = true;
        return;
    }
    usable = context->activate();
    if (!usable)
        logPrint(WARNING, "ScopedContextSelector's context activation failed");
}

ScopedContextSelector::~ScopedContextSelector()
{
    // Deactivation comes before the shared pointer is dropped, since that may be the last
    // reference and destroy the context.
    if (context && !wasActive && usable)
        context->deactivate();
    shared.reset();
}

namespace gfx {

namespace {
bool triedInit = false;
bool initResult = false;
} // namespace

// The first call collects the graphics information, and later calls return the stored result
// without collecting it again; the first caller therefore needs its context current.
bool initGL()
{
    if (triedInit)
        return initResult;
    triedInit = true;
    filloutGfxInfo();
    initResult = true;
    return initResult;
}

bool InitGLExts()
{
    return true;
}

bool InitWGLExts()
{
    return true;
}

} // namespace gfx

} // namespace zk
