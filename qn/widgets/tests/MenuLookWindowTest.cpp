// Menus that own their look, seen as a user sees them (screenshots of the test display), and the
// numeric label edited with real key presses.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;

// As a JUCE ARGB value this is opaque, with red 192, green 48 and blue 144. lookShare compares
// those three channels and leaves alpha out.
constexpr juce::uint32 lookBackground = 0xffc03090;

// A look whose menus fill with one flat colour found nowhere else on the screen.
struct FlatMenuLook : juce::LookAndFeel_V4
{
    FlatMenuLook() { setColour(juce::PopupMenu::backgroundColourId, juce::Colour(lookBackground)); }
    // Only the background is replaced, so the entries are still drawn by LookAndFeel_V4 on top of
    // it. Their text covers part of the fill, and a share of 1.0 is therefore not to be expected.
    void drawPopupMenuBackground(juce::Graphics& g, int, int) override
    {
        g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    }
};

// The share of an area's pixels in the look's background colour.
double lookShare(const juce::Image& shot, juce::Rectangle<int> area)
{
    // Clipping keeps getPixelAt inside the shot. An area wholly outside it, or an invalid shot,
    // gives 0.0 here and not a division by zero below.
    area = area.getIntersection(shot.getBounds());
    if (area.isEmpty())
        return 0.0;
    const auto want = juce::Colour(lookBackground);
    int matching = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = shot.getPixelAt(x, y);
            // The channels are 8-bit values promoted to int, so a difference may be negative
            // before std::abs. Red passes from 189 to 195, green from 45 to 51 and blue from 141
            // to 147.
            if (std::abs(p.getRed() - want.getRed()) <= 3 && std::abs(p.getGreen() - want.getGreen()) <= 3
                && std::abs(p.getBlue() - want.getBlue()) <= 3)
                ++matching;
        }
    return double(matching) / double(area.getWidth() * area.getHeight());
}

class MenuWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Input comes first: without it the test is skipped before a window is made, and TearDown
        // still runs, with both pointers null.
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 400, 200));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        // Away from where the menus open, so no entry opens highlighted.
        input->moveTo({ 1000, 800 });
    }

    void TearDown() override
    {
        // The menus go before the window, and the flush between them lets pending messages run
        // while the window still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::flushMessages();
        window.reset();
        input.reset();
    }

    // The showing menu windows, in the order they opened.
    std::vector<juce::Component*> menuWindows() const { return qntest::windowsBeside(*window); }

    // Waits for exactly this many menu windows, so waiting for 2 after 1 means that the submenu
    // has joined the parent.
    bool waitForMenus(size_t count)
    {
        return runLoopUntil([&] { return menuWindows().size() == count; });
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
};

TEST_F(MenuWindowTest, SubmenuDrawsWithTheLookItWasHanded)
{
    juce::PopupMenu parent;
    parent.addItem(1, "Plain entry");
    {
        juce::PopupMenu sub;
        sub.addItem(2, "Inside the submenu");
        sub.addItem(3, "Another one");
        sub.setLookAndFeel(std::make_unique<FlatMenuLook>());
        parent.addSubMenu("Submenu", sub);
    } // the menu that was handed the look is gone; the parent's copy is all that holds it

    // Showing is asynchronous: the call returns at once and the window appears while the message
    // loop runs, hence the wait.
    parent.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 150, 120, 1, 1 }));
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    // The lowest entry is the submenu's; hovering over it opens the submenu.
    auto* top = menuWindows().front();
    // The check for two children ties them to the two items added, so the lowest one after sorting
    // by screen position is the submenu's entry.
    std::vector<juce::Component*> entries(top->getChildren().begin(), top->getChildren().end());
    ASSERT_EQ(entries.size(), 2u);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });
    input->moveTo(entries.back()->getScreenBounds().getCentre());
    ASSERT_TRUE(waitForMenus(2)) << "the submenu did not open";

    // Windows come in opening order, so back() is the submenu and front() the parent. reduced(2)
    // leaves a two-pixel edge out of the measured area.
    const auto windows = menuWindows();
    const auto subArea = windows.back()->getScreenBounds().reduced(2);
    const auto shot = qntest::takeScreenshotWhen("widgets", "menu-look-submenu",
                                                 [&](const juce::Image& s) { return lookShare(s, subArea) > 0.6; });
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_GT(lookShare(shot, windows.back()->getScreenBounds().reduced(2)), 0.6) << "the submenu lost its look";
    // Pixels of the submenu lying over the parent count here too, so the two may overlap by less
    // than a twentieth of the parent's area.
    EXPECT_LT(lookShare(shot, windows.front()->getScreenBounds().reduced(2)), 0.05) << "the look reached the parent";
}

