// The about box: its labels after layout, what Ctrl+C leaves on the clipboard as another X client
// reads it, the keys and clicks that close it, and a screenshot of it over the main window.

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/window/TNAboutComponent.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/widgets/QNLayout.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"
#include "testing/ZKTestProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The longest a wait in these tests may last, not a pause: a wait ends as soon as its condition
// holds, so a passing run does not spend these seconds.
constexpr auto kDeadline = 20s;

// The box is not put on the desktop here, so the size and bounds checked are the ones it has
// straight after construction.
TEST(AboutBoxTest, LabelsAfterLayout)
{
    AboutComponent box;
    EXPECT_EQ(box.getName(), "aboutComponent");
    EXPECT_EQ(box.getWidth(), 300);
    EXPECT_EQ(box.getHeight(), 620);
    struct Label
    {
        juce::Label& label;
        const char* name;
        juce::String text;
        juce::Rectangle<int> bounds;
        juce::Colour colour;
    };
    // Bounds are in the box's own coordinates and fit its 300 x 620: the credits leave 30 pixels
    // on either side (30 + 240 + 30), and the year ends at 571 + 18 = 589. The year's text is read
    // from the label itself, so that row pins down the name, place, colour and flags rather than
    // the wording.
    const std::vector<Label> labels{
        { box.getVersionLabel(), "versionLabel", "2.1.8 ", { 0, 277, 300, 36 }, juce::Colour(0xffe492b3) },
        { box.getRevisionLabel(), "revisionlabel", "rev8700", { 0, 321, 300, 24 }, juce::Colour(0xffa1a1a1) },
        { box.getCreditsLabel(), "creditsLabel", AboutComponent::credits, { 30, 354, 240, 72 }, juce::Colour(0xff868686) },
        { box.getYearLabel(), "yearLabel", box.getYearLabel().getText(), { 0, 571, 300, 18 }, juce::Colour(0xff868686) },
    };
    for (const Label& l : labels)
    {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.label.getName(), l.name);
        EXPECT_EQ(l.label.getText(), l.text);
        EXPECT_EQ(l.label.getBounds(), l.bounds);
        EXPECT_EQ(l.label.findColour(juce::Label::textColourId), l.colour);
        EXPECT_FALSE(l.label.isEditable());
        // Both start as true, so a false seen below was written by the call and is not a leftover
        // start value.
        bool self = true, children = true;
        l.label.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children) << "clicks reach the box, which closes";
        EXPECT_TRUE(l.label.isVisible());
    }
    EXPECT_EQ(box.getVersionLabel().getText(), juce::String(tarnel::Application::getVersionText(false)));
    EXPECT_EQ(box.getRevisionLabel().getText(), juce::String(tarnel::Application::getRevisionString()));
    juce::StringArray credits;
    credits.addLines(AboutComponent::credits);
    // Stops the test before the indexing below: a JUCE string array gives an empty string for an
    // index past its end, so a missing second line would otherwise pass as the blank one.
    ASSERT_EQ(credits.size(), 3);
    EXPECT_EQ(credits[0], "This software uses libraries from the ffmpeg project under the lgpl v2.1");
    EXPECT_TRUE(credits[1].isEmpty());
    EXPECT_TRUE(credits[2].contains("LibLZF"));
}

// The clipboard as another X client reads it. JUCE answers the request from its message loop, so
// the loop runs while xclip waits; it reads the X connection only when the socket has news, and a
// request Xlib has already queued (while JUCE read a reply) would wait for the next event: the
// pointer's moves over the box bring one.
std::optional<juce::String> readClipboard(qntest::XTestInput& input, juce::Point<int> over)
{
    // Spawned, not forked (a fork of this threaded process may hang before its exec).
    zk::testing::ChildProcess xclip({ "xclip", "-o", "-selection", "clipboard" }, {}, zk::testing::Output::Capture);
    if (!xclip.started())
        return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // Each pass polls without waiting, moves the pointer and then runs the message loop for up to
    // 50 ms, less if xclip ends meanwhile. The x offset alternates between 0 and 1, so every pass
    // moves the pointer to another place; repeating one position might bring no motion event.
    for (int step = 0; !xclip.waitFor(std::chrono::milliseconds(0)); ++step)
    {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        input.moveTo(over + juce::Point<int>(step % 2, 0));
        qntest::runLoopUntil([&] { return xclip.waitFor(std::chrono::milliseconds(0)); }, 50ms);
    }
    // A failed xclip gives no value, which callers can tell from a clipboard that holds an empty
    // text.
    if (xclip.status() != 0)
        return std::nullopt;
    return juce::String::fromUTF8(xclip.readRest(std::chrono::seconds(5)).c_str());
}

