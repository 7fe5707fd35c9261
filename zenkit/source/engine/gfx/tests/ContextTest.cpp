/*
 * Exercises the life of a context on the default EGL platform: creation, activation, scoped
 * selection, wrapping a host's context, release, and the reset of GL state. activate() makes a
 * context current and locks it for the calling thread, deactivate() undoes both, and
 * ScopedContextSelector pairs the two over a scope. Many checks are about what is left behind: the
 * context that is current on the thread and who holds its lock. Other tests use a second thread to
 * show that the lock stays with its holder and that a texture uploaded there can be read on the
 * primary.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKFence.h"
#include "gfx/renderer/ZKContextEGL.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <EGL/egl.h>

#include <cstring>
#include <thread>

namespace {

using zk::Context;
using zk::ScopedContextSelector;

// Nothing current on this thread, for the library nor for EGL.
void expectNothingCurrent()
{
    EXPECT_EQ(Context::getCurrentContext(), nullptr);
    EXPECT_EQ(Context::getCurrentNativeContext(), nullptr);
    EXPECT_FALSE(Context::isAnyContextActive());
}

TEST(Contexts, OffscreenCreationLeavesNothingCurrent)
{
    expectNothingCurrent();
    auto first = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isInitialized());
    EXPECT_EQ(first->getContextId(), 0u);
    EXPECT_EQ(first->getShareContext(), nullptr);
    EXPECT_TRUE(first->hasRenderer());
    // The renderer refers back to the context that owns it, and the two must agree.
    EXPECT_EQ(&first->getRenderer()->getContext(), first.get());
    expectNothingCurrent();

    // Also a context the caller had current is let go.
    ASSERT_TRUE(first->activate());
    // Activated by hand and not by a selector, so no scope gives the lock back; the test has to do
    // it.
    EXPECT_EQ(Context::getCurrentContext(), first.get());
    auto second = Context::createOffscreenContext(7, first.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getShareContext(), first.get());
    EXPECT_EQ(second->getContextId(), 7u);
    expectNothingCurrent();
    // The caller still holds the first context's lock; giving it back is its own business.
    EXPECT_TRUE(first->isLockedByThisThread());
    // unlock() and not deactivate(): creating the second context already left nothing current, so
    // only the lock taken by activate() remains.
    first->unlock();
    EXPECT_FALSE(first->isLockedByThisThread());

    // Every offscreen context draws into a 64 x 64 back buffer.
    ScopedContextSelector selector(*second);
    ASSERT_TRUE(selector.isContextUsable());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 64);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The far corner of the 64 x 64 buffer, read as RGBA: byte 2 is the blue that was just
    // cleared.
    EXPECT_EQ(zktest::pixelAt(zktest::readBackBuffer(), 63, 63)[2], 255);
    // right comes back as 3, the value as given, and not as 1 + 3 = 4, which it would be if the
    // third number were a width.
    second->setViewPort({ 1, 2, 3, 4 });
    EXPECT_EQ(second->getViewPort().right, 3);
}

TEST(Contexts, OnlyTheRootContextLogsTheRendererBlock)
{
    zktest::LogCapture log;
    auto root = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.contains("   INFO: ---Info main OpenGL renderer---"));
    EXPECT_TRUE(log.containsText("INFO: Maximum Supported OpenGL version: 4."));
    // Forgets the root's lines; otherwise its renderer block would still be found after the shared
    // context is made.
    log.clear();
    auto shared = Context::createOffscreenContext(1, root.get());
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(log.containsText("---Info main OpenGL renderer---"));
}

TEST(Contexts, SelectorsNestAndDeactivateOnlyWhatTheyActivated)
{
    auto context = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(context, nullptr);
    {
        ScopedContextSelector outer(*context);
        ASSERT_TRUE(outer.isContextUsable());
        {
            // Capturing starts after the outer selector is in place, so an empty log means that
            // selecting an already current context gives no warning.
            zktest::LogCapture log;
            ScopedContextSelector inner(*context);
            EXPECT_TRUE(inner.isContextUsable());
            EXPECT_TRUE(log.lines().empty());
        }
        // The inner selector has ended. Had it deactivated the context, the outer scope would go
        // on without a current context or its lock.
        EXPECT_EQ(Context::getCurrentContext(), context.get());
        EXPECT_TRUE(context->isActive());
        EXPECT_TRUE(context->isLockedByThisThread());
    }
    expectNothingCurrent();
    EXPECT_FALSE(context->isLockedByThisThread());

    // A shared pointer keeps the context alive for the scope.
    std::shared_ptr<Context> shared = std::move(context);
    // Watches without owning, so that the end of the context can be seen from outside.
    std::weak_ptr<Context> watch = shared;
    {
        // The only strong reference moves into the selector. The context thus lives until the
        // scope ends and must be gone right after it, with nothing left current.
        ScopedContextSelector selector(std::move(shared));
        EXPECT_TRUE(selector.isContextUsable());
        EXPECT_EQ(selector.getSharedContext().get(), watch.lock().get());
    }
    EXPECT_TRUE(watch.expired());
    expectNothingCurrent();
}

// A context whose platform refuses to make it current.
class RefusingContext : public Context
{
public:
    RefusingContext() : Context(reinterpret_cast<void*>(0x1), 9, nullptr) {}
    // Never active, so a selector can't take it as already selected and has to try activate().
    bool isActive() override { return false; }
    bool activate() override
    {
        ++activations;
        return false;
    }
    bool deactivate() override
    {
        ++deactivations;
        return true;
    }
    bool setSwapInterval(int) override { return true; }
    void swapBuffers() override {}

    // The counters tell an attempt to select from an attempt to undo it.
    int activations = 0;
    int deactivations = 0;
};

TEST(Contexts, AFailedSelectionIsReportedAndUndoesNothing)
{
    RefusingContext refusing;
    zktest::LogCapture log;
    {
        ScopedContextSelector selector(refusing);
        EXPECT_FALSE(selector.isContextUsable());
    }
    // One attempt and no deactivation: a selector that failed to make its context current has
    // nothing to give back, and undoing it anyway could disturb whatever the thread had before.
    EXPECT_EQ(refusing.activations, 1);
    EXPECT_EQ(refusing.deactivations, 0);
    EXPECT_TRUE(log.contains("WARNING: ScopedContextSelector's context activation failed"));
    {
        // An empty pointer is accepted and simply gives a selector whose context isn't usable.
        ScopedContextSelector empty(std::shared_ptr<Context>{});
        EXPECT_FALSE(empty.isContextUsable());
    }
    // initialize gives up at once; release does nothing for a context never initialised.
    EXPECT_FALSE(refusing.initialize());
    refusing.release();
    // The selector made the first attempt and initialize() the second; a release() that tried as
    // well would make it three.
    EXPECT_EQ(refusing.activations, 2);
}

TEST(Contexts, WrappersInitialiseAndLeaveTheCurrentStateAsFound)
{
    EGLDisplay display = zk::ContextEGL::getDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    // eglCreateContext makes a context for the API bound on this thread, and that is OpenGL ES
    // unless desktop OpenGL is bound first.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
    // Made with the library's own config, as a host would bring it, and shared with no other
    // context.
    EGLContext hostContext = eglCreateContext(display, zk::ContextEGL::getConfig(), EGL_NO_CONTEXT, attributes);
    ASSERT_NE(hostContext, EGL_NO_CONTEXT);
    {
        // Not current before: initialised and let go again.
        auto wrapper = Context::createWrapper(hostContext, 42, nullptr);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->getNativeContext(), hostContext);
        EXPECT_EQ(wrapper->getContextId(), 42u);
        expectNothingCurrent();
        // Current before (made so by the host): still current afterwards.
        ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, hostContext));
        // The host made the context current through EGL directly, behind the library's back, and
        // the warning checked below reports just that mismatch.
        zktest::LogCapture log;
        auto second = Context::createWrapper(hostContext, 43, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Context::getCurrentNativeContext(), hostContext);
        EXPECT_TRUE(log.contains("WARNING: Context is active but not current"));
        // The host takes its context off the thread itself; the wrappers left it current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // A host's context outlives its wrappers.
    EXPECT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, hostContext));
    // Taken off the thread first, because EGL puts off destroying a context for as long as it is
    // current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, hostContext);
    EXPECT_EQ(Context::createWrapper(nullptr, 1, nullptr), nullptr);
}

TEST(Contexts, DeactivatingFromAnotherThreadLeavesTheHoldersLock)
{
    auto context = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->activate());
    zktest::LogCapture log;
    // Starts as true, so that the check below passes only if the thread really ran and wrote
    // false.
    bool otherHeldIt = true;
    // The context is current on the main thread, so deactivate() must refuse here: it logs an
    // error and leaves the lock alone. Giving the lock up would let a third thread activate a
    // context that is still in use.
    std::thread other([&] {
        context->deactivate();
        otherHeldIt = context->isLockedByThisThread();
    });
    // The join also makes the thread's write to otherHeldIt visible, so a plain bool is enough.
    other.join();
    EXPECT_TRUE(log.contains("  ERROR: Incorrect context used for context deactivation"));
    EXPECT_FALSE(otherHeldIt);
    // The holder still has it, current and locked, and draws on.
    EXPECT_TRUE(context->isLockedByThisThread());
    EXPECT_EQ(Context::getCurrentContext(), context.get());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(zktest::pixelAt(zktest::readBackBuffer(), 0, 0)[0], 255);
    EXPECT_TRUE(context->deactivate());
    // Now another thread may take it.
    bool taken = false;
    // Activation and deactivation happen on the same thread, so the lock doesn't stay with a
    // thread that has ended.
    std::thread next([&] {
        taken = context->activate();
        if (taken)
            context->deactivate();
    });
    next.join();
    EXPECT_TRUE(taken);
}

TEST(Contexts, ATextureMadeOnTheDmaContextReadsBackOnThePrimary)
{
    auto primary = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(primary, nullptr);
    auto dma = Context::createOffscreenContext(2, primary.get());
    ASSERT_NE(dma, nullptr);

    std::vector<uint8_t> data(40 * 30 * 4);
    // 13 is odd, so any 256 bytes in a row are all different: i = 0 gives 1, i = 1 gives 14, i =
    // 20 gives 261, stored as 5. A shifted row therefore shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    zk::Texture texture;
    std::unique_ptr<zk::Fence> uploaded;
    // The assertions in here end only the lambda, so the fence, made as its last step, doubles as
    // the sign of success.
    std::thread upload([&] {
        ScopedContextSelector selector(*dma);
        ASSERT_TRUE(selector.isContextUsable());
        ASSERT_TRUE(texture.create(data.data(), 40, 30, zk::Texture::RGBA8));
        // Flushed: the primary waits on it from another context.
        uploaded = zk::Fence::create(true);
    });
    upload.join();
    ASSERT_NE(uploaded, nullptr);

    ScopedContextSelector selector(*primary);
    ASSERT_TRUE(selector.isContextUsable());
    // Without this wait the primary could read the texture before the DMA context's upload has
    // finished.
    EXPECT_NE(uploaded->waitForDone(), GLenum(GL_TIMEOUT_EXPIRED));
    uploaded.reset();
    ASSERT_TRUE(glIsTexture(texture.getGLName()));
    const std::vector<uint8_t> pixels = texture.getPixels();
    size_t wrong = 0;
    // getPixels() returns rows of the texture's hardware width, here 64 texels for a logical width
    // of 40. Row 1 therefore starts at byte 256 of the pixels but at byte 160 of the data, and
    // only the first 160 bytes of a row are compared. The sum counts the rows that differ.
    for (size_t y = 0; y < 30; ++y)
        wrong += std::memcmp(&pixels[y * 64 * 4], &data[y * 40 * 4], 40 * 4) != 0;
    EXPECT_EQ(wrong, 0u);
    // Released while the primary is still current, as deleting a GL texture needs a context of its
    // share group.
    texture.release();
}

TEST(Contexts, ReleaseSelectsItsOwnContextAndGivesTheOtherBack)
{
    auto primary = Context::createOffscreenContext(0, nullptr);
    auto secondary = Context::createOffscreenContext(1, primary.get());
    ASSERT_TRUE(primary && secondary);
    {
        ScopedContextSelector selector(*primary);
        ASSERT_TRUE(selector.isContextUsable());
        zktest::LogCapture log;
        // The secondary isn't current here. Its GL objects can be freed only in their own context,
        // so release() has to switch to it and then back to the primary that the selector holds.
        secondary->release();
        // The renderer saw its own context current while it released.
        EXPECT_FALSE(log.containsText("Renderer released without its own context current"));
        EXPECT_FALSE(secondary->isInitialized());
        // The thread's context is the primary again, with the lock count it had.
        EXPECT_EQ(Context::getCurrentContext(), primary.get());
        EXPECT_EQ(Context::getCurrentNativeContext(), primary->getNativeContext());
        EXPECT_FALSE(secondary->isLockedByThisThread());
    }
    // The selector could still give up the primary normally, so the switch inside release() left
    // no extra lock on it.
    expectNothingCurrent();
    EXPECT_FALSE(primary->isLockedByThisThread());
    // With nothing current, release leaves nothing current.
    primary->release();
    EXPECT_FALSE(primary->isInitialized());
    expectNothingCurrent();
}

class ContextStateTest : public zktest::GLContextTest
{
};

TEST_F(ContextStateTest, CleaningTheStateRestoresDefaults)
{
    // Without a context only GL is reset; with one, its renderer's state cache also forgets what it
    // held and enables the depth test with an always-passing function, as its default state says.
    zk::RenderContext& cache = context().getRenderer()->getRenderContext();
    // Both cases start from the same disturbed state. Without a context the depth test ends up off
    // with GL_LESS, which are GL's own defaults; with one it ends up on with GL_ALWAYS.
    const struct
    {
        const char* name;
        Context* context;
        bool depthTest;
        GLint depthFunc;
    } cases[] = {
        { "without context", nullptr, false, GL_LESS },
        { "with context", &context(), true, GL_ALWAYS },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // Bound through the cache, on a unit other than 0, so that GL and the cache both hold
        // something to be cleared.
        ASSERT_TRUE(cache.bind2DTexture(3, texture, zk::SamplerState::getZKDefault()));
        cache.setRenderState(zk::RenderState::getStraight2D().withDepthBufferEnabled(true));
        // From here on GL is changed directly, so the cache doesn't know of these values and a
        // reset can't rely on what it remembers.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_FALSE);
        // Green and alpha are masked off, which is why entries 1 and 3 of the mask are the ones
        // checked after the reset.
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        Context::cleanGLContextState(c.context);
        // Starts from -1, so a query that GL rejects can't pass for a binding of 0.
        auto integer = [](GLenum name) {
            GLint v = -1;
            glGetIntegerv(name, &v);
            return v;
        };
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        // Texture and sampler bindings are reported for the active unit, so unit 3 is selected to
        // look at them and unit 0 is selected again afterwards.
        glActiveTexture(GL_TEXTURE3);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(integer(GL_SAMPLER_BINDING), 0);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, c.depthTest);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
        EXPECT_EQ(integer(GL_DEPTH_FUNC), c.depthFunc);
        EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW);
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[1] && mask[3]);
        // With a context its renderer's vertex array is bound again.
        EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING),
                  c.context ? GLint(context().getRenderer()->getDefaultVAO().getGLID()) : 0);
        // A default vertex array with the name 0 would make the two cases of the check above look
        // the same.
        EXPECT_NE(context().getRenderer()->getDefaultVAO().getGLID(), 0u);
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
        if (c.context)
        {
            // Checked only with a context: without one the cache isn't told of the reset and may
            // still believe in the old bindings.
            EXPECT_EQ(cache.getBoundTexture(3), 0u);
            EXPECT_EQ(cache.getBoundSampler(3), nullptr);
            EXPECT_TRUE(cache.getCurrentRenderState() == zk::RenderState::getContextDefault());
        }
        // Start the next case from what the cache believes.
        cache.assumeDefaultContextState();
        glDeleteTextures(1, &texture);
    }
}

TEST(Contexts, TheGraphicsExtensionCarriesTheRenderer)
{
    auto context = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(context, nullptr);
    zk::AffectorContext affectors;
    {
        // With no graphics extension added, the lookup answers with false and a null renderer
        // instead of failing.
        zk::GetGFXContext none(affectors);
        EXPECT_FALSE(none.hasGFXContext());
        EXPECT_EQ(none.getRenderer(), nullptr);
    }
    // The affector context takes ownership of the extension, while the renderer still belongs to
    // the context, which therefore has to outlive its use through the extension.
    affectors.addExtension(std::make_unique<zk::ContextExtensionGFX>(*context->getRenderer()));
    zk::GetGFXContext found(affectors);
    EXPECT_TRUE(found.hasGFXContext());
    // The very same renderer must come back, not another one for the same context.
    EXPECT_EQ(found.getRenderer(), context->getRenderer());
}

} // namespace
