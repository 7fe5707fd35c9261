/*
 * Exercises contexts made through GLX: a manager's primary, secondary and DMA contexts that share
 * GL objects, and a wrapper around a context the host made on its own X connection. The fixture
 * switches the library's platform setting to GLX before a test and back to EGL after it. Texture
 * sharing is checked by content: one context uploads four coloured quadrants, another blits them
 * into its back buffer and reads them back. The last test stays off the fixture and so sees the
 * EGL default.
 */
#include "core/threads/ZKCriticalSection.h"
#include "gfx/ZKFence.h"
#include "gfx/renderer/ZKContextGLX.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using zk::Context;
using zk::ScopedContextSelector;

// Every test here makes its contexts through GLX and puts the process back on EGL afterwards, so
// the other tests of the program see the default.
class GLXContexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves out the test body but still runs TearDown, which then just sets
        // EGL again.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: GLX contexts need an X server (the test script starts Xvfb)";
        if (!zk::ContextGLX::getDisplay())
            GTEST_SKIP() << "the X server of DISPLAY has no GLX 1.4 with core profiles";
        // Fails here if an earlier test left the platform switched, as TearDown restores EGL and
        // not a remembered value.
        ASSERT_EQ(Context::getPlatform(), Context::Platform::EGL);
        Context::setPlatform(Context::Platform::GLX);
    }
    void TearDown() override { Context::setPlatform(Context::Platform::EGL); }
};

// A 16 x 16 texture of four quadrants in four opaque colours (a GLX back buffer has no alpha).
std::vector<uint8_t> quadrants()
{
    const uint8_t colours[4][4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 0, 255 } };
    std::vector<uint8_t> data(16 * 16 * 4);
    // The colour index is two quadrant rows of two: x = 9, y = 3 gives 0 * 2 + 1 = 1, green; x =
    // 3, y = 12 gives 1 * 2 + 0 = 2, blue. With four different colours a flipped or shifted copy
    // can't compare equal.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::memcpy(&data[size_t(y * 16 + x) * 4], colours[(y / 8) * 2 + x / 8], 4);
    return data;
}

