// Output windows on display items of the library's display collection, which here come from a
// fake source over the Xvfb screen: a left part (to x 1200, past the screen's centre) at backing
// scale 2 and the right part at scale 1.
#include "qn/shell/tests/GLXRoot.h"
#include "tarnel/shell/tests/Screenshots.h"

#include "qn/app/QNJuceZenkitApp.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKDisplayCollection.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/tests/FakeDisplayInfoSource.h"
#include "qn/shell/QNOpenGLComponent.h"
#include "qn/shell/QNOpenGLWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tntest {
void ignoreXErrors();
}

namespace qntest {
// The colours go top left, top right, bottom left, bottom right, the order in which the test lists
// its corners. The swap callback lets the caller present through the component's own context.
bool drawQuadrants(const std::shared_ptr<zk::Context>& context, int width, int height,
                   const std::array<std::array<uint8_t, 3>, 4>& colours, const std::function<void()>& swap);
}

namespace {

// The application base only to name a main window.
class MainWindowApp : public qn::JuceZenkitApp
{
public:
    MainWindowApp() : qn::JuceZenkitApp(0x40) {}
    // Null stands for an application without a main window, which is one of the Escape cases.
    juce::Component* getMainComponent() override { return mainWindow; }
    juce::Component* mainWindow = nullptr;
};

// Gives each test a root on GLX and two display items, left and right, copied from the collection.
// The tests create their output in window, so that TearDown can close it before the root goes,
// even after a failed assertion.
class OpenGLWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: output windows need an X server (the test script starts Xvfb)";
        tntest::ignoreXErrors();
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE(screen, nullptr);
        // The expected positions below are worked out for a screen of 1920 x 1080, so another size
        // stops the test here instead of failing in each case.
        ASSERT_EQ(screen->totalArea, juce::Rectangle<int>(0, 0, 1920, 1080)) << "the test script's Xvfb screen";
        auto fake = std::make_shared<zktest::FakeDisplayInfoSource>();
        // The left item covers x 0 to 1200 and so contains the screen's centre at 960; the right
        // one covers 1200 to 1920. Their order here is the order of the indexes used below.
        fake->displays = { { 1, { 0, 0, 1200, 1080 }, 2.0, "Left", "L" }, { 2, { 1200, 0, 720, 1080 }, 1.0, "Right", "R" } };
        fake->mainId = 1;
        // The factory is set before the collection enumerates, so the displays come from the fake.
        // The lambda shares ownership of the fake, which therefore outlives this method.
        zk::DisplayInfoSource::setStandardFactory([fake] { return fake; });
        app = std::make_unique<MainWindowApp>();
        root = zk::Zenkit::getInstance();
        ASSERT_NE(qntest::initGLXRoot(*root), nullptr) << "no GLX primary context";
        displays = root->getDisplayCollection();
        ASSERT_NE(displays, nullptr);
        displays->enumerateDisplays();
        ASSERT_EQ(displays->getNumDisplays(), 2u);
        left = *displays->getDisplayItemByIndex(0);
        right = *displays->getDisplayItemByIndex(1);
        ASSERT_EQ(left.horizontalScale, 2.0);
    }
    // The window goes first, since its context belongs to the root that is shut down next. The
    // standard factory is emptied at the end, so that a later test in the same process does not
    // get these made-up displays.
    void TearDown() override
    {
        window.reset();
        qntest::endGLXRoot();
        app.reset();
        zk::DisplayInfoSource::setStandardFactory({});
    }

    // The first member, so it is destroyed last, after the window and the application.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MainWindowApp> app;
    zk::Zenkit* root = nullptr;
    zk::DisplayCollection* displays = nullptr;
    zk::DisplayCollectionItem left, right;
    std::unique_ptr<qn::OpenGLWindow> window;
};

// Sizes are asked for in pixels and divided by the display's scale, and the window is centred on
// the whole screen. At scale 2, 1920 x 1080 becomes 960 x 540 at ((1920 - 960) / 2, (1080 - 540) /
// 2) = (480, 270). The odd size rounds up, 641 / 2 to 321, and its position rounds down, 799.5 to
// 799, yet the window still reports 641. Full screen disregards the asked size, covers the screen
// and reports the display item's pixels.
TEST_F(OpenGLWindowTest, WindowedAndFullScreenPlacement)
{
    const struct
    {
        const char* name;
        bool fullScreen;
        int width, height;
        juce::Rectangle<int> bounds;
        int reportedWidth, reportedHeight;
    } cases[] = {
        { "windowed at scale 2", false, 1920, 1080, { 480, 270, 960, 540 }, 1920, 1080 },
        { "windowed, odd size", false, 641, 361, { 799, 449, 321, 181 }, 641, 361 },
        { "full screen", true, 640, 360, { 0, 0, 1920, 1080 }, left.pixelWidth, left.pixelHeight },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        window = qn::createOpenGLWindow(left, c.width, c.height, c.fullScreen, 77);
        EXPECT_EQ(window->getScreenBounds(), c.bounds);
        EXPECT_EQ(window->getWindowWidth(), c.reportedWidth);
        EXPECT_EQ(window->getWindowHeight(), c.reportedHeight);
        EXPECT_EQ(window->getDisplayScale(), 2.0);
        ASSERT_NE(window->getPeer(), nullptr);
        EXPECT_EQ(window->getPeer()->getFullScreenFlag(), c.fullScreen);
        EXPECT_EQ(window->getOpenGLComponent().getBounds(), c.bounds.withZeroOrigin()) << "the component fills it";
        EXPECT_EQ(window->getName(), "Display");
        // The companion: invisible, 10 x 10 at +10, +10 until the window moves.
        auto* companion = window->getCompanionWindow();
        ASSERT_NE(companion, nullptr);
        EXPECT_EQ(companion->getName(), "Display_child");
        // In the first case this is (490, 280), 10 x 10.
        EXPECT_EQ(companion->getBounds(), juce::Rectangle<int>(c.bounds.getX() + 10, c.bounds.getY() + 10, 10, 10));
        // The companion counts as visible for JUCE and is unseen because it is fully transparent.
        EXPECT_EQ(companion->getAlpha(), 0.0f);
        EXPECT_TRUE(companion->isVisible());
        // Closed before the next case, because assigning a new window would create it while the
        // old one still exists.
        window.reset();
    }
}

