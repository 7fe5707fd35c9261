// Section and property headers and the separator: desired sizes, fold signals and what they
// paint, from component snapshots; no display needed (clicks on the screen are in
// HeadersWindowTest).
#include "qn/widgets/tests/ImageBox.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNColours.h"
#include "qn/look/QNDrawing.h"
#include "qn/widgets/QNHeaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qntest::boxOf;
using style::ViewSize;

// A view that never set its size gives -1 x -1, which none of the tests expects, so a missing
// value fails the comparison instead of passing for a default.
ViewSize desiredOf(const qn::View& view)
{
    return view.style.get<style::desired_size>().value_or(ViewSize{ -1, -1 });
}

// Paints the component into an image without a window. The area is its local bounds, so pixel (x,
// y) is the component's own point (x, y).
juce::Image snapshotOf(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false);
}

// Title text is drawn in white: pure greys, which none of the button's colours is.
bool isTitleInk(juce::Colour c)
{
    // The lower limits drop the faint pixels at glyph edges and anything near black. The red line
    // under the title fails the test too, as its channels differ.
    return c.getAlpha() > 64 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() > 64;
}

void setColour(qn::StyleTarget& target, const std::string& name, juce::Colour colour)
{
    target.style[name] = qn::toZkColor(colour);
}

qn::FontIcon foldIcon()
{
    return { qn::getIconFont().withHeight(14.0f), "V" };
}

TEST(HeadersTest, SectionHeaderDesiredSize)
{
    qn::SectionHeader header("Section");
    EXPECT_EQ(desiredOf(header), (ViewSize{ 300, 24 }));
    header.style[style::header_height::id] = 30;
    EXPECT_EQ(desiredOf(header), (ViewSize{ 300, 30 }));
    // A height that is not a number brings back the default 24; the 30 set before it does not
    // linger.
    header.style[style::header_height::id] = "tall";
    EXPECT_EQ(desiredOf(header), (ViewSize{ 300, 24 }));
}

TEST(HeadersTest, SectionHeaderTitlePlace)
{
    // The title starts at the left margin, plus 24 and the spacing when there is a button. With
    // margins and button the area runs from 10 to 280 and the title begins 10 + 28 = 38 from the
    // edge, before the glyph's own bearing.
    const struct
    {
        const char* name;
        int width;
        int marginLeft;
        int marginRight;
        bool button;
        int spacing;
    } cases[] = {
        { "plain", 300, 0, 0, false, 4 },
        { "button", 300, 0, 0, true, 4 },
        { "button, no spacing", 300, 0, 0, true, 0 },
        { "margins", 300, 10, 20, false, 4 },
        { "margins and button", 300, 10, 20, true, 4 },
        // The title area is what is left after the button's place, never beyond the right edge.
        { "narrow", 40, 0, 0, true, 4 },
        { "too narrow", 26, 0, 0, true, 4 },
    };
    // Measured in the first case, which has neither margins nor a button. That case has to stay
    // first, since the others are compared with it.
    int plainLeft = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first letter is the same however much of the title is cut off, so the left edges of
        // the ink can be compared between cases.
        qn::SectionHeader header("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
        setColour(header, style::text_color::id, juce::Colours::white);
        setColour(header, qn::lineColorKey, juce::Colours::red);
        header.style[style::spacing_x::id] = c.spacing;
        header.style[style::margin_left::id] = c.marginLeft;
        header.style[style::margin_right::id] = c.marginRight;
        header.setSize(c.width, 24);
        if (c.button)
            header.setIconButton(foldIcon());
        const auto image = snapshotOf(header);
        const auto title = boxOf(image, isTitleInk);
        const int areaLeft = c.marginLeft, areaRight = c.width - c.marginRight;
        // The button's place cannot exceed the area. At width 40 the offset is 28 and leaves 12
        // for the title; at 26 it is min(28, 26) = 26 and leaves nothing.
        const int offset = c.button ? std::min(24 + c.spacing, areaRight - areaLeft) : 0;
        // With less than 8 pixels left no title ink is expected at all. The line check below is
        // skipped as well.
        if (areaRight - areaLeft - offset < 8)
        {
            EXPECT_TRUE(title.isEmpty()) << title.toString();
            continue;
        }
        ASSERT_FALSE(title.isEmpty());
        if (plainLeft < 0)
            plainLeft = title.getX();
        // The glyph's own side bearing is the same in every case.
        EXPECT_EQ(title.getX(), plainLeft + areaLeft + offset);
        EXPECT_LE(title.getRight(), areaRight);

        // The line along the bottom of the area, in "Line Color".
        const auto line = boxOf(image, [](juce::Colour p) { return p == juce::Colours::red; });
        // The line spans the whole area, below the button too, and sits in the last of the 24
        // rows. With margins 10 and 20 it is 270 long.
        EXPECT_EQ(line, juce::Rectangle<int>(areaLeft, 23, areaRight - areaLeft, 1));
    }
}