// Gives each test a new main window and a new box on the real display. The box is a desktop window
// of its own, placed over the main window and not a child of it, and the tests drive it with real
// pointer input.
class AboutBoxWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        // Without the X test connection the body does not run, but googletest still calls
        // TearDown, which then resets pointers that are null.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        qntest::ignoreXErrors();
        // Parks the pointer clear of both windows: the main window is asked for at x 300 to 1300
        // and y 200 to 800, so it hovers over neither.
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<tarnel::MainWindow>(juce::String(),
                                                      std::make_shared<zk::Param<bool>>("Show Playlist", false));
        window->setBounds(300, 200, 1000, 600);
        box = std::make_unique<AboutComponent>();
        box->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
        // By the bounds asked for, the window's centre is (800, 500), so the box covers x 650 to
        // 950 and y 190 to 810, ten pixels more than the window at top and foot.
        qn::centreAroundComponent(*box, window.get(), box->getWidth(), box->getHeight());
        box->setVisible(true);
        // The tests take screen positions from both windows, so neither may start before both are
        // on the screen.
        ASSERT_TRUE(qntest::runLoopUntil([&] { return window->isShowing() && box->isShowing(); }, kDeadline));
        box->toFront(true);
    }

    void TearDown() override
    {
        // The box goes before the window it was centred on, and the input connection that drives
        // both goes last.
        box.reset();
        window.reset();
        input.reset();
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<tarnel::MainWindow> window;
    std::unique_ptr<AboutComponent> box;
};

// Counts by component name, so the fixture's own box is included. Compare two counts around a call
// instead of expecting 0.
int boxesOnDesktop()
{
    int n = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        n += juce::Desktop::getInstance().getComponent(i)->getName() == "aboutComponent" ? 1 : 0;
    return n;
}

TEST_F(AboutBoxWindowTest, ShowHidesTheModalComponentAndReturnsWithoutAMainComponent)
{
    const int boxes = boxesOnDesktop();
    juce::Component modal;
    modal.setVisible(true);
    modal.enterModalState(false);
    AboutComponent::show();
    EXPECT_FALSE(modal.isVisible());
    EXPECT_EQ(boxesOnDesktop(), boxes) << "the box went with the call";
    // Takes the local component out of the modal state before it goes out of scope.
    modal.exitModalState(0);
}

// Each round puts its own marker on the clipboard first, so a key that copies nothing leaves that
// marker. Round 1 (Ctrl+C) turns "before 1" into the identification; round 2 overwrites this with
// "before 2", which must still be there after Shift+Ctrl+C.
TEST_F(AboutBoxWindowTest, OnlyCtrlCCopiesAndEveryKeyCloses)
{
    if (!juce::File("/usr/bin/xclip").existsAsFile() && !juce::File("/usr/local/bin/xclip").existsAsFile())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps adds it)";
    // Two spaces stand before the system's name: the version text is "2.1.8 ", with a trailing
    // space of its own.
    const juce::String identification = "Tarnel 2.1.8  " + juce::SystemStats::getOperatingSystemName();
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        bool copies;
    };
    const std::vector<Case> cases{
        { "Ctrl+C", juce::KeyPress('C', ctrl, 0), true },
        { "Shift+Ctrl+C", juce::KeyPress('C', ctrl | shift, 0), false },
        { "C alone", juce::KeyPress('C'), false },
        { "Alt+Ctrl+C", juce::KeyPress('C', ctrl | juce::ModifierKeys::altModifier, 0), false },
        { "Ctrl+X", juce::KeyPress('X', ctrl, 0), false },
        { "Escape", juce::KeyPress(juce::KeyPress::escapeKey), false },
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String marker = "before " + juce::String(++round);
        juce::SystemClipboard::copyTextToClipboard(marker);
        // Entered anew each round, as the key of the round before ended the modal state. Keyboard
        // focus is not asked for: the key is handed to the box directly.
        box->enterModalState(false);
        ASSERT_TRUE(box->isCurrentlyModal());
        EXPECT_FALSE(box->keyPressed(c.key)) << "the key goes on";
        EXPECT_FALSE(box->isCurrentlyModal()) << "every key closes the box";
        const std::optional<juce::String> text = readClipboard(*input, box->getScreenBounds().getPosition() + juce::Point<int>(20, 20));
        ASSERT_TRUE(text.has_value()) << "xclip did not answer";
        EXPECT_EQ(*text, c.copies ? identification : marker);
    }
}

