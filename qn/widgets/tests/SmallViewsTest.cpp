// The item view's size and layout, the comment's font, the scroll view's report and the
// highlight overlay's drawing and timer, painted into images; no display needed.
#include "qn/widgets/tests/ImageBox.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/control/QNInputReceiver.h"
#include "qn/look/QNDrawing.h"
#include "qn/widgets/QNComment.h"
#include "qn/widgets/QNHighLightComponent.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNScrollView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using style::ViewSize;

// Reads the raw "desired size" style entry rather than the typed property. A missing entry gives a
// default ViewSize, an entry that holds no ViewSize gives { -1, -1 }. No expected size is
// negative, so an entry of the wrong type can't pass a comparison.
ViewSize desiredOf(const qn::View& view)
{
    const auto it = view.style.find(style::desired_size::id);
    if (it == view.style.end())
        return {};
    return zk::fromStyleValue<ViewSize>(it->second.getValue()).value_or(ViewSize{ -1, -1 });
}

// Paints the component and its children into an image of its own size, without a window. Give the
// component a non-empty size first. The image starts cleared to transparent, and inkOf and the
// alpha checks rely on that: whatever has alpha was painted by the component.
juce::Image paintOf(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

// The bounding box of the pixels that are not transparent.
juce::Rectangle<int> inkOf(const juce::Image& image)
{
    return qntest::boxOf(image, [](juce::Colour c) { return c.getAlpha() > 0; });
}

// Wants full alpha, so a half-covered, antialiased pixel counts as not painted. The arm lengths in
// the corner mark test depend on this.
bool opaqueAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha() == 255;
}

std::shared_ptr<qn::View> childOfSize(int w, int h)
{
    auto child = std::make_shared<qn::View>();
    child->desiredSize = ViewSize{ w, h };
    return child;
}