TEST(HeadersTest, SectionHeaderFoldSignal)
{
    qn::SectionHeader header("Section");
    header.setSize(300, 24);
    std::vector<bool> emitted;
    zk::Observer<qn::SectionHeader> observer(&header);
    // Connected before the first state change, so the vector holds each emission from the start.
    observer.when(header.foldSignal).call([&](bool state) { emitted.push_back(state); });

    // Without a button there is no fold state.
    header.setFoldState(false);
    header.setFoldState(true);
    EXPECT_TRUE(emitted.empty());

    header.setIconButton(foldIcon());
    ASSERT_NE(header.getIconButton(), nullptr);
    // Adding the button emits its starting state by itself; no call to setFoldState is needed.
    EXPECT_EQ(emitted, std::vector<bool>{ true });
    EXPECT_EQ(header.getIconButton()->getButtonText(), "V");
    // A 12 x 12 button centred in the 24 x 24 square at the left: (24 - 12) / 2 = 6.
    EXPECT_EQ(header.getIconButton()->getBounds(), juce::Rectangle<int>(6, 6, 12, 12));

    header.setFoldState(true);
    EXPECT_EQ(emitted, std::vector<bool>{ true }) << "unchanged state";
    header.setFoldState(false);
    EXPECT_EQ(emitted, (std::vector<bool>{ true, false }));
    // Folding off empties the button's text, so the glyph itself shows the state.
    EXPECT_EQ(header.getIconButton()->getButtonText(), "");

    // A new button replaces the old one and starts on.
    header.setIconButton({ qn::getIconFont().withHeight(14.0f), "W" });
    // The old button was off, yet the new one begins on, and that change is emitted.
    EXPECT_EQ(emitted, (std::vector<bool>{ true, false, true }));
    EXPECT_EQ(header.getIconButton()->getButtonText(), "W");
    // The old button was removed, not just covered by the new one.
    EXPECT_EQ(header.getNumChildComponents(), 1);
}

