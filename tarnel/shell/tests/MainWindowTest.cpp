// The main window on the test run's X server: its limits and borders, file drags as JUCE's peer
// makes them, full screen and back, moving by a mouse drag, the close button, the X window's
// name; and screenshots of the empty state and of the "Replace" badge over the picture.

#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "qn/app/QNNativeWindow.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tntest {
// Takes the native handle as a plain void pointer, so no X11 header is needed here. The helper of
// the same name further down gets that handle from a component's peer.
std::string xWindowName(void* nativeHandle);
}

namespace {

using namespace std::chrono_literals;
using tarnel::MainView;
using tarnel::MainWindow;

// The time limit given to each runLoopUntil call. The X server applies moves, resizes and names
// asynchronously, so these states are waited for rather than read once.
constexpr auto kDeadline = 20s;

// Stands in for the program's application object: counts the quit requests.
struct QuitCounter : juce::JUCEApplicationBase
{
    const juce::String getApplicationName() override { return "test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted(const juce::String&) override {}
    // Only counts, so a quit request leaves the test's message loop running.
    void systemRequestedQuit() override { ++quits; }
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
    int quits = 0;
};

// Keeps one entry per emission, so a test can check the number of drops as well as their paths.
// The observer is declared last and so destroyed first, while the vector that the callback writes
// to still exists.
struct DropRecorder
{
    std::vector<juce::StringArray> drops;
    zk::Observer<DropRecorder> connections{ this };
};

class MainWindowTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // so it has to cope with members that were never set.
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        qntest::ignoreXErrors();
        // Parks the pointer outside the window, which spans x 300 to 1300 and y 200 to 800, so
        // that no hover state gets into a test or a screenshot.
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<MainWindow>(juce::String(), showPlaylist);
        window->setBounds(start);
        // The component has its bounds at once, the X window only later. The tests take the start
        // rectangle as their reference on the screen, so it has to be reached there first.
        ASSERT_TRUE(qntest::runLoopUntil(
            [&] { return window->isShowing() && window->getPeer() && window->getScreenBounds() == start; }, kDeadline))
            << "the window never showed";
    }

    void TearDown() override
    {
        // The window goes before the input connection. After a skipped SetUp both pointers are
        // null and the resets do nothing.
        window.reset();
        input.reset();
    }

    MainView& view() { return window->getMainView(); }

    // What JUCE's peer does with a drag from a file manager: only an interested target hears of
    // it.
    bool dragAndDrop(const juce::StringArray& files, MainView::FileActionType& duringDrag)
    {
        // Read before the question is asked, so a refused drag reports the action that stood
        // before it.
        duringDrag = view().getFileAction();
        if (!window->isInterestedInFileDrag(files))
            return false;
        window->fileDragEnter(files, 400, 300);
        duringDrag = view().getFileAction();
        // No fileDragExit comes between entering and dropping, so filesDropped itself has to clear
        // the badge.
        window->filesDropped(files, 400, 300);
        return true;
    }

    // Larger than the minimum of 850 by 477, so the constrainer has no reason to change it.
    const juce::Rectangle<int> start{ 300, 200, 1000, 600 };
    std::shared_ptr<zk::Param<bool>> showPlaylist = std::make_shared<zk::Param<bool>>("Show Playlist", false);
    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<MainWindow> window;
};

// Ignores case and looks only at the ending: of notes.txt, clip.mov and picture.doc it takes just
// clip.mov.
bool acceptsMovies(const juce::String& path)
{
    return path.endsWithIgnoreCase(".mov");
}

TEST_F(MainWindowTest, LimitsBordersKeysAndTheBrowsersDropSignal)
{
    ASSERT_NE(window->getConstrainer(), nullptr);
    EXPECT_EQ(window->getConstrainer()->getMinimumWidth(), 850);
    EXPECT_EQ(window->getConstrainer()->getMinimumHeight(), 477);
    EXPECT_EQ(window->getBorderThickness(), juce::BorderSize<int>(2));
    EXPECT_EQ(window->getContentComponentBorder(), juce::BorderSize<int>(2));
    // A border of 2 on each side leaves 1000 - 4 = 996 by 600 - 4 = 596, starting at (2, 2).
    EXPECT_EQ(view().getBounds(), juce::Rectangle<int>(2, 2, 996, 596));
    // Compares addresses: the window has to point to the browser's own signal, not to a second one
    // that nobody emits.
    EXPECT_EQ(window->collectionFilesDroppedSignal, &view().mediaBrowserView.collectionFilesDroppedSignal);
    EXPECT_EQ(MainWindow::getTitleHeight(), 0);

    // Returning true tells JUCE that the key is used up. A plain letter is among the keys, so this
    // is not limited to shortcuts.
    for (const juce::KeyPress& key : { juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress('a'),
                                       juce::KeyPress(juce::KeyPress::F5Key),
                                       juce::KeyPress('Q', juce::ModifierKeys::commandModifier, 0) })
        EXPECT_TRUE(window->keyPressed(key)) << key.getTextDescription() << " is handled";
}

