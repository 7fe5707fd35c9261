// The UI library's top-level window under Xvfb: its size from the content's "Desired Size" as
// the X server has it, the window manager's close request, showing and focus by a click.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNWindow.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;

class TopLevelWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        input->moveTo({ 1400, 880 });
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        qntest::ignoreXErrors();
        // JUCE looks the window manager's atoms up only if they exist, once per process; a bare
        // Xvfb has none until a client makes them.
        wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
    }

    void TearDown() override
    {
        window.reset();
        qntest::flushMessages();
        if (display != nullptr)
            XCloseDisplay(display);
        input.reset();
    }

    // A window on a fresh view; an empty desired size leaves "Desired Size" holding no size.
    void open(bool followWidth, bool followHeight, zk::optional<style::ViewSize> desired)
    {
        content = zk::make_owned<qn::View>();
        if (desired)
            content->desiredSize = *desired;
        else
            content->style[style::desired_size::id] = zk::StyleValue();
        window = std::make_unique<qn::Window>("test", content, followWidth, followHeight);
        observer.clear();
        observer.when(window->getCloseButtonSignal()).call([this] { ++closes; });
        observer.when(window->getShownSignal()).call([this] { ++shows; });
        observer.when(window->getFocusGainedSignal()).call([this](juce::Component::FocusChangeType cause) {
            focusCauses.push_back(cause);
        });
        window->setTopLeftPosition(100, 100);
        window->setVisible(true);
        ASSERT_TRUE(runLoopUntil([&] { return window->getPeer() != nullptr && mapped(); })) << "never mapped";
    }

    ::Window xWindow() const { return (::Window)window->getPeer()->getNativeHandle(); }

    XWindowAttributes attributes() const
    {
        XWindowAttributes a{};
        XSync(display, False);
        XGetWindowAttributes(display, xWindow(), &a);
        return a;
    }

    bool mapped() const { return attributes().map_state == IsViewable; }

    // Waits until the X server has the window at that size.
    bool serverSizeIs(int width, int height)
    {
        return runLoopUntil([&] {
            const auto a = attributes();
            return a.width == width && a.height == height;
        });
    }

    std::string serverSize() const
    {
        const auto a = attributes();
        return std::to_string(a.width) + " x " + std::to_string(a.height);
    }

    // Whether the window tells the window manager it takes WM_DELETE_WINDOW, as JUCE does when it
    // knew the atoms when its connection opened.
    bool takesDeleteWindow() const
    {
        Atom* protocols = nullptr;
        int count = 0;
        bool found = false;
        if (XGetWMProtocols(display, xWindow(), &protocols, &count) != 0)
        {
            for (int i = 0; i < count; ++i)
                found = found || protocols[i] == wmDeleteWindow;
            XFree(protocols);
        }
        return found;
    }

    std::unique_ptr<qntest::XTestInput> input;
    Display* display = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    zk::owned_ptr<qn::View> content;
    std::unique_ptr<qn::Window> window;
    zk::Observer<TopLevelWindowTest> observer{ this };
    int closes = 0;
    int shows = 0;
    std::vector<juce::Component::FocusChangeType> focusCauses;
};

TEST_F(TopLevelWindowTest, SizeFollowsTheContent)
{
    const style::ViewSize later{ 500, 300 };
    const struct
    {
        const char* name;
        bool width, height;
        zk::optional<style::ViewSize> desired;
        int openWidth, openHeight; // -1: the size the window opened at stays
        int laterWidth, laterHeight;
    } cases[] = {
        { "both, no desired size", true, true, {}, 240, 400, 500, 300 },
        { "both", true, true, style::ViewSize{ 320, 200 }, 320, 200, 500, 300 },
        { "width only", true, false, style::ViewSize{ 320, 200 }, 320, -1, 500, -1 },
        { "height only", false, true, style::ViewSize{ 320, 200 }, -1, 200, -1, 300 },
        // The size the content gave it: the content is made 1 x 1 first.
        { "neither", false, false, style::ViewSize{ 320, 200 }, 1, 1, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(c.width, c.height, c.desired);
        if (HasFatalFailure())
            return;
        if (c.openWidth > 0)
        {
            EXPECT_EQ(window->getWidth(), c.openWidth);
        }
        if (c.openHeight > 0)
        {
            EXPECT_EQ(window->getHeight(), c.openHeight);
        }
        // A size of the owner's on the axis that does not follow stays.
        if (c.openWidth < 0)
            window->setSize(260, window->getHeight());
        if (c.openHeight < 0)
            window->setSize(window->getWidth(), 180);
        const int keptWidth = window->getWidth(), keptHeight = window->getHeight();
        EXPECT_TRUE(serverSizeIs(keptWidth, keptHeight)) << serverSize();

        content->desiredSize = later;
        const int w = c.laterWidth > 0 ? c.laterWidth : keptWidth;
        const int h = c.laterHeight > 0 ? c.laterHeight : keptHeight;
        EXPECT_EQ(window->getWidth(), w) << "at once";
        EXPECT_EQ(window->getHeight(), h) << "at once";
        EXPECT_TRUE(serverSizeIs(w, h)) << serverSize();
        window.reset();
    }
}

TEST_F(TopLevelWindowTest, CloseRequestShowingAndFocus)
{
    open(true, true, style::ViewSize{ 300, 200 });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(shows, 1);

    // The window manager's close button: a WM_DELETE_WINDOW message.
    if (!takesDeleteWindow())
        GTEST_SKIP() << "JUCE's X connection opened before WM_PROTOCOLS existed on this display (another "
                        "window test ran first in this process): run this test on its own, as ctest does";
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xWindow();
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xWindow(), False, NoEventMask, &event);
    XSync(display, False);
    ASSERT_TRUE(runLoopUntil([&] { return closes == 1; })) << "no close signal";
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_TRUE(mapped());

    // Hiding says nothing; showing again says so once.
    window->setVisible(false);
    ASSERT_TRUE(runLoopUntil([&] { return !mapped(); }));
    EXPECT_EQ(shows, 1);
    window->setVisible(true);
    ASSERT_TRUE(runLoopUntil([&] { return mapped(); }));
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(shows, 2);

    // A click into the unfocused window gives it the focus, by mouse click.
    // (Mapping may have focused it directly on the way; it has lost that since.)
    ASSERT_FALSE(window->hasKeyboardFocus(true));
    focusCauses.clear();
    input->moveTo(content->getScreenBounds().getCentre());
    input->button(1, true);
    input->button(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return !focusCauses.empty(); })) << "no focus signal";
    EXPECT_EQ(focusCauses.front(), juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE(window->hasKeyboardFocus(true));
    // The click raised and activated it all the same.
    EXPECT_TRUE(runLoopUntil([&] { return window->getPeer()->isFocused(); }));
}

} // namespace