// An id with all bits set asks for the display's own hash, and another value, here 12, is taken as
// it is. The window and its library context must both carry the result.
TEST_F(OpenGLWindowTest, ContextIdDefaultsToTheDisplays)
{
    const struct
    {
        uint64_t given, expected;
    } cases[] = { { ~uint64_t(0), left.hashedIdentifier }, { 12, 12 } };
    // The display must have a real hash, or the default case could pass with an id that was never
    // filled in.
    ASSERT_NE(left.hashedIdentifier, 0u);
    for (const auto& c : cases)
    {
        window = qn::createOpenGLWindow(left, 320, 180, false, c.given);
        EXPECT_EQ(window->getContextId(), c.expected);
        ASSERT_NE(window->getOpenGLComponent().getContext(), nullptr);
        EXPECT_EQ(window->getOpenGLComponent().getContext()->getContextId(), c.expected);
        window.reset();
    }
}

// An arrow moves a windowed output by 1, or by 10 with shift. The step is in window coordinates,
// so at scale 2 it is not halved. Full screen the key is not consumed and the bounds stay.
TEST_F(OpenGLWindowTest, KeysMoveAWindowedOutputOnly)
{
    using K = juce::KeyPress;
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    const struct
    {
        bool fullScreen;
        K key;
        juce::Point<int> moved;
        bool consumed;
    } cases[] = {
        { false, K(K::rightKey), { 1, 0 }, true },
        { false, K(K::rightKey, shift, 0), { 10, 0 }, true },
        { false, K(K::leftKey), { -1, 0 }, true },
        { false, K(K::upKey, shift, 0), { 0, -10 }, true },
        { false, K(K::downKey), { 0, 1 }, true },
        { true, K(K::rightKey), { 0, 0 }, false },
        { true, K(K::downKey, shift, 0), { 0, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.fullScreen ? "full screen " : "windowed ") << c.key.getTextDescription());
        // A new window for each key, so the moves do not add up.
        window = qn::createOpenGLWindow(left, 640, 360, c.fullScreen, 1);
        const auto before = window->getScreenBounds();
        // Full screen, the arrows are the input receiver's, which consumes nothing here.
        EXPECT_EQ(window->keyPressed(c.key), c.consumed);
        EXPECT_EQ(window->getScreenBounds(), before.translated(c.moved.x, c.moved.y));
        window.reset();
    }
}

// Escape is consumed when the output overlaps a main window. On the right item the scale is 1, so
// the windowed output keeps its 640 x 360. The main window at (1200, 700) shares 80 x 20 with it,
// while the one at (0, 0) ends at x 200, far from it.
TEST_F(OpenGLWindowTest, EscapeLowersOnlyOverTheMainWindow)
{
    juce::Component mainWindow;
    mainWindow.setOpaque(true);
    mainWindow.addToDesktop(0);
    // Windowed, 640 x 360 at the screen's centre: (640, 360) to (1280, 720).
    const struct
    {
        const char* name;
        bool fullScreen;
        bool hasMain;
        juce::Rectangle<int> mainBounds;
        bool consumed;
    } cases[] = {
        { "no main window", true, false, {}, false },
        { "main window apart", false, true, { 0, 0, 200, 100 }, false },
        { "main window under it", false, true, { 1200, 700, 200, 100 }, true },
        { "full screen over the main window", true, true, { 0, 0, 200, 100 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        app->mainWindow = c.hasMain ? &mainWindow : nullptr;
        mainWindow.setBounds(c.mainBounds);
        mainWindow.setVisible(c.hasMain);
        window = qn::createOpenGLWindow(right, 640, 360, c.fullScreen, 1);
        ASSERT_EQ(window->getPeer()->getFullScreenFlag(), c.fullScreen);
        EXPECT_EQ(window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)), c.consumed);
        // A full-screen output over the main window comes down from its level.
        EXPECT_EQ(window->getPeer()->getFullScreenFlag(), c.fullScreen && !c.consumed);
        window.reset();
    }
    // The main window is local to this test, so the application lets go of it before it is
    // destroyed.
    app->mainWindow = nullptr;
}