TEST_F(MainWindowTest, FileDragsAreAcceptedWhenThePathTestTakesOneOfTheirPaths)
{
    view().setLayout(MainView::Player);
    DropRecorder recorder;
    recorder.connections.when(window->filesDroppedSignal).call([&](juce::StringArray files) {
        recorder.drops.push_back(files);
    });

    const juce::StringArray accepted{ "/tmp/notes.txt", "/tmp/clip.mov", "/tmp/picture.doc" };
    const juce::StringArray refused{ "/tmp/notes.txt", "/tmp/picture.doc" };

    // Before a test is installed nothing is taken, by the window nor by the browser's trees.
    EXPECT_FALSE(window->isInterestedInFileDrag(accepted));
    for (MediaTreeView* tree : { &view().mediaBrowserView.viewTree, &view().mediaBrowserView.convertTree,
                                         &view().mediaBrowserView.queueTree })
        EXPECT_FALSE(tree->isInterestedInFileDrag(accepted));

    // Installed on the window alone; the loop below checks that the View and Convert trees follow
    // it as well.
    window->setFileDragTest(acceptsMovies);
    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool dropped;
    };
    // One accepted path is enough for the whole drag: notes.txt, clip.mov and picture.doc pass
    // together because of clip.mov. An empty list has no such path and is refused.
    const std::vector<Case> cases{
        { "every path refused", refused, false },
        { "one accepted among refused ones", accepted, true },
        { "no paths", {}, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the cases, so it is emptied to make the count below that of
        // one case.
        recorder.drops.clear();
        MainView::FileActionType duringDrag = MainView::None;
        EXPECT_EQ(dragAndDrop(c.files, duringDrag), c.dropped);
        EXPECT_EQ(duringDrag, c.dropped ? MainView::Replace : MainView::None);
        EXPECT_EQ(view().getFileAction(), MainView::None) << "no badge after the drop";
        // Has to be an assertion that ends the test, since drops[0] is read next.
        ASSERT_EQ(recorder.drops.size(), c.dropped ? 1u : 0u);
        if (c.dropped)
        {
            EXPECT_EQ(recorder.drops[0], c.files) << "every path is delivered, the refused ones too";
        }
        // The View and Convert trees take what the window takes; the Queue tree takes no files.
        EXPECT_EQ(view().mediaBrowserView.viewTree.isInterestedInFileDrag(c.files), c.dropped);
        EXPECT_EQ(view().mediaBrowserView.convertTree.isInterestedInFileDrag(c.files), c.dropped);
        EXPECT_FALSE(view().mediaBrowserView.queueTree.isInterestedInFileDrag(c.files));
    }

    // A drag that leaves takes its badge with it.
    window->fileDragEnter(accepted, 10, 10);
    EXPECT_EQ(view().getFileAction(), MainView::Replace);
    window->fileDragExit(accepted);
    EXPECT_EQ(view().getFileAction(), MainView::None);
}