// Two candidates, so the caller's menu is move-constructed from one of them.
juce::PopupMenu menuWithLook(bool useFirst)
{
    juce::PopupMenu first, second;
    for (auto* m : { &first, &second })
    {
        m->addItem(1, "Returned by value");
        m->addItem(2, "Second entry");
        m->setLookAndFeel(std::make_unique<FlatMenuLook>());
    }
    // The two returns name different locals, so the result is moved out of one of them. That local
    // is then destroyed, and its destructor must not take the look along.
    if (useFirst)
        return first;
    return second;
}

TEST_F(MenuWindowTest, MenuReturnedByValueKeepsItsLook)
{
    auto menu = menuWithLook(true);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 150, 120, 1, 1 }));
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    const auto area = menuWindows().front()->getScreenBounds().reduced(2);
    const auto shot = qntest::takeScreenshotWhen("widgets", "menu-look-returned",
                                                 [&](const juce::Image& s) { return lookShare(s, area) > 0.6; });
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_GT(lookShare(shot, area), 0.6) << "the menu lost its look";
}

struct TextChangeCounter : juce::NumericLabel::Listener
{
    void labelTextChanged(juce::NumericLabel*) override { ++changes; }
    int changes = 0;
};

TEST_F(MenuWindowTest, NumericLabelEditsFromItsEditTextWithKeyPresses)
{
    juce::NumericLabel label("n", "");
    // The shown text is 7 and the edit text 7.5, so the editor's content below tells which of the
    // two it opened with.
    label.setText("7", juce::dontSendNotification);
    label.setEditText("7.5");
    label.setEditable(true);
    label.setBounds(20, 20, 120, 30);
    // Added after the texts are set, so the count covers the editing that follows.
    TextChangeCounter listener;
    label.addListener(&listener);
    window->content().addAndMakeVisible(label);
    ASSERT_TRUE(qntest::flushMessages());

    input->moveTo(label.getScreenBounds().getCentre());
    input->button(1, true);
    input->button(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return label.isBeingEdited(); })) << "the label did not open its editor";
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText().toStdString(), "7.5");
    EXPECT_EQ(editor->getHighlightedRegion(), juce::Range<int>(0, 3)) << "the whole edit text is selected";
    // Key presses go to the component with the focus, so typing before this point could be lost.
    ASSERT_TRUE(runLoopUntil([&] { return editor->hasKeyboardFocus(true); })) << "the editor has no focus";

    // All three characters are selected, so this one key replaces them and leaves "7", not "7.57".
    input->typeText("7");
    ASSERT_TRUE(runLoopUntil([&] { return editor->getText() == "7"; })) << editor->getText();
    input->key("Return", true);
    input->key("Return", false);
    ASSERT_TRUE(runLoopUntil([&] { return !label.isBeingEdited(); }));
    // Lets queued callbacks run, so that a second change notification would be counted before the
    // check for exactly one.
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(label.getTextValue().toString().toStdString(), "7");
    EXPECT_EQ(label.getEditText().toStdString(), "7");
    EXPECT_EQ(listener.changes, 1) << "typing the shown text over another edit text is one change";
    // The listener was declared after the label and is destroyed before it, so it must be taken
    // off while both exist.
    label.removeListener(&listener);
}

} // namespace