TEST_F(AboutBoxWindowTest, AClickInsideOrOnAnotherWindowCloses)
{
    struct Case
    {
        const char* what;
        juce::Point<int> at;
    };
    const juce::Rectangle<int> inBox = box->getScreenBounds();
    const juce::Rectangle<int> inWindow = window->getScreenBounds();
    // The label point is in the version label, which spans y 277 to 313 of the box. The window
    // point is clear of the box, which starts about (1000 - 300) / 2 = 350 pixels in from the
    // window's left edge.
    const std::vector<Case> cases{
        { "on the logo", inBox.getCentre() },
        { "on a label", inBox.getPosition() + juce::Point<int>(150, 295) },
        { "on the main window", inWindow.getPosition() + juce::Point<int>(60, 60) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The box has to be modal for the last case: JUCE tells the modal component about input it
        // blocks elsewhere, which is how a click on the main window can reach the box.
        box->enterModalState(false);
        input->moveTo(c.at);
        input->button(1, true);
        input->button(1, false);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return !box->isCurrentlyModal(); }, kDeadline));
        input->moveTo({ 1900, 1070 });
        // Ends the modal state even if the wait above ran out, so a failed case does not carry
        // over into the next.
        box->exitModalState(0);
    }
}

// Counts exact matches, so blended pixels at the edges of letters are left out and callers need
// low thresholds. Alpha is forced to opaque because the comparison covers all four channels. An
// area wholly outside the picture counts 0.
int countPixels(const juce::Image& shot, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    area = area.getIntersection(shot.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += shot.getPixelAt(x, y).withAlpha(1.0f) == colour ? 1 : 0;
    return n;
}

TEST_F(AboutBoxWindowTest, ScreenshotOfTheBoxOverTheWindow)
{
    const juce::Rectangle<int> area = box->getScreenBounds();
    EXPECT_EQ(area.getCentre(), window->getScreenBounds().getCentre());
    // The shot is indexed in screen coordinates, so the label bounds, which are relative to the
    // box, are moved by the box's screen position.
    const juce::Rectangle<int> version = box->getVersionLabel().getBounds() + area.getPosition();
    const juce::Rectangle<int> revision = box->getRevisionLabel().getBounds() + area.getPosition();
    int rose = 0, grey = 0;
    // The condition writes its counts into rose and grey, so the checks below report the last
    // picture it judged; without any picture both stay 0.
    const juce::Image shot = qntest::takeScreenshotWhen("shell", "about-box-over-main-window", [&](const juce::Image& s) {
        rose = countPixels(s, version, juce::Colour(0xffe492b3));
        grey = countPixels(s, revision, juce::Colour(0xffa1a1a1));
        return rose > 20 && grey > 10;
    });
    ASSERT_TRUE(shot.isValid()) << "ImageMagick's import took no screenshot";
    EXPECT_GT(rose, 20) << "the version in rose";
    EXPECT_GT(grey, 10) << "the revision in grey";
    // The logo's ring above the version, the black ground at the box's foot.
    EXPECT_GT(countPixels(shot, { area.getX(), area.getY(), 300, 270 }, juce::Colour(0xffe492b3)), 100);
    EXPECT_EQ(shot.getPixelAt(area.getX() + 4, area.getBottom() - 4).withAlpha(1.0f), juce::Colours::black);
}

} // namespace