// The output's level follows the cursor. Entering hides the cursor, then three clicks show, hide
// and show it again, and the full-screen flag and the always-on-top state must change with each
// click.
TEST_F(OpenGLWindowTest, ClicksOnAFullScreenOutputRaiseAndLowerIt)
{
    window = qn::createOpenGLWindow(left, 640, 360, true, 1);
    auto& component = window->getOpenGLComponent();
    // Without this a click would leave the cursor as it is, and nothing would be toggled.
    component.setHidesCursorOnClick(true);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, { 5.0f, 5.0f }, now, 1, false);
    component.mouseEnter(e);
    ASSERT_TRUE(component.isCursorHidden());
    ASSERT_TRUE(window->getPeer()->getFullScreenFlag());
    // Shown, the cursor lets other windows over the output; hidden again, the output is on top.
    const bool flags[] = { false, true, false };
    for (bool raised : flags)
    {
        component.mouseDown(e);
        EXPECT_EQ(component.isCursorHidden(), raised);
        EXPECT_EQ(window->getPeer()->getFullScreenFlag(), raised);
        EXPECT_EQ(window->isAlwaysOnTop(), raised);
    }
}

// The window takes the scale of the item that holds its larger part. At x 1100 it covers 100
// columns of the left item and 220 of the right, so the scale is 1. The checks come right after
// the move with no message loop between, so the scale and the companion have to be updated within
// the call.
TEST_F(OpenGLWindowTest, MovingOntoAnotherDisplayTakesItsScale)
{
    window = qn::createOpenGLWindow(left, 640, 360, false, 1);
    const struct
    {
        int x;
        double scale;
    } moves[] = { { 1500, 1.0 }, { 100, 2.0 }, { 1100, 1.0 }, { 500, 2.0 } }; // the window is 320 wide
    for (const auto& m : moves)
    {
        window->setTopLeftPosition(m.x, 100);
        EXPECT_EQ(window->getDisplayScale(), m.scale) << "at x " << m.x;
        // After a move the companion sits at the window's own corner, without the offset of 10 it
        // is created with.
        EXPECT_EQ(window->getCompanionWindow()->getBounds(), juce::Rectangle<int>(m.x, 100, 10, 10));
    }
}

TEST_F(OpenGLWindowTest, WindowedOutputShowsWhatItsContextDraws)
{
    window = qn::createOpenGLWindow(right, 400, 200, false, 2);
    const auto context = window->getOpenGLComponent().getContext();
    ASSERT_NE(context, nullptr);
    const std::array<std::array<uint8_t, 3>, 4> colours{ { { 230, 30, 30 }, { 30, 200, 40 }, { 20, 40, 220 }, { 240, 220, 20 } } };
    const auto bounds = window->getScreenBounds();
    // At scale 1 the window is centred at ((1920 - 400) / 2, (1080 - 200) / 2).
    ASSERT_EQ(bounds, juce::Rectangle<int>(760, 440, 400, 200));
    // Each point is two pixels away from the outermost pixel of its corner. The right and bottom
    // edges of a JUCE rectangle lie one past the last pixel, hence -3 there and +2 on the other
    // sides: x 1157 where the last column is 1159.
    const auto corners = std::array<juce::Point<int>, 4>{ { bounds.getTopLeft() + juce::Point<int>(2, 2),
                                                            bounds.getTopRight() + juce::Point<int>(-3, 2),
                                                            bounds.getBottomLeft() + juce::Point<int>(2, -3),
                                                            bounds.getBottomRight() + juce::Point<int>(-3, -3) } };
    // What is drawn reaches the screen some time after the swap: draw and look again until it shows.
    tntest::Screenshot shot;
    bool shows = false;
    // The limit keeps a window that never shows the pattern from hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shows && std::chrono::steady_clock::now() < end)
    {
        ASSERT_TRUE(qntest::drawQuadrants(context, 400, 200, colours,
                                          [&] { window->getOpenGLComponent().getOpenGLContext().swapBuffers(); }));
        // Lets JUCE handle the window's events for 20 ms between the swap and the screenshot.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        shot = tntest::screenshot(juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("shell"), "output-window-pattern",
                                  std::getenv("DISPLAY"));
        // Stops before the corners are looked up in an empty picture.
        ASSERT_FALSE(shot.pixels.empty()) << "import gave no screenshot";
        shows = true;
        for (size_t i = 0; i < 4; ++i)
            shows = shows && shot.at(uint32_t(corners[i].x), uint32_t(corners[i].y)) == colours[i];
    }
    // Checks the last shot again, so that after a timeout the message tells which corner is wrong
    // and what colour it has.
    for (size_t i = 0; i < 4; ++i)
    {
        const auto at = shot.at(uint32_t(corners[i].x), uint32_t(corners[i].y));
        EXPECT_EQ(at, colours[i]) << "corner " << i << ": " << int(at[0]) << ", " << int(at[1]) << ", " << int(at[2]);
    }
}

} // namespace
