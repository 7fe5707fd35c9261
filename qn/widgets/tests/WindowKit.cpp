/*
 * Feeds pointer and key events to an X server through XTest, puts JUCE windows on its screen and
 * reads the result back as a screenshot or a pointer position. XTestInput has its own connection,
 * apart from JUCE's, so an event it sends reaches a component only when the JUCE loop next runs;
 * runLoopUntil supplies that, with a condition that is never true where a plain pause is wanted.
 * XTestInput::open leaves its reason for failing in one process-wide string, which the fixture
 * puts in its skip message. The fixture opens the input before the window and closes it after.
 */
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/tests/JuceLoop.h"
#include "testing/ZKTestProcess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>

namespace qntest {

namespace {

// Written by a failing open and not cleared by a successful one, so it means something only right
// after open returned null.
std::string lastError;

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

Display* asDisplay(void* d)
{
    return static_cast<Display*>(d);
}

} // namespace

juce::Point<int> pointerOnServer()
{
    // A fresh connection for each call, so this works without an open XTestInput.
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return { -1, -1 };
    Window rootWindow, child;
    int rootX = -1, rootY = -1, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &rootWindow, &child, &rootX, &rootY, &winX, &winY, &mask);
    XCloseDisplay(d);
    return { rootX, rootY };
}

void ignoreXErrors()
{
    // Xlib keeps one error handler per process: this replaces the one set before and covers JUCE's
    // connection too. A lost connection goes to a separate handler and still ends the process.
    XSetErrorHandler(ignoreError);
}

const std::string& XTestInput::error()
{
    return lastError;
}

std::unique_ptr<XTestInput> XTestInput::open()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        lastError = "no DISPLAY: window tests run under the test command's Xvfb";
        return nullptr;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
    {
        lastError = std::string("cannot open display ") + name;
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
    {
        XCloseDisplay(d);
        lastError = std::string("display ") + name + " has no XTest";
        return nullptr;
    }
    ignoreXErrors();
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<XTestInput> input(new XTestInput);
    input->display = d;
    return input;
}

XTestInput::~XTestInput()
{
    if (display != nullptr)
    {
        // Nothing stays pressed for the next test.
        for (unsigned b = 1; b <= 3; ++b)
            XTestFakeButtonEvent(asDisplay(display), b, False, CurrentTime);
        // The flush inside this call also sends the button releases queued above.
        key("Shift_L", false);
        XCloseDisplay(asDisplay(display));
    }
}

void XTestInput::flush()
{
    // XSync waits until the server has processed the requests, where XFlush would just send them.
    // False keeps events already queued on this connection.
    XSync(asDisplay(display), False);
}

void XTestInput::moveTo(juce::Point<int> p)
{
    // Screen -1 stands for the screen the pointer is on now.
    XTestFakeMotionEvent(asDisplay(display), -1, p.x, p.y, CurrentTime);
    flush();
}

void XTestInput::button(int xButton, bool down)
{
    XTestFakeButtonEvent(asDisplay(display), unsigned(xButton), down ? True : False, CurrentTime);
    flush();
}

void XTestInput::key(const char* keysymName, bool down)
{
    const KeySym sym = XStringToKeysym(keysymName);
    // The keycode names a physical key without its shift level: "A" presses the same key as "a",
    // so a capital needs Shift_L held down. An unknown name ends as code 0 and is dropped
    // silently.
    const KeyCode code = XKeysymToKeycode(asDisplay(display), sym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(asDisplay(display), code, down ? True : False, CurrentTime);
    flush();
}

void XTestInput::typeText(const std::string& text)
{
    for (char c : text)
    {
        // Letters and digits are their own keysym names, punctuation is not: "a-1" presses a,
        // minus, 1.
        const std::string name = c == '.' ? "period" : c == '-' ? "minus" : std::string(1, c);
        key(name.c_str(), true);
        key(name.c_str(), false);
        // Gives JUCE 20 ms to take in this key before the next one is sent.
        runLoopUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

TestWindow::TestWindow(juce::Rectangle<int> screenBounds)
    : component(std::make_unique<juce::Component>("test window"))
{
    component->setOpaque(true);
    component->setBounds(screenBounds);
    // No style flags, so no title bar is requested around the content.
    component->addToDesktop(0);
    component->setVisible(true);
    component->toFront(true);
    ignoreXErrors();
    // Mapped once the peer reports it shows; a round of the loop lets the first exposure through.
    isShown = runLoopUntil([this] {
        auto* peer = component->getPeer();
        return peer != nullptr && component->isShowing() && peer->getBounds().getWidth() > 0;
    });
    // Runs its full 200 ms, also when the window never showed.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(200));
}

TestWindow::~TestWindow()
{
    component->removeFromDesktop();
}

// The other JUCE windows now showing, such as popup menus. The pointers are not owned and last no
// longer than those windows.
std::vector<juce::Component*> windowsBeside(const TestWindow& window)
{
    std::vector<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent(i);
        if (c != &window.content() && c->isShowing())
            found.push_back(c);
    }
    return found;
}

namespace {

struct PaintProbe : juce::Component
{
    // The probe lies over the component, so it lets mouse events through.
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { painted = true; }
    bool painted = false;
};

} // namespace

void BackdropWindowTest::SetUp()
{
    // The skip and the assertions below return from this function alone, so TearDown can run with
    // window or input still empty.
    input = XTestInput::open();
    if (!input)
        GTEST_SKIP() << XTestInput::error();
    input->moveTo({ 1400, 880 });
    window = std::make_unique<TestWindow>(bounds);
    ASSERT_TRUE(window->shown()) << "the test window never showed";
    backdrop.setBounds(window->content().getLocalBounds());
    window->content().addAndMakeVisible(backdrop);
}

void BackdropWindowTest::TearDown()
{
    window.reset();
    input.reset();
}

bool repaintAndWait(juce::Component& component, std::chrono::milliseconds deadline)
{
    PaintProbe probe;
    // One pixel, as a component with empty bounds would not be painted.
    probe.setBounds(0, 0, 1, 1);
    component.addAndMakeVisible(probe);
    component.repaint();
    const bool painted = runLoopUntil([&] { return probe.painted; }, deadline);
    component.removeChildComponent(&probe);
    return painted;
}

juce::Image takeScreenshot(const std::string& label, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(ZK_TEST_OUTPUT_DIR) / label;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / (name + ".png");
    // The picture of an earlier run must go first, or a failed capture could pass for a new one.
    std::filesystem::remove(file, ec);

    // Spawned, not forked: juce::ChildProcess forks and then allocates in the child, which can hang
    // for good when another thread of this process held the allocator's lock at the fork (seen
    // under a loaded CI run: no picture, and a copy of the test left behind). The destructor ends
    // a capture that has not finished in its time.
    zk::testing::ChildProcess import({ "import", "-window", "root", file.string() }, {});
    if (!import.started())
        return {};
    if (!import.waitFor(std::chrono::seconds(30)))
    {
        std::fprintf(stderr, "import -window root did not finish in 30 s; ended it\n");
        return {};
    }
    if (import.status() != 0)
        return {};
    return juce::ImageFileFormat::loadFrom(juce::File(file.string()));
}

juce::Image takeScreenshotWhen(const std::string& label, const std::string& name,
                               const std::function<bool(const juce::Image&)>& shows, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;)
    {
        runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
        auto shot = takeScreenshot(label, name);
        // The deadline is checked after a capture, so there is at least one, and the last may be
        // invalid or fail the predicate: callers check it again.
        if ((shot.isValid() && shows(shot)) || std::chrono::steady_clock::now() >= end)
            return shot;
    }
}

} // namespace qntest