// The expected width is the child's, the expected height is child + header + spacing: 50 + 30 + 0
// = 80 by default, 50 + 10 = 60 with the lower header, 70 + 30 = 100 with the grown child.
TEST(ItemViewTest, DesiredSizeFollowsChildHeaderAndSpacing)
{
    struct Case
    {
        const char* name;
        std::function<void(qn::ItemView&)> change;
        ViewSize expected;
    } cases[] = {
        // The base view writes "Spacing Y" 0; no "Header Height" gives 30.
        { "defaults", [](qn::ItemView&) {}, { 200, 80 } },
        { "header height 10", [](qn::ItemView& v) { v.style[style::header_height::id] = 10; }, { 200, 60 } },
        // "Spacing Y" alone is not listened to: it shows at the next recomputation, with the
        // fallback 4 for a value that holds no integer.
        { "spacing not an integer",
          [](qn::ItemView& v) {
              // Has to come before the child's size below. That assignment repeats the 200 x 50
              // the child already has, yet it brings the recomputation that picks up the fallback:
              // 50 + 30 + 4 = 84. In the other order the height would be computed with the old
              // spacing.
              v.style[style::spacing_y::id] = 2.5;
              v.child->desiredSize = ViewSize{ 200, 50 };
          },
          { 200, 84 } },
        { "child grows", [](qn::ItemView& v) { v.child->desiredSize = ViewSize{ 150, 70 }; }, { 150, 100 } },
        // A child whose size is no size leaves the last one.
        { "child size replaced", [](qn::ItemView& v) { v.child->style[style::desired_size::id] = 3; }, { 200, 80 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no change carries over. It starts at { 200, 80 }, which is
        // the size the last case expects to find kept.
        qn::ItemView view("Title", childOfSize(200, 50));
        c.change(view);
        EXPECT_EQ(desiredOf(view), c.expected);
    }
}

// The child gets what is left of 200 x 100. For the margins case the width is 200 - 5 - 7 = 188,
// the top is 3 + 30 = 33 and the height is 100 - 3 - 30 - 2 = 65. With spacing 6 the child starts
// at 30 + 6 = 36 and keeps 64.
TEST(ItemViewTest, ChildLayoutInsideMarginsAndHeader)
{
    struct Case
    {
        // More than a label: the loop compares it with "margins" to decide whether to call
        // resized(). If that case is renamed in one place only, it gets an explicit layout and no
        // longer shows that margins lay out by themselves.
        const char* name;
        std::function<void(qn::ItemView&)> change;
        juce::Rectangle<int> child;
    } cases[] = {
        { "defaults", [](qn::ItemView&) {}, { 0, 30, 200, 70 } },
        // The header takes all of the inner height, the child nothing.
        { "header higher than the view", [](qn::ItemView& v) { v.style[style::header_height::id] = 120; },
          { 0, 100, 200, 0 } },
        { "spacing", [](qn::ItemView& v) { v.spacingY = 6; }, { 0, 36, 200, 64 } },
        // Margin changes re-lay out without a resize.
        { "margins",
          [](qn::ItemView& v) {
              v.marginLeft = 5;
              v.marginTop = 3;
              v.marginRight = 7;
              v.marginBottom = 2;
          },
          { 5, 33, 188, 65 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The child asks for 10 x 10 and each case expects another size, so the layout is seen to
        // ignore the desired size and fill the remaining area.
        qn::ItemView view("Title", childOfSize(10, 10));
        // The bounds are set before the change, so the layout they cause still uses the defaults
        // and can't hide a missing re-layout in the margins case.
        view.setBounds(0, 0, 200, 100);
        c.change(view);
        // Header and spacing are read at the next layout; margins lay out by themselves.
        if (std::string(c.name) != "margins")
            view.resized();
        EXPECT_EQ(view.child->getBounds(), c.child);
    }
}

// The first ink may start up to 2 pixels right of the indent, which leaves room for the blank edge
// of the glyph. An indent that holds no integer is expected to act as 0, hence the range from 0 to
// below 3.
TEST(ItemViewTest, TitleIndentAndColour)
{
    struct Case
    {
        const char* name;
        int indent; // -1: "Header Margin Left" replaced by a non-integer
        int inkStartsAtLeast;
        int inkStartsBefore;
    } cases[] = {
        { "default indent 6", 6, 6, 9 },
        { "indent 40", 40, 40, 43 },
        { "indent not an integer", -1, 0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::ItemView view("HHHH", childOfSize(10, 10));
        view.setBounds(0, 0, 200, 100);
        // With the child hidden, the image holds only what the item view paints itself, so the ink
        // box is the title's.
        view.child->setVisible(false);
        if (c.indent >= 0)
            view.headerMarginLeft = c.indent;
        else
            view.style["Header Margin Left"] = 1.5;
        view.style[style::text_color::id] = qn::toZkColor(juce::Colours::red);
        const auto image = paintOf(view);
        const auto ink = inkOf(image);
        // Stops here when nothing was painted: an empty box at x 0 would otherwise satisfy the
        // range of the last case.
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.getX(), c.inkStartsAtLeast);
        EXPECT_LT(ink.getX(), c.inkStartsBefore);
        EXPECT_LE(ink.getBottom(), 30) << "the title stays in the header";
        // Some ink is red: the colour of "Text Color".
        bool red = false;
        // The comparison is exact, and antialiased edge pixels differ from pure red in alpha. One
        // fully covered pixel is enough, so both loops end at the first match.
        for (int y = ink.getY(); y < ink.getBottom() && !red; ++y)
            for (int x = ink.getX(); x < ink.getRight() && !red; ++x)
                red = image.getPixelAt(x, y) == juce::Colours::red;
        EXPECT_TRUE(red);
    }
}

// The typed property takes 20.0f and still counts as an integer size, while 12.5 is written
// straight into the style map as a double. With a font height of 0 the comment paints no pixel, so
// the presence of ink tells the two apart.
TEST(CommentTest, FontSizeMustBeAnInteger)
{
    struct Case
    {
        const char* name;
        std::function<void(qn::Comment&)> change;
        bool ink;
    } cases[] = {
        { "14 from construction", [](qn::Comment&) {}, true },
        { "integer 20", [](qn::Comment& c) { c.fontSize = 20.0f; }, true },
        // A double is no integer: the font height is 0.
        { "double 12.5", [](qn::Comment& c) { c.style[style::font_size::id] = 12.5; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::Comment comment("Some comment", juce::Colours::white);
        EXPECT_EQ(desiredOf(comment), (ViewSize{ 300, 16 }));
        comment.setBounds(0, 0, 300, 30);
        c.change(comment);
        EXPECT_EQ(!inkOf(paintOf(comment)).isEmpty(), c.ink);
    }
}

TEST(ScrollViewTest, ReportsVisibleArea)
{
    qn::ScrollView view;
    std::vector<juce::Rectangle<int>> reported;
    // Declared after the view and the vector, so it is destroyed before them and the observer
    // never outlives the signal it listens to.
    struct Listener
    {
        std::vector<juce::Rectangle<int>>* out;
        zk::Observer<Listener> observer{ this };
    } listener{ &reported };
    listener.observer.when(view.visibleAreaChangedSignal).call([&](const juce::Rectangle<int>& r) {
        reported.push_back(r);
    });
    juce::Component content;
    content.setSize(1000, 1000);
    // Without scroll bars the visible area is the full 200 x 100; a bar would take its thickness
    // off the expected rectangle.
    view.setScrollBarsShown(false, false);
    // The false leaves ownership with the test, since the content lives on the stack.
    view.setViewedComponent(&content, false);
    view.setBounds(0, 0, 200, 100);
    view.setViewPosition(300, 400);
    // back() on an empty vector is undefined, so the test must stop here if nothing was reported.
    // Only the last report is compared, because the earlier calls may report areas too.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), juce::Rectangle<int>(300, 400, 200, 100));
    EXPECT_EQ(view.visibleArea, reported.back());
    // Detached while both objects exist: the content is declared after the view and so is
    // destroyed before it.
    view.setViewedComponent(nullptr, false);
}

class HighLightTest : public ::testing::Test
{
protected:
    qn::HighLightComponent overlay;
};

TEST_F(HighLightTest, CornerMarksHaveArmsOfAThird)
{
    // Arms min(w / 3, h / 3, 12), 2 thick, at the four corners; nothing in between.
    const struct
    {
        // Each size makes another term the smallest: 100 / 3 = 33 is capped at 12, 30 / 3 = 10
        // comes from the width, 18 / 3 = 6 from the height, and 9 / 3 = 3 is a very small overlay.
        int w, h, arm;
    } sizes[] = { { 100, 100, 12 }, { 30, 60, 10 }, { 60, 18, 6 }, { 9, 9, 3 } };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        overlay.setSize(s.w, s.h);
        overlay.setDragOverColour(juce::Colours::white);
        overlay.setMode(4); // no label
        overlay.setDragOver(true);
        const auto image = paintOf(overlay);
        // Counts opaque pixels from a corner up to the first gap or the image's edge. A step of -1
        // measures the arms that start at the right or bottom. At 9 x 9 the top row is 3 painted,
        // 3 clear, 3 painted, so both ends give 3.
        const auto armAt = [&](int x0, int y, int step) {
            int n = 0;
            for (int x = x0; x >= 0 && x < s.w && opaqueAt(image, x, y); x += step)
                ++n;
            return n;
        };
        const auto armDown = [&](int x, int y0, int step) {
            int n = 0;
            for (int y = y0; y >= 0 && y < s.h && opaqueAt(image, x, y); y += step)
                ++n;
            return n;
        };
        EXPECT_EQ(armAt(0, 0, 1), s.arm);
        EXPECT_EQ(armAt(s.w - 1, 0, -1), s.arm);
        EXPECT_EQ(armAt(0, s.h - 1, 1), s.arm);
        EXPECT_EQ(armAt(s.w - 1, s.h - 1, -1), s.arm);
        EXPECT_EQ(armDown(0, 0, 1), s.arm);
        EXPECT_EQ(armDown(s.w - 1, s.h - 1, -1), s.arm);
        // The second column at the arm's last row is painted, which shows the vertical arm is 2
        // thick along its whole length.
        EXPECT_TRUE(opaqueAt(image, 1, s.arm - 1));
        EXPECT_FALSE(opaqueAt(image, 2, 2)) << "inside the arms";
        overlay.setDragOver(false);
    }
}

TEST_F(HighLightTest, InsertionLineAtTheEdges)
{
    overlay.setSize(60, 40);
    overlay.setDragOverColour(juce::Colours::white);
    overlay.setMode(4);
    overlay.setDragOver(true);
    for (const bool atLeft : { true, false })
    {
        SCOPED_TRACE(atLeft ? "left" : "right");
        overlay.setInsertionLine(true, atLeft);
        const auto ink = inkOf(paintOf(overlay));
        // A line 2 wide centred on left + 1 or right - 2, over the whole height.
        const int x = atLeft ? 1 : 60 - 2;
        // The exact box also shows that the corner marks are left out while the line is on. At the
        // right, x = 58 gives columns 57 and 58, so column 59 stays clear.
        EXPECT_EQ(ink, juce::Rectangle<int>(x - 1, 0, 2, 40));
    }
    overlay.setDragOver(false);
}

TEST_F(HighLightTest, FramesByPrecedence)
{
    overlay.setSize(40, 40);
    overlay.setHighlightColour(juce::Colours::red);
    overlay.setActiveColour(juce::Colours::green);
    overlay.setDragOverColour(juce::Colours::blue);
    overlay.setMode(4);
    const struct
    {
        const char* name;
        bool highlighted, active, dragOver;
        // A default juce::Colour is transparent black, meaning nothing painted. At 40 x 40 the
        // arms are min(13, 13, 12) = 12 long and cover rows 0 to 11 and 28 to 39, so row 20 lies
        // between them.
        juce::Colour edge; // at (0, 20): outlines have it, corner marks of 13 do not reach it
    } cases[] = {
        { "nothing", false, false, false, juce::Colour() },
        { "highlighted", true, false, false, juce::Colours::red },
        { "active over highlighted", true, true, false, juce::Colours::green },
        { "drop target over both", true, true, true, juce::Colour() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The overlay is shared by the cases, so all three flags are written each time, also when
        // false.
        overlay.setHighlighted(c.highlighted);
        overlay.setActive(c.active);
        overlay.setDragOver(c.dragOver);
        const auto image = paintOf(overlay);
        EXPECT_EQ(image.getPixelAt(0, 20), c.edge);
        EXPECT_EQ(image.getPixelAt(1, 20), c.edge) << "2 pixels thick";
        EXPECT_EQ(image.getPixelAt(2, 20).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(0, 0), c.dragOver ? juce::Colours::blue : c.edge);
    }
    overlay.setDragOver(false);
}

TEST_F(HighLightTest, TimerKeepsRunningWithAnEmptySet)
{
    qn::HighLightComponent other;
    overlay.setDragOver(true);
    other.setDragOver(true);
    // Fetched only after setDragOver(true), which is what brings the timer into being; before that
    // the result could be null.
    auto* timer = qn::HighLightComponentTimer::getInstanceWithoutCreating();
    ASSERT_NE(timer, nullptr);
    // The timer is shared by the whole process, so this exact comparison also needs every overlay
    // of earlier tests to have left the set, by setDragOver(false) or by destruction.
    EXPECT_EQ(timer->getComponents(), (std::set<qn::HighLightComponent*>{ &overlay, &other }));
    EXPECT_TRUE(timer->isTimerRunning());
    overlay.setDragOver(false);
    other.setDragOver(false);
    EXPECT_TRUE(timer->getComponents().empty());
    EXPECT_TRUE(timer->isTimerRunning()) << "unregistering never stops the timer";
    {
        // A destroyed overlay leaves the set.
        qn::HighLightComponent shortLived;
        // Deliberately not switched off again: the destructor alone has to take it out, or the set
        // would keep a dangling pointer for the next timer pass.
        shortLived.setDragOver(true);
        EXPECT_EQ(timer->getComponents().count(&shortLived), 1u);
    }
    EXPECT_TRUE(timer->getComponents().empty());
    // The timer's pass over an empty set does nothing.
    timer->timerCallback();
}

// The overlay hands key-state changes to the process's receiver and consumes none: with no key
// down, the receiver is left holding none.
TEST_F(HighLightTest, KeysAreNeverConsumed)
{
    EXPECT_FALSE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(overlay.keyStateChanged(true));
    EXPECT_FALSE(overlay.keyStateChanged(false));
    EXPECT_TRUE(qn::InputReceiver::getInstance().getKeysDown().empty());
}

} // namespace