TEST_F(MainWindowTest, FullScreenCoversTheDisplayAndLeavingRestoresTheSavedBounds)
{
    // The total area includes the space of panels and docks, which full screen has to cover too.
    const juce::Rectangle<int> display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(start)->totalArea;
    struct Mode
    {
        bool fullscreen;
        int border;
        bool onTop;
        bool resizable;
        bool caption;
        int level;
    };
    const Mode normal{ false, 2, false, true, true, 0 };
    const Mode full{ true, 0, true, false, false, 25 };
    // Reads everything at once, without running the message loop, so enableFullscreen must have
    // set these values by the time it returns. Only the position on the screen is waited for
    // separately.
    auto check = [&](const Mode& m) {
        EXPECT_EQ(window->isFullscreen(), m.fullscreen);
        EXPECT_EQ(window->getBorderThickness(), juce::BorderSize<int>(m.border));
        EXPECT_EQ(window->getContentComponentBorder(), juce::BorderSize<int>(m.border));
        EXPECT_EQ(window->isAlwaysOnTop(), m.onTop);
        EXPECT_EQ(window->isResizable(), m.resizable);
        EXPECT_EQ(view().captionLabel.isVisible(), m.caption);
        EXPECT_EQ(qn::getLastWindowLevelCall().level, m.level);
    };

    window->enableFullscreen(true);
    {
        SCOPED_TRACE("full screen");
        check(full);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return window->getScreenBounds() == display; }, kDeadline))
            << window->getScreenBounds().toString() << " instead of the display's " << display.toString();
        EXPECT_EQ(view().getBounds(), window->getLocalBounds()) << "no border in full screen";
    }
    // Twice in a row: the bounds from before the first call are kept.
    window->enableFullscreen(true);
    // Gives the window the display's bounds while in full screen. Had the repeated call or this
    // one overwritten the saved bounds, the next line would find the display instead of the start
    // rectangle.
    window->setBounds(display);
    EXPECT_EQ(window->getSavedBounds(), start);

    window->enableFullscreen(false);
    {
        SCOPED_TRACE("back to normal");
        check(normal);
        // The component's own bounds are restored within the call; the wait that follows is for
        // the X window to catch up.
        EXPECT_EQ(window->getBounds(), start);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return window->getScreenBounds() == start; }, kDeadline))
            << window->getScreenBounds().toString();
    }
    // The same again from the normal mode does nothing.
    window->setBounds(start.translated(10, 10));
    // The window now stands at (310, 210). A call that restored the saved bounds regardless of the
    // mode would throw it back to (300, 200).
    window->enableFullscreen(false);
    EXPECT_EQ(window->getBounds(), start.translated(10, 10));
}

