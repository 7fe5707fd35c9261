// The render manager on JUCE's GLX context in a window of this process, sharing with a GLX primary
// context: each frame is read back from the window's surface at the end of the frame.

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNMainController.h"
#include "tarnel/shell/TNTarnel.h"
#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/tests/Screenshots.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tntest {
void ignoreXErrors();
zk::TextureRef makeTexture(const std::shared_ptr<zk::Context>& context, const uint8_t* rgba, int width, int height);
void drawTexture(zk::Renderer& renderer, const zk::Texture& texture, int width, int height);
void releaseTexture(const std::shared_ptr<zk::Context>& context, zk::TextureRef& texture);
} // namespace tntest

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
            // The video area (64 x 32 from the lower left of the surface, rows bottom up) and a
            // point beside it.
            std::vector<Pixel> area(64 * 32);
            Pixel outside{};
            juce::gl::glPixelStorei(juce::gl::GL_PACK_ALIGNMENT, 1);
            juce::gl::glReadPixels(0, 0, 64, 32, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, area.data());
            juce::gl::glReadPixels(100, 60, 1, 1, juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, outside.data());
            std::shared_ptr<zk::Context> current = manager->getWindowContext();
            std::lock_guard<std::mutex> guard(lock);
            ++frames;
            lastArea = std::move(area);
            lastCentre = lastArea[16 * 64 + 32];
            lastOutside = outside;
            wrappers.push_back(current.get());
            // The test's reference may be the last one: it then goes here, on the render thread.
            context = std::move(current);
        };
        window.setOpaque(true);
        window.setBounds(100, 100, 128, 64);
        manager->setSize(64, 32);
        // These cases look at frame after frame: the picture runs, as while a clip plays.
        manager->setRunning(true);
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
    std::vector<Pixel> lastArea;
    // The wrapper of each frame, for identity only.
    std::vector<const zk::Context*> wrappers;
    std::shared_ptr<zk::Context> context;
};

TEST_F(RenderManagerWindow, FramesDrawYellowThroughAWrapperMadeAgainForEachNewContext)
{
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
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getContextId(), 1000u);
    EXPECT_EQ(first->getNativeContext(), manager->getOpenGLContext().getRawContext());

    // Hidden: JUCE closes its native context on the message thread, and the wrapper gives back
    // its GPU objects then, although the test and the frame hook still hold it.
    window.setVisible(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_FALSE(first->isInitialized());
    std::weak_ptr<zk::Context> old = first;
    const zk::Context* oldAddress = first.get();
    size_t shownAt = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(context, first);
        shownAt = wrappers.size();
    }
    // The hook's reference is now the last one: the first frame after showing drops it on the
    // render thread, which must not wait for the message thread.
    first.reset();

    // Shown again: JUCE makes a new native context, and the next frame a new wrapper of it.
    window.setVisible(true);
    ASSERT_TRUE(waitForFrames(2));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_GT(wrappers.size(), shownAt);
        EXPECT_NE(wrappers[shownAt], nullptr);
        EXPECT_NE(wrappers[shownAt], oldAddress);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context.get(), wrappers[shownAt]);
        EXPECT_EQ(context->getContextId(), 1000u);
        EXPECT_EQ(context->getNativeContext(), manager->getOpenGLContext().getRawContext());
        EXPECT_EQ(lastCentre, (Pixel{ 255, 255, 0, 255 }));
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

// The hook draws on the primary context, so what it draws there reaches the window through the
// frame texture: a picture of four colours with its borders off the middle, made on the primary
// context, shows pixel for pixel, its first row at the top of the video area.
TEST_F(RenderManagerWindow, AHookDrawsATextureOfThePrimaryContextExactly)
{
    constexpr int W = 64, H = 32, splitX = 21, splitY = 11;
    const Pixel colours[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    auto colourAt = [&](int x, int row) { return colours[(row < splitY ? 0 : 2) + (x < splitX ? 0 : 1)]; };
    std::vector<Pixel> picture(W * H);
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x)
            picture[size_t(row * W + x)] = colourAt(x, row);

    std::shared_ptr<zk::Context> primary = zk::Zenkit::getInstance()->getContextManager()->getPrimaryContext();
    zk::TextureRef texture = tntest::makeTexture(primary, picture[0].data(), W, H);
    ASSERT_TRUE(texture);
    std::atomic<int> drawn{ 0 };
    manager->setRenderFunction([&](zk::Renderer& renderer) {
        tntest::drawTexture(renderer, *texture, W, H);
        ++drawn;
    });
    show();
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_GE(drawn.load(), 2);
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(lastArea.size(), picture.size());
        // glReadPixels gives the rows bottom up.
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (lastArea[size_t(y * W + x)] != colourAt(x, H - 1 - y) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " from the bottom: " << int(lastArea[size_t(y * W + x)][0])
                                  << " " << int(lastArea[size_t(y * W + x)][1]) << " "
                                  << int(lastArea[size_t(y * W + x)][2]) << " " << int(lastArea[size_t(y * W + x)][3]);
        EXPECT_EQ(wrong, 0);
    }
    manager->detach();
    manager->setRenderFunction({});
    tntest::releaseTexture(primary, texture);
}

