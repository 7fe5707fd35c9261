// The layout functions' geometry on given areas, and those that need no display: scrolling,
// arcs, edges and visibility.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using R = juce::Rectangle<int>;

TEST(LayoutTest, CentreInArea)
{
    const struct
    {
        R area;
        int w, h;
        R expected;
    } cases[] = {
        // Below a 25-pixel menu bar.
        { { 0, 25, 1440, 875 }, 400, 300, { 520, 312, 400, 300 } },
        { { 0, 0, 1440, 900 }, 400, 300, { 520, 300, 400, 300 } },
        // Odd sizes truncate.
        { { 10, 10, 101, 51 }, 31, 11, { 45, 30, 31, 11 } },
        // Larger than the area: placed before its start.
        { { 0, 0, 100, 100 }, 300, 100, { -100, 0, 300, 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qn::layout::centreIn(c.area, c.w, c.h), c.expected) << c.area.toString();
}

TEST(LayoutTest, PlaceInsideKeepsTwelvePixels)
{
    const R area(0, 25, 1440, 875);
    const struct
    {
        const char* name;
        juce::Point<int> position;
        int w;
        R expected;
    } cases[] = {
        { "inside", { 300, 300 }, 400, { 300, 300, 400, 300 } },
        { "past the right edge", { 1300, 300 }, 400, { 1440 - 12 - 400, 300, 400, 300 } },
        { "past the top left", { -50, 0 }, 400, { 12, 37, 400, 300 } },
        { "past the bottom", { 300, 800 }, 400, { 300, 900 - 12 - 300, 400, 300 } },
        // Wider than the area: the left limit wins.
        { "wider than the area", { 300, 300 }, 1500, { 12, 300, 1500, 300 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qn::layout::placeInside(c.position, area, c.w, 300), c.expected) << c.name;
}

TEST(LayoutTest, ScrollToShow)
{
    juce::Viewport viewport;
    juce::Component content;
    content.setSize(2000, 2000);
    viewport.setScrollBarsShown(false, false);
    viewport.setViewedComponent(&content, false);
    viewport.setBounds(0, 0, 200, 100);
    const juce::Point<int> margin(10, 10);
    const struct
    {
        const char* name;
        R area;
        juce::Point<int> expected;
    } cases[] = {
        { "visible inside the margin", { 420, 510, 50, 30 }, { 400, 500 } },
        // The margin only decides whether to scroll; the whole area comes into view.
        { "beyond the right edge", { 560, 520, 60, 20 }, { 420, 500 } },
        { "left of the view", { 380, 520, 20, 20 }, { 380, 500 } },
        { "above", { 420, 470, 20, 20 }, { 400, 470 } },
        { "below", { 420, 590, 20, 30 }, { 400, 520 } },
        // Wider and taller than the view: the right edge and the top win.
        { "larger than the view", { 300, 450, 400, 300 }, { 500, 450 } },
        // Touching the inner margin from inside still counts as visible.
        { "margin edge", { 390, 490, 220, 120 }, { 400, 500 } },
    };
    for (const auto& c : cases)
    {
        viewport.setViewPosition(400, 500);
        qn::scrollToShow(viewport, c.area, margin);
        EXPECT_EQ(viewport.getViewPosition(), c.expected) << c.name;
    }
    viewport.setViewedComponent(nullptr, false);
}

TEST(LayoutTest, BoundsOnArc)
{
    const std::vector<R> sizes(4, R(0, 0, 20, 10));
    const auto placed = qn::getBoundsOnArc({ 100, 100 }, sizes, 0.0f, 50.0f, 360.0f);
    // 0, 90, 180 and 270 degrees. With 3.141592 rather than pi, 270 degrees falls a hair short:
    // its cosine is a little below 0, and x truncates to 99 - 10.
    const std::vector<R> expected = { { 140, 95, 20, 10 }, { 90, 145, 20, 10 }, { 40, 95, 20, 10 },
                                      { 89, 45, 20, 10 } };
    EXPECT_EQ(placed, expected);

    // Start and span: three entries from 90 degrees over 180 stop one step short of the end.
    const auto half = qn::getBoundsOnArc({ 0, 0 }, std::vector<R>(3, R(0, 0, 2, 2)), 90.0f, 100.0f, 180.0f);
    ASSERT_EQ(half.size(), 3u);
    EXPECT_EQ(half[0].getCentre(), juce::Point<int>(0, 100));
    EXPECT_LT(half[2].getCentreY(), 0);
    EXPECT_LT(half[2].getCentreX(), 0);

    std::vector<juce::Component> components(4);
    std::vector<juce::Component*> pointers;
    for (auto& c : components)
    {
        c.setSize(20, 10);
        pointers.push_back(&c);
    }
    qn::arrangeOnArc({ 100, 100 }, pointers, 0.0f, 50.0f, 360.0f);
    for (size_t i = 0; i < components.size(); ++i)
        EXPECT_EQ(components[i].getBounds(), expected[i]) << i;
    EXPECT_TRUE(qn::getBoundsOnArc({}, {}, 0.0f, 1.0f, 360.0f).empty());
}

TEST(LayoutTest, AncestorsAndVisibleArea)
{
    juce::Component root, middle, leaf, cover, below;
    root.setBounds(0, 0, 300, 200);
    middle.setBounds(50, 50, 100, 100);
    leaf.setBounds(60, -20, 100, 60); // sticks out of middle to the right and top
    root.addAndMakeVisible(middle);
    middle.addAndMakeVisible(leaf);

    EXPECT_TRUE(qn::isAncestorOf(&root, leaf));
    EXPECT_TRUE(qn::isAncestorOf(&middle, leaf));
    EXPECT_FALSE(qn::isAncestorOf(&leaf, leaf));
    EXPECT_FALSE(qn::isAncestorOf(&leaf, root));
    EXPECT_FALSE(qn::isAncestorOf(nullptr, leaf));

    EXPECT_EQ(qn::getVisibleArea(root), R(0, 0, 300, 200));
    // Clipped by middle: x 60..100 and y 0..40 of middle, in leaf's coordinates.
    EXPECT_EQ(qn::getVisibleArea(leaf), R(0, 20, 40, 40));

    // A sibling painted below does not cover; one above covers only while opaque and visible.
    below.setBounds(0, 0, 100, 100);
    below.setOpaque(true);
    middle.addAndMakeVisible(below, 0);
    EXPECT_EQ(qn::getVisibleArea(leaf), R(0, 20, 40, 40));
    cover.setBounds(0, 0, 100, 100);
    middle.addAndMakeVisible(cover);
    EXPECT_EQ(qn::getVisibleArea(leaf), R(0, 20, 40, 40)) << "not opaque";
    cover.setOpaque(true);
    EXPECT_TRUE(qn::getVisibleArea(leaf).isEmpty());
    cover.setVisible(false);
    EXPECT_EQ(qn::getVisibleArea(leaf), R(0, 20, 40, 40));
    // A partial cover leaves the bounding box of the rest.
    cover.setVisible(true);
    cover.setBounds(60, 0, 100, 20);
    EXPECT_EQ(qn::getVisibleArea(leaf), R(0, 40, 40, 20));
}

} // namespace