// Draws the texture's first 16 x 16 texels 1:1 into the bottom left of the current draw
// framebuffer and reads them back from there.
std::vector<uint8_t> drawAndReadBack(GLuint texture, GLint drawFramebuffer = 0)
{
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // The texture becomes the read side of a blit, so the copy needs no shader, vertex array or
    // sampler.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    // Cleared first, so that old contents of the buffer can't pass for a blit that did nothing.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // glReadPixels reads from the read framebuffer, which still holds the texture; without this
    // rebind the source would be compared with itself.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    std::vector<uint8_t> pixels(16 * 16 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Puts both bindings back on the target before the temporary framebuffer goes.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

TEST_F(GLXContexts, APrimaryWithItsSecondaryAndDmaContextsSharesWhatTheDmaContextUploads)
{
    zk::CriticalSection renderLock;
    zk::ContextManager manager(renderLock);
    ASSERT_TRUE(manager.initialize(Context::createOffscreenContext(0, nullptr)));
    std::shared_ptr<Context> primary = manager.getPrimaryContext();
    struct Expected
    {
        std::shared_ptr<Context> context;
        uint64_t id;
        Context* share;
    };
    // The primary has id 0 and shares with nobody; the secondary (1) and the DMA context (2) both
    // name the primary as their share context.
    for (const Expected& expected : { Expected{ primary, 0, nullptr }, Expected{ manager.getSecondaryContext(), 1, primary.get() },
                                      Expected{ manager.getDMAContext(), 2, primary.get() } })
    {
        ASSERT_NE(expected.context, nullptr);
        EXPECT_NE(dynamic_cast<zk::ContextGLX*>(expected.context.get()), nullptr) << expected.id;
        EXPECT_EQ(expected.context->getContextId(), expected.id);
        EXPECT_EQ(expected.context->getShareContext(), expected.share);
        EXPECT_TRUE(expected.context->isInitialized());
        // Every offscreen context draws into its own 64 x 64 back buffer, on the library's connection.
        ScopedContextSelector selector(expected.context);
        ASSERT_TRUE(selector.isContextUsable()) << expected.id;
        EXPECT_EQ(Context::getCurrentNativeContext(), expected.context->getNativeContext());
        EXPECT_EQ(glXGetCurrentDisplay(), zk::ContextGLX::getDisplay());
        // GL sets the viewport to the drawable's size when a context is first made current, so it
        // tells the size of the back buffer.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 64);
        EXPECT_EQ(viewport[3], 64);
        GLint major = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        EXPECT_GE(major, 4);
        EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    }
    // Each selector ended with its round of the loop, so nothing may be left current here.
    EXPECT_EQ(Context::getCurrentNativeContext(), nullptr);

    const std::vector<uint8_t> data = quadrants();
    zk::Texture texture;
    std::unique_ptr<zk::Fence> uploaded;
    // A failed ASSERT in the lambda leaves only the lambda. The fence is made last, so a null one
    // after the join tells the test that the upload didn't get through.
    std::thread upload([&] {
        ScopedContextSelector selector(manager.getDMAContext());
        ASSERT_TRUE(selector.isContextUsable());
        ASSERT_TRUE(texture.create(data.data(), 16, 16, zk::Texture::RGBA8));
        uploaded = zk::Fence::create(true);
    });
    upload.join();
    ASSERT_NE(uploaded, nullptr);

    ScopedContextSelector selector(primary);
    ASSERT_TRUE(selector.isContextUsable());
    EXPECT_NE(uploaded->waitForDone(), GLenum(GL_TIMEOUT_EXPIRED));
    // Dropped while the primary is current, because deleting a GL sync object needs a current
    // context of its share group.
    uploaded.reset();
    ASSERT_TRUE(glIsTexture(texture.getGLName()));
    EXPECT_EQ(drawAndReadBack(texture.getGLName()), data);
    texture.release();
}

// The arrangement of a windowing toolkit: its own connection and its own context, sharing with the
// library's primary, made current by the toolkit on its drawable; the wrapper draws in it what the
// primary made.
TEST_F(GLXContexts, AWrapperOfAHostContextOnItsOwnConnectionDrawsThePrimarysTexture)
{
    auto primary = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(primary, nullptr);
    const std::vector<uint8_t> data = quadrants();
    zk::Texture texture;
    {
        ScopedContextSelector selector(*primary);
        ASSERT_TRUE(selector.isContextUsable());
        ASSERT_TRUE(texture.create(data.data(), 16, 16, zk::Texture::RGBA8));
        // No fence is used here: glFinish completes the upload before the host's context draws
        // from the texture.
        glFinish();
    }

    // No alpha, as the library's own pbuffers (see ContextGLX).
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    const int configAttributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                     GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 0,
                                     GLX_DOUBLEBUFFER, True, None };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(host, DefaultScreen(host), configAttributes, &count);
    ASSERT_TRUE(configs && count > 0);
    using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // The entry point belongs to a GLX extension, so it is looked up at run time.
    auto createContext = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int contextAttributes[] = { 0x2091, 4, 0x2092, 1, 0x9126, 1, None };
    // Naming the primary as share context is what makes the texture's GL name valid in the host's
    // context.
    GLXContext hostContext =
        createContext(host, configs[0], static_cast<GLXContext>(primary->getNativeContext()), True, contextAttributes);
    const int pbufferAttributes[] = { GLX_PBUFFER_WIDTH, 32, GLX_PBUFFER_HEIGHT, 32, None };
    GLXPbuffer drawable = glXCreatePbuffer(host, configs[0], pbufferAttributes);
    // The array from glXChooseFBConfig is the caller's to free, and only after the context and the
    // pbuffer were made from its first entry.
    XFree(configs);
    ASSERT_NE(hostContext, nullptr);
    ASSERT_TRUE(glXMakeContextCurrent(host, drawable, drawable, hostContext));
    {
        // createWrapper gets just the context handle, yet the wrapper must report the connection
        // and drawable the host has current.
        auto wrapper = Context::createWrapper(hostContext, 1000, primary.get());
        ASSERT_NE(wrapper, nullptr);
        auto* glx = dynamic_cast<zk::ContextGLX*>(wrapper.get());
        ASSERT_NE(glx, nullptr);
        EXPECT_EQ(glx->getConnection(), host);
        EXPECT_EQ(glx->getDrawable(), drawable);
        // Still the host's, current as the host left it.
        EXPECT_EQ(glXGetCurrentContext(), hostContext);
        ScopedContextSelector selector(*wrapper);
        ASSERT_TRUE(selector.isContextUsable());
        EXPECT_EQ(drawAndReadBack(texture.getGLName()), data);
    }
    // The selector and the wrapper are both gone, and the host's context must still be current.
    EXPECT_EQ(glXGetCurrentContext(), hostContext);
    glXMakeContextCurrent(host, None, None, nullptr);

    // Not current when wrapped: the wrapper makes it current itself and lets it go again.
    {
        auto wrapper = Context::createWrapper(hostContext, 1001, primary.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(Context::getCurrentNativeContext(), nullptr);
    }
    EXPECT_EQ(Context::createWrapper(nullptr, 1002, nullptr), nullptr);
    {
        // The texture belongs to the primary's share group and is released with that context
        // current, before the host's objects go.
        ScopedContextSelector selector(*primary);
        texture.release();
    }
    glXDestroyPbuffer(host, drawable);
    glXDestroyContext(host, hostContext);
    // Closed last, since the pbuffer and the context are destroyed through this connection.
    XCloseDisplay(host);
}

// A plain TEST without the fixture, so no platform is set here and it needs no X server.
TEST(GLXPlatform, TheDefaultIsEglAndGlxContextsAreNotTheLibrarysThen)
{
    EXPECT_EQ(Context::getPlatform(), Context::Platform::EGL);
    auto context = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(dynamic_cast<zk::ContextGLX*>(context.get()), nullptr);
}

} // namespace