TEST(HeadersTest, PropertyHeaderMenuIconAndDivider)
{
    // The icon's ink: left of the label, which starts at x 15 while the menu is enabled.
    const auto iconInk = [](qn::PropertyHeader& h) {
        // The box surrounds all the ink in the header, so it reaches into this strip exactly when
        // something is painted left of x 15. Its size says nothing about the icon's own.
        return boxOf(snapshotOf(h), [](juce::Colour p) { return p.getAlpha() > 0; }).getIntersection({ 0, 0, 15, 24 });
    };
    // The icon shows while the menu is enabled and the mouse state is 0 or 1, or whenever it was
    // requested, even with the menu off. A header whose state was never set behaves as if the
    // mouse were away.
    const struct
    {
        const char* name;
        int mouseState; // -1: never set
        bool menuEnabled;
        bool shownOnRequest;
        bool iconVisible;
    } cases[] = {
        { "fresh", -1, true, false, false },
        { "pressed", 0, true, false, true },
        { "hovered", 1, true, false, true },
        { "away", 2, true, false, false },
        { "away, shown", 2, true, true, true },
        { "hovered, menu off", 1, false, false, false },
        { "pressed, menu off", 0, false, false, false },
        { "menu off, shown", 1, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::PropertyHeader header("name", "Opacity");
        header.setSize(87, 24);
        // Set before the mouse state, because enabling the menu later does not read that state
        // again.
        header.setMenuEnabled(c.menuEnabled);
        header.setMenuIconShown(c.shownOnRequest);
        if (c.mouseState >= 0)
            header.style[style::mouse_state::id] = c.mouseState;
        EXPECT_EQ(header.isMenuIconVisible(), c.iconVisible);
        // The flag and the painted pixels are checked separately, so a flag that does not match
        // the painting is noticed.
        const auto ink = iconInk(header);
        EXPECT_EQ(!ink.isEmpty(), c.iconVisible) << ink.toString();
        if (!ink.isEmpty())
        {
            // controlLight at 30 %.
            const auto p = snapshotOf(header).getPixelAt(ink.getCentreX(), ink.getCentreY());
            // 0.3 * 255 is 76.5, and one more is allowed for rounding.
            EXPECT_LE(p.getAlpha(), 0.3f * 255 + 1);
        }
        // The label ends at x 85 either way; turning the menu off moves its left edge from 15 to
        // 3.
        EXPECT_EQ(header.getLabel().getBounds(),
                  c.menuEnabled ? juce::Rectangle<int>(15, 1, 70, 20) : juce::Rectangle<int>(3, 1, 82, 20));
    }

    // Turning the menu off while hovered hides the icon.
    qn::PropertyHeader header("name", "Opacity");
    header.setSize(87, 24);
    header.style[style::mouse_state::id] = 1;
    ASSERT_TRUE(header.isMenuIconVisible());
    // The mouse state stays at 1 here, so the icon has to go without a new mouse event.
    header.setMenuEnabled(false);
    EXPECT_FALSE(header.isMenuIconVisible());

    // The divider: a black column at the right edge, only while "DrawLine" is true.
    const auto divider = [&] {
        // Takes a new snapshot on each call, so it sees the header as it is at that moment.
        return boxOf(snapshotOf(header), [](juce::Colour p) { return p == juce::Colours::black; });
    };
    EXPECT_TRUE(divider().isEmpty());
    header.drawLine = true;
    header.repaint();
    // The last column of the 87 is x 86, over the full height.
    EXPECT_EQ(divider(), juce::Rectangle<int>(86, 0, 1, 24));

    // The fold button's clicks flip it and emit the new state.
    std::vector<bool> folds;
    zk::Observer<qn::PropertyHeader> observer(&header);
    observer.when(header.foldSignal).call([&](bool state) { folds.push_back(state); });
    header.setFoldable(true);
    ASSERT_NE(header.getFoldButton(), nullptr);
    EXPECT_EQ(header.getFoldButton()->getBounds(), juce::Rectangle<int>(5, 5, 16, 16));
    header.getFoldButton()->triggerClick();
    // triggerClick posts its click in JUCE, so the messages must run before the fold state can
    // change.
    ASSERT_TRUE(qntest::flushMessages());
    header.getFoldButton()->triggerClick();
    ASSERT_TRUE(qntest::flushMessages());
    // The header starts with the state off, so the first click emits true.
    EXPECT_EQ(folds, (std::vector<bool>{ true, false }));
    header.setFoldable(false);
    EXPECT_EQ(header.getFoldButton(), nullptr);
}

TEST(HeadersTest, SeparatorDrawsOneLineInsideItsMargins)
{
    qn::Separator separator;
    EXPECT_EQ(desiredOf(separator), (ViewSize{ 300, 1 }));
    const struct
    {
        // The line lies just above the bottom margin and between the side margins; the top margin
        // does not move it. For { 5, 2, 7, 3 } in 100 x 10 it starts at x 5, y 10 - 3 - 1 = 6, and
        // is 88 long.
        int left, top, right, bottom;
    } margins[] = { { 0, 0, 0, 0 }, { 5, 2, 7, 3 }, { 0, 0, 0, 9 } };
    for (const auto& m : margins)
    {
        SCOPED_TRACE(testing::Message() << m.left << " " << m.top << " " << m.right << " " << m.bottom);
        // All four margins are written in each pass because the separator is reused; one left out
        // would keep its value from the pass before.
        separator.style[style::margin_left::id] = m.left;
        separator.style[style::margin_top::id] = m.top;
        separator.style[style::margin_right::id] = m.right;
        separator.style[style::margin_bottom::id] = m.bottom;
        setColour(separator, style::primary_color::id, juce::Colours::red);
        // From the second pass on this changes nothing, so the line has to follow the margins
        // without a resize.
        separator.setSize(100, 10);
        const auto image = snapshotOf(separator);
        // Counts pixels of whatever colour, so a stray mark outside the line would widen the box
        // and fail.
        EXPECT_EQ(boxOf(image, [](juce::Colour p) { return p.getAlpha() > 0; }),
                  juce::Rectangle<int>(m.left, 10 - m.bottom - 1, 100 - m.left - m.right, 1));
        EXPECT_EQ(image.getPixelAt(m.left, 10 - m.bottom - 1), juce::Colours::red);
    }
}

} // namespace