TEST_F(RenderManagerWindow, AFailingWrapperSkipsTheWindowStepsAndIsTriedAgain)
{
    // The render thread goes on calling the factory until the fixture detaches, after this body
    // has returned: the count is shared, not on this frame's stack.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    manager->wrapperFactory = [attempts](void*) {
        ++*attempts;
        return std::shared_ptr<zk::Context>();
    };
    show();
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_GE(attempts->load(), 3);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(context, nullptr);
}

// The program's own arrangement: the main window with its main view, the main controller's
// render manager attached to the window and told where the view lies. A red picture covers the
// view's bounds exactly in a screenshot: not the title bar, not the border, not a pixel beside.
class MainViewFrameWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            GTEST_SKIP() << "no DISPLAY: JUCE's GL context needs an X server (the test script starts Xvfb)";
        display = env;
        tntest::ignoreXErrors();
        // The controller's deliveries to the message thread are finished there when it goes.
        tarnel::Tarnel::installMessageThreadCheck();
        zk::Context::setPlatform(zk::Context::Platform::GLX);
        // The main controller's media bin imports through the video sources; its queued
        // deliveries need the task manager.
        zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::TASK_MANAGER_BITS | zk::Zenkit::VIDEO_SOURCES_BIT);
        ASSERT_TRUE(root->setup());
        root->init(nullptr);
        ASSERT_NE(root->getContextManager()->getPrimaryContext(), nullptr) << "no GLX primary context";
        settings = std::make_unique<tarnel::Application>();
        window = std::make_unique<tarnel::MainWindow>(juce::String(), settings->viewPreferences.showPlaylist);
        // The picture shows where no view covers it: not under the empty state.
        window->getMainView().emptyStateView.setVisible(false);
        window->setBounds(200, 150, 640, 400);
        window->setVisible(true);
        controller = std::make_unique<tarnel::MainController>(*settings, *window, window->getMainView());
    }

    void TearDown() override
    {
        if (controller)
            controller->prepareForShutdown();
        controller.reset();
        window.reset();
        settings.reset();
        if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        {
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::Context::setPlatform(zk::Context::Platform::EGL);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::string display;
    std::unique_ptr<tarnel::Application> settings;
    std::unique_ptr<tarnel::MainWindow> window;
    std::unique_ptr<tarnel::MainController> controller;
};

TEST_F(MainViewFrameWindow, ARedPictureCoversExactlyTheMainViewsBounds)
{
    tarnel::RenderManager& manager = controller->getRenderManager();
    manager.setRenderFunction([](zk::Renderer&) { zk::gfx::clear(1.0f, 0.0f, 0.0f, 1.0f, true); });

    using Rgb = std::array<uint8_t, 3>;
    const Rgb red{ 255, 0, 0 };
    // Each side's first and last pixel inside the view, and the pixel beyond it, at the ends and
    // the middle of the side.
    struct Probe
    {
        const char* where;
        int x, y;
        bool inside;
    };
    auto probes = [](const juce::Rectangle<int>& v) {
        const int l = v.getX(), t = v.getY(), r = v.getRight() - 1, b = v.getBottom() - 1, mx = v.getCentreX(),
                  my = v.getCentreY();
        return std::vector<Probe>{
            { "top left", l, t, true },          { "top right", r, t, true },
            { "bottom left", l, b, true },       { "bottom right", r, b, true },
            { "centre", mx, my, true },          { "above the top", mx, t - 1, false },
            { "below the bottom", mx, b + 1, false }, { "left of the left", l - 1, my, false },
            { "right of the right", r + 1, my, false }, { "above the top left", l, t - 1, false },
            { "left of the bottom left", l - 1, b, false },
        };
    };

    const juce::File folder = juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("shell");
    std::vector<std::string> wrong;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        juce::Rectangle<int> view = window->getMainView().getScreenBounds();
        // The in-window menu bar lies over the view's top rows: the picture shows below it.
        if (juce::Component* bar = window->getMenuBarComponent())
            view = view.withTop(std::max(view.getY(), bar->getScreenBounds().getBottom()));
        ASSERT_GT(view.getWidth(), 100);
        ASSERT_GT(view.getY(), window->getScreenY()) << "the view lies below the title bar";
        const tntest::Screenshot shot = tntest::screenshot(folder, "main-view-red-frame", display);
        ASSERT_FALSE(shot.pixels.empty());
        wrong.clear();
        for (const Probe& p : probes(view))
            if ((shot.at(uint32_t(p.x), uint32_t(p.y)) == red) != p.inside)
                wrong.push_back(std::string(p.where) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
        if (wrong.empty())
            break;
        // Frames come on a change only: ask again until one has reached the screen.
        manager.requestFrame();
    }
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
}

} // namespace