TEST_F(MainWindowTest, AMouseDragMovesTheWindowOnlyInTheNormalMode)
{
    qntest::MouseEventCounter counter;
    struct Case
    {
        const char* what;
        MainView::LayoutMode layout;
        bool fullscreen;
        // Relative to the target component, and turned into screen coordinates just before the
        // press.
        juce::Point<int> press; // clear of the empty state's button and the player's controls
    };
    const juce::Point<int> by(40, 30);
    const std::vector<Case> cases{
        { "on the empty state", MainView::Empty, false, { 100, 100 } },
        { "on the picture", MainView::Player, false, { 500, 250 } },
        { "on the empty state in full screen", MainView::Empty, true, { 400, 300 } },
        { "on the picture in full screen", MainView::Fullscreen, true, { 600, 400 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        view().setLayout(c.layout);
        window->enableFullscreen(c.fullscreen);
        if (c.fullscreen)
        {
            // The press point and the reference bounds are taken from the screen position, so the
            // window must have left its start rectangle first.
            ASSERT_TRUE(qntest::runLoopUntil([&] { return window->getScreenBounds() != start; }, kDeadline));
        }
        // The two views are of different classes, so one is cast to the common base to give the
        // conditional a single type.
        juce::Component& target = c.layout == MainView::Empty ? static_cast<juce::Component&>(view().emptyStateView)
                                                              : view().playerView;
        ASSERT_TRUE(target.isShowing());
        // With false, events of nested children are not reported: the counter rises only if the
        // target itself gets the drag.
        target.addMouseListener(&counter, false);
        const juce::Rectangle<int> before = window->getScreenBounds();
        const juce::Point<int> from = target.localPointToGlobal(c.press);
        // The counter runs on through all cases, so each one compares with the values at its own
        // beginning.
        const int drags = counter.drags, ups = counter.ups;
        input->moveTo(from);
        input->button(1, true);
        // The way is covered in two steps, (20, 15) and then (40, 30), with the button held. In
        // the normal mode the window should end at (340, 230).
        input->moveTo(from + by / 2);
        input->moveTo(from + by);
        input->button(1, false);
        // Waits for the release too. Otherwise the full-screen check could pass merely because no
        // event had been handled yet.
        ASSERT_TRUE(qntest::runLoopUntil([&] { return counter.drags > drags && counter.ups > ups; }, kDeadline))
            << "the drag never reached the view";
        if (c.fullscreen)
        {
            EXPECT_EQ(window->getScreenBounds(), before) << "the window stays over the display";
        }
        else
        {
            EXPECT_TRUE(qntest::runLoopUntil([&] { return window->getScreenBounds() == before + by; }, kDeadline))
                << window->getScreenBounds().toString() << " instead of " << (before + by).toString();
        }
        target.removeMouseListener(&counter);
        input->moveTo({ 1900, 1070 });
        // Every case has to begin at the start rectangle: a normal drag has shifted the window by
        // (40, 30), and the full-screen wait above compares with that rectangle.
        window->enableFullscreen(false);
        window->setBounds(start);
    }
}

// The window's name as other X clients read it.
std::string xWindowName(juce::Component& window)
{
    return tntest::xWindowName(window.getPeer() ? window.getPeer()->getNativeHandle() : nullptr);
}

TEST_F(MainWindowTest, TheCloseButtonAsksToQuitAndTheTitleIsNeverEmpty)
{
    {
        // Constructing it makes it JUCE's current application instance, which is how the quit
        // request reaches it; the block ends that before the title checks.
        QuitCounter application;
        window->closeButtonPressed();
        EXPECT_EQ(application.quits, 1);
        EXPECT_TRUE(window->isOnDesktop());
        EXPECT_TRUE(window->isVisible()) << "the application decides, not the window";
    }

    struct Case
    {
        juce::String title;
        std::string shown;
    };
    // The empty title comes again after a real one, to show that the default name replaces the old
    // title instead of leaving it. The percent sign must come through literally.
    for (const Case& c : { Case{ "", "Tarnel" }, Case{ "clip.mov - 50%", "clip.mov - 50%" }, Case{ "", "Tarnel" } })
    {
        SCOPED_TRACE(c.shown);
        window->setName(c.title);
        EXPECT_EQ(window->getName(), juce::String(c.shown));
        EXPECT_TRUE(qntest::runLoopUntil([&] { return xWindowName(*window) == c.shown; }, kDeadline))
            << xWindowName(*window);
    }
}

// Counts exact matches only, so blended edges are left out. The pixel is made opaque before
// comparing, so the colour passed in must be opaque as well.
int countPixels(const juce::Image& shot, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    // Clipping keeps the reads inside the image; an area wholly outside it gives 0.
    area = area.getIntersection(shot.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += shot.getPixelAt(x, y).withAlpha(1.0f) == colour ? 1 : 0;
    return n;
}

TEST_F(MainWindowTest, ScreenshotOfTheEmptyState)
{
    NoFileComponent& empty = view().emptyStateView;
    const juce::Rectangle<int> area = empty.getScreenBounds();
    // The button's bounds are relative to the empty state, so adding that view's screen position
    // gives the pixels of the screenshot.
    const juce::Rectangle<int> button =
        empty.getOpenFileButton().getBounds() + area.getPosition();
    // A strip 30 high across the full width. In an area 596 high it begins 298 + 158 = 456 below
    // the top.
    const juce::Rectangle<int> hint(area.getX(), area.getY() + area.getHeight() / 2 + 158, area.getWidth(), 30);
    int buttonPixels = 0, hintPixels = 0;
    // The lambda writes its counts to the outer variables, so the expectations below can report
    // the numbers of the last shot examined.
    const juce::Image shot = qntest::takeScreenshotWhen("shell", "main-window-empty-state", [&](const juce::Image& s) {
        buttonPixels = countPixels(s, button, juce::Colour(0xff3a3a39));
        hintPixels = countPixels(s, hint, juce::Colour(0xff3f3f3f));
        return buttonPixels > button.getWidth() * button.getHeight() / 3 && hintPixels > 20;
    });
    ASSERT_TRUE(shot.isValid()) << "ImageMagick's import took no screenshot";
    EXPECT_GT(buttonPixels, button.getWidth() * button.getHeight() / 3) << "the button's face";
    EXPECT_GT(hintPixels, 20) << "the drop hint";
    // The logo sits above the button, its ring in the rose.
    const juce::Rectangle<int> logo(area.getCentreX() - 125, area.getCentreY() - 162, 250, 245);
    EXPECT_GT(countPixels(shot, logo, juce::Colour(0xffe492b3)), 100);
    EXPECT_EQ(shot.getPixelAt(area.getX() + 5, area.getY() + 5).withAlpha(1.0f), juce::Colours::black);
}

// The program's arrangement: the render manager draws a red picture under the main view, the
// JUCE components over it.
TEST_F(MainWindowTest, ScreenshotOfTheReplaceBadgeOverThePicture)
{
    const char* display = std::getenv("DISPLAY");
    // Chosen before the root object is created, since the contexts made from then on depend on it.
    zk::Context::setPlatform(zk::Context::Platform::GLX);
    zk::Zenkit* root = zk::Zenkit::create(0);
    struct RootGuard
    {
        // Runs on every way out, including a failed assertion or the skip below, so later tests
        // find neither this instance nor the GLX setting. It asks for the instance without
        // creating one, and releases and shuts it down before deleting it.
        ~RootGuard()
        {
            if (zk::Zenkit* r = zk::Zenkit::getInstanceWithoutCreating())
            {
                r->release();
                r->shutdown();
            }
            zk::Zenkit::deleteInstance();
            zk::Context::setPlatform(zk::Context::Platform::EGL);
        }
    } rootGuard;
    ASSERT_TRUE(root->setup());
    root->init(nullptr);
    if (root->getContextManager()->getPrimaryContext() == nullptr)
        GTEST_SKIP() << "no GLX primary context on display " << display;

    view().setLayout(MainView::Player);
    window->setFileDragTest(acceptsMovies);
    {
        // Lives in an inner block, so it is gone before the guard takes down the root object it
        // draws with.
        tarnel::RenderManager manager;
        manager.attachTo(*window);
        // The area is given in the window's coordinates and so includes the border's offset of the
        // view.
        manager.setViewArea(window->getLocalArea(&view(), view().getLocalBounds()), window->getHeight());
        manager.setRenderFunction([](zk::Renderer&) { zk::gfx::clear(1.0f, 0.0f, 0.0f, 1.0f, true); });
        // Entered but not dropped, so the badge stays up while the screenshots are taken.
        window->fileDragEnter({ "/tmp/clip.mov" }, 500, 300);
        ASSERT_EQ(view().getFileAction(), MainView::Replace);

        const juce::Rectangle<int> player = view().playerView.getScreenBounds();
        const juce::Rectangle<int> badge(player.getX() + (player.getWidth() - 80) / 2,
                                         player.getY() + (player.getHeight() - 30) / 2, 80, 30);
        // 0xff455256 at 0.85 over red.
        const juce::Colour expected(97, 70, 73);
        // Allows 3 steps per channel, which absorbs rounding in the blending, and ignores alpha.
        auto near = [](juce::Colour a, juce::Colour b) {
            return std::abs(a.getRed() - b.getRed()) <= 3 && std::abs(a.getGreen() - b.getGreen()) <= 3 &&
                   std::abs(a.getBlue() - b.getBlue()) <= 3;
        };
        // Close to the edges, to stay clear of the word in the middle. The right edge is
        // exclusive, so minus 4 lies as far in from the last column as plus 3 does from the first.
        const std::vector<juce::Point<int>> inside{ { badge.getX() + 3, badge.getCentreY() },
                                                    { badge.getRight() - 4, badge.getCentreY() },
                                                    { badge.getCentreX(), badge.getY() + 2 } };
        const std::vector<juce::Point<int>> outside{ { badge.getX() - 2, badge.getCentreY() },
                                                     { badge.getCentreX(), badge.getBottom() + 1 } };
        std::string wrong;
        const juce::Image shot = qntest::takeScreenshotWhen("shell", "main-window-replace-badge", [&](const juce::Image& s) {
            // Cleared for each shot, so the text describes the last one only.
            wrong.clear();
            for (juce::Point<int> p : inside)
                if (!near(s.getPixelAt(p.x, p.y), expected))
                    wrong += " inside " + p.toString().toStdString() + " " + s.getPixelAt(p.x, p.y).toDisplayString(false).toStdString();
            for (juce::Point<int> p : outside)
                if (!near(s.getPixelAt(p.x, p.y), juce::Colours::red))
                    wrong += " outside " + p.toString().toStdString() + " " + s.getPixelAt(p.x, p.y).toDisplayString(false).toStdString();
            // Asks for another frame, so the next attempt can show a newer state than the one just
            // rejected.
            if (!wrong.empty())
                manager.requestFrame();
            return wrong.empty();
        }, 30s);
        ASSERT_TRUE(shot.isValid()) << "ImageMagick's import took no screenshot";
        EXPECT_TRUE(wrong.empty()) << wrong;
        int white = 0;
        // The inset leaves 60 by 20 pixels, all on the badge. That matters because brightness is
        // the largest channel: the red picture would count as 1.0, while the badge's face has only
        // about 97 / 255 = 0.38.
        for (int y = badge.getY() + 5; y < badge.getBottom() - 5; ++y)
            for (int x = badge.getX() + 10; x < badge.getRight() - 10; ++x)
                white += shot.getPixelAt(x, y).getBrightness() > 0.9f ? 1 : 0;
        EXPECT_GT(white, 10) << "the word \"Replace\"";
        window->fileDragExit({ "/tmp/clip.mov" });
        // Detached while both the window and the manager still exist.
        manager.detach();
    }
}

} // namespace
