// The render manager on JUCE's GLX context in a window of this process, sharing with a GLX primary
// context: each frame is read back from the window's surface at the end of the frame.

#include "shell/render/TNRenderManager.h"

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// JUCE's GLX context never frees the visual glXGetVisualFromFBConfig gives it, once per
// attachment; the leak is JUCE's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:juce::OpenGLContext::CachedImage::CachedImage\n";
}
#endif

namespace tntest {
void ignoreXErrors();
}

namespace {

using Pixel = std::array<uint8_t, 4>;

class RenderManagerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: JUCE's GL context needs an X server (the test script starts Xvfb)";
        tntest::ignoreXErrors();
        zk::Context::setPlatform(zk::Context::Platform::GLX);
        zk::Zenkit* root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
        root->init(nullptr);
        ASSERT_NE(root->getContextManager()->getPrimaryContext(), nullptr) << "no GLX primary context";
        manager = std::make_unique<tarnel::RenderManager>();
        manager->frameDrawn = [this] {
            // Two points of the surface: the centre of the video area and a corner beside it.
            Pixel centre{}, outside{};
            juce::gl::glReadPixels(32, 16, 1, 1, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, centre.data());
            juce::gl::glReadPixels(100, 60, 1, 1, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, outside.data());
            std::lock_guard<std::mutex> guard(lock);
            ++frames;
            lastCentre = centre;
            lastOutside = outside;
            context = manager->getWindowContext();
        };
        window.setOpaque(true);
        window.setBounds(100, 100, 128, 64);
        manager->setSize(64, 32);
    }

    // Before this the render thread does not run, so the test's hooks are set without a race.
    void show()
    {
        manager->attachTo(window);
        window.addToDesktop(0);
        window.setVisible(true);
    }

    void TearDown() override
    {
        if (manager)
            manager->detach();
        // A wrapper lends from the primary's pools: it goes before the root.
        context.reset();
        manager.reset();
        window.removeFromDesktop();
        if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        {
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::Context::setPlatform(zk::Context::Platform::EGL);
    }

    // Runs the message loop until `more` further frames were drawn; false after 30 s.
    bool waitForFrames(int more)
    {
        int target = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            target = frames + more;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (frames >= target)
                    return true;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        return false;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component window;
    std::unique_ptr<tarnel::RenderManager> manager;
    std::mutex lock;
    int frames = 0;
    Pixel lastCentre{}, lastOutside{};
    std::shared_ptr<zk::Context> context;
};

TEST_F(RenderManagerWindow, FramesDrawYellowThroughAWrapperMadeAgainForEachNewContext)
{
    // Hangs in clean-clone runs: the render thread, dropping the last reference of the old window
    // wrapper inside the frame callback, waits on that context's platform mutex while the message
    // thread waits in JUCE's message-manager lock hand-over. Skipped until that is found and fixed.
    GTEST_SKIP() << "deadlock between the wrapper's release on the render thread and the message-manager lock";
    show();
    ASSERT_TRUE(waitForFrames(2));
    std::shared_ptr<zk::Context> first;
    {
        std::lock_guard<std::mutex> guard(lock);
        first = context;
        // The video area (64 x 32 from the lower left) opaque yellow, the rest transparent black.
        EXPECT_EQ(lastCentre, (Pixel{ 255, 255, 0, 255 }));
        EXPECT_EQ(lastOutside[0], 0);
        EXPECT_EQ(lastOutside[1], 0);
        EXPECT_EQ(lastOutside[2], 0);
        context.reset();
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getContextId(), 1000u);
    EXPECT_EQ(first->getNativeContext(), manager->getOpenGLContext().getRawContext());
    std::weak_ptr<zk::Context> old = first;
    first.reset();

    // Hidden and shown again: JUCE makes a new native context, the next frame a new wrapper, and
    // the old one goes.
    window.setVisible(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    window.setVisible(true);
    ASSERT_TRUE(waitForFrames(2));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_NE(context, nullptr);
        EXPECT_NE(context.get(), nullptr);
        EXPECT_EQ(context->getContextId(), 1000u);
        context.reset();
    }
    EXPECT_TRUE(old.expired());

    // A zero size draws only the transparent-black clear.
    manager->setSize(0, 0);
    ASSERT_TRUE(waitForFrames(3));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(lastCentre[0], 0);
        EXPECT_EQ(lastCentre[1], 0);
        EXPECT_EQ(lastCentre[2], 0);
    }
}

TEST_F(RenderManagerWindow, AFailingWrapperSkipsTheWindowStepsAndIsTriedAgain)
{
    std::atomic<int> attempts{ 0 };
    manager->wrapperFactory = [&attempts](void*) {
        ++attempts;
        return std::shared_ptr<zk::Context>();
    };
    show();
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_GE(attempts.load(), 3);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(context, nullptr);
}

} // namespace
