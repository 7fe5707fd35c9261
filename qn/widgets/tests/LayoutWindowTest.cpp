// The layout functions through juce::Desktop's displays of the test's X screen.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNLayout.h"

#include <gtest/gtest.h>

namespace {

using R = juce::Rectangle<int>;

class LayoutWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        qntest::ignoreXErrors();
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE(display, nullptr);
        area = display->userArea;
        ASSERT_FALSE(area.isEmpty());
    }

    std::unique_ptr<qntest::XTestInput> input;
    R area;
};

TEST_F(LayoutWindowTest, CentreOnTheDisplay)
{
    juce::Component window;
    qn::centreOnDisplay(window, 400, 300);
    EXPECT_EQ(window.getBounds(), qn::layout::centreIn(area, 400, 300));
    // The test script's Xvfb screen has no menu bar: its user area is the whole screen.
    if (area == R(0, 0, 1440, 900))
    {
        EXPECT_EQ(window.getBounds(), R(520, 300, 400, 300));
    }

    // With a parent, on the parent's local bounds.
    juce::Component parent, child;
    parent.setBounds(500, 500, 300, 200);
    parent.addChildComponent(child);
    qn::centreOnDisplay(child, 100, 50);
    EXPECT_EQ(child.getBounds(), R(100, 75, 100, 50));

    input->moveTo(area.getCentre());
    ASSERT_TRUE(qntest::runLoopUntil([&] {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == area.getCentre();
    })) << "the pointer never reached the display's centre";
    EXPECT_EQ(qn::getDisplayAreaUnderMouse(), area);
    juce::Component main;
    qn::centreOnMainDisplay(main, 400, 300);
    EXPECT_EQ(main.getBounds(), qn::layout::centreIn(area, 400, 300));
}

TEST_F(LayoutWindowTest, CentreAroundComponent)
{
    juce::Component target;
    target.setBounds(area.getRight() - 60, area.getY() + 200, 50, 50);
    EXPECT_EQ(qn::getDisplayAreaFor(target), area);

    juce::Component window;
    qn::centreAroundComponent(window, &target, 400, 300);
    EXPECT_EQ(window.getBounds(), R(area.getRight() - 12 - 400, area.getY() + 200 + 25 - 150, 400, 300));
    // Wider than the display: at its left plus 12.
    qn::centreAroundComponent(window, &target, area.getWidth() + 100, 300);
    EXPECT_EQ(window.getX(), area.getX() + 12);

    // Inside a parent: the parent's area, in its coordinates.
    juce::Component parent, child;
    parent.setBounds(area.getRight() - 300, area.getY() + 100, 300, 300);
    parent.addChildComponent(child);
    qn::centreAroundComponent(child, &target, 100, 100);
    EXPECT_EQ(child.getBounds(), R(300 - 12 - 100, 100 + 25 - 50, 100, 100));

    // No target and no active window: JUCE's own centring.
    ASSERT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    juce::Component lone, reference;
    qn::centreAroundComponent(lone, nullptr, 400, 300);
    reference.centreWithSize(400, 300);
    EXPECT_EQ(lone.getBounds(), reference.getBounds());
    // And without a first window nothing moves.
    lone.setBounds(1, 2, 3, 4);
    qn::centreAroundFirstWindow(lone, 400, 300);
    EXPECT_EQ(lone.getBounds(), R(1, 2, 3, 4));
}

TEST_F(LayoutWindowTest, NearEdge)
{
    // JUCE's contains asks the parents up to the window's peer: only a component on the screen
    // contains anything.
    qntest::TestWindow window({ 100, 100, 300, 100 });
    ASSERT_TRUE(window.shown()) << "the test window never showed";
    juce::Component comp;
    comp.setBounds(100, 20, 100, 40);
    window.content().addAndMakeVisible(comp);
    const struct
    {
        int x;
        bool left, near;
    } cases[] = {
        { -6, true, false }, { -5, true, true }, { 0, true, true },  { 4, true, true },   { 5, true, false },
        { 50, true, false }, { 94, false, false }, { 95, false, true }, { 100, false, true }, { 104, false, true },
        { 105, false, false }, { 50, false, false },
    };
    for (const auto& c : cases)
    {
        juce::Point<int> p(c.x, 20);
        EXPECT_EQ(qn::isNearEdge(p, comp, c.left), c.near) << (c.left ? "left " : "right ") << c.x;
        // The caller's point keeps the shifts.
        EXPECT_EQ(p.x, c.x - 5 - (c.left ? 0 : 100));
    }
    juce::Point<int> above(0, -1);
    EXPECT_FALSE(qn::isNearEdge(above, comp, true)) << "outside vertically";
}

} // namespace
