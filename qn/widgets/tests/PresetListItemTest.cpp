// The preset row drawn into snapshots (no display): its desired size with and without a view
// under the name, where its buttons go in each button mode, and its selected fill.

#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNPresetListItemComponent.h"
#include "qn/widgets/QNView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A height gives the view a fixed size 50 wide. Without one, an integer goes into the desired-size
// entry, so the entry exists but yields no ViewSize, which is the case the row has to fall back
// on.
std::unique_ptr<qn::View> viewOfHeight(zk::optional<int> height)
{
    auto view = std::make_unique<qn::View>();
    if (height)
        view->desiredSize = style::ViewSize{ 50, *height };
    else
        view->style[style::desired_size::id] = 0LL; // holds no size
    return view;
}

TEST(PresetListItemTest, DesiredSizeCountsTheViewUnderTheName)
{
    struct Case
    {
        const char* name;
        bool withView;
        // Ignored when withView is false; empty with a view means a view that holds no size.
        zk::optional<int> viewHeight;
        style::ViewSize expected;
    };
    // The name strip is 25 high and the view's height is added to it: 25 + 40 = 65. A view without
    // a size counts as 25, giving 50. The width stays 240 although the view asks for 50.
    const std::vector<Case> cases = {
        { "no view", false, {}, { 240, 25 } },
        { "a view 40 high", true, 40, { 240, 65 } },
        { "a view without a size", true, {}, { 240, 50 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::PresetListItemComponent row("Row", c.withView ? viewOfHeight(c.viewHeight) : nullptr, true);
        const zk::optional<style::ViewSize> size = row.desiredSize.get();
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, c.expected);
        if (c.withView)
        {
            // At the desired height the view gets what is left under the strip, 65 - 25 = 40, over
            // the full width. The side margins of 10 are set on the view and do not shrink its
            // bounds.
            row.setBounds(0, 0, 240, c.expected.height);
            EXPECT_EQ(row.getExtraView()->getBounds(), juce::Rectangle<int>(0, 25, 240, c.expected.height - 25));
            EXPECT_EQ(row.getExtraView()->marginLeft.get(0), 10);
            EXPECT_EQ(row.getExtraView()->marginRight.get(0), 10);
        }
    }
}

TEST(PresetListItemTest, ButtonsSitAtTheRightOfTheNameStrip)
{
    struct Case
    {
        int mode;
        bool editVisible, deleteVisible;
        int editX, deleteX; // -1: not checked
    };
    // Buttons are 25 wide and end 5 short of the right edge: in a row 100 wide the last one starts
    // at 100 - 5 - 25 = 70 and the one before it at 45. Edit alone takes the last place.
    const std::vector<Case> cases = {
        { 2, true, true, 45, 70 },
        { 1, true, false, 70, -1 },
        { 0, false, false, -1, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        qn::PresetListItemComponent row("Row", nullptr, true);
        row.setBounds(0, 0, 100, 25);
        // The mode changes after the bounds are set, so the buttons must land in place without
        // another resize.
        row.setButtonMode(c.mode);
        EXPECT_EQ(row.getNameLabel().getBounds(), juce::Rectangle<int>(0, 0, 100, 25));
        EXPECT_EQ(row.getEditButton().isVisible(), c.editVisible);
        EXPECT_EQ(row.getDeleteButton().isVisible(), c.deleteVisible);
        if (c.editX >= 0)
        {
            EXPECT_EQ(row.getEditButton().getBounds(), juce::Rectangle<int>(c.editX, 0, 25, 25));
        }
        if (c.deleteX >= 0)
        {
            EXPECT_EQ(row.getDeleteButton().getBounds(), juce::Rectangle<int>(c.deleteX, 0, 25, 25));
        }
    }
}

TEST(PresetListItemTest, SelectedRowsFillGrey)
{
    struct Case
    {
        const char* name;
        zk::optional<long long> selected;
        bool grey;
    };
    const std::vector<Case> cases = {
        { "selected", 0LL, true },
        { "hovered value", 1LL, true },
        { "not selected", 2LL, false },
        { "never set", {}, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The empty name keeps text away from the pixel sampled below.
        qn::PresetListItemComponent row("", nullptr, true);
        row.setBounds(0, 0, 60, 25);
        // An empty case leaves the property untouched, which must look the same as the value 2: no
        // fill at all, hence the alpha check.
        if (c.selected)
            row.style[style::selected::id] = *c.selected;
        const juce::Image image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
        const juce::Colour pixel = image.getPixelAt(30, 12);
        if (c.grey)
        {
            EXPECT_EQ(pixel, juce::Colour(55, 55, 55));
        }
        else
        {
            EXPECT_EQ(pixel.getAlpha(), 0);
        }
    }
}

TEST(PresetListItemTest, NameEditsAreAnnouncedWithTheLabelsText)
{
    qn::PresetListItemComponent row("Before");
    std::vector<std::string> edits;
    struct Owner
    {
    } owner;
    zk::Observer<Owner> observer{ &owner };
    observer.when(row.nameEdited).call([&](const std::string& text) { edits.push_back(text); });
    // The synchronous notification runs the callback before setText returns, so no message loop is
    // needed here.
    row.getNameLabel().setText("After", juce::sendNotificationSync);
    EXPECT_EQ(edits, (std::vector<std::string>{ "After" }));
    EXPECT_EQ(row.getName(), "After");
}

} // namespace
