/*
 * Checks the size a FlexList asks for, given its children's sizes, visibility, spacing and
 * orientation, and when that size is worked out again. The list tests use bare views with a fixed
 * desired size and read the result back from the list's own desiredSize. The last test builds a
 * popup menu and fires its items' callbacks directly, without showing it.
 */
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNPopupMenuBuilding.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::shared_ptr<qn::View> child(int w, int h)
{
    auto view = std::make_shared<qn::View>();
    view->desiredSize = style::ViewSize{ w, h };
    return view;
}

// A list with no size at all reads as -1 x -1, which keeps it apart from the 0 x 0 that some cases
// expect.
style::ViewSize desired(const qn::FlexList& list)
{
    return list.desiredSize.get().value_or(style::ViewSize{ -1, -1 });
}

TEST(FlexListSizeTest, DesiredSizeFromVisibleChildrenAndSpacing)
{
    struct Case
    {
        const char* what;
        int orientation; // -1: no orientation style
        int spacingX;
        int spacingY;
        // Sizes and visible must be equally long, since the flags are looked up by child index.
        std::vector<std::pair<int, int>> sizes;
        std::vector<bool> visible;
        int width;
        int height;
    };
    // Along its direction the list adds up the visible children, plus one gap after each visible
    // child that is not last in the list; across it takes the largest. So 40 + 5 + 30 + 5 + 20 =
    // 100, with the second hidden 40 + 5 + 20 = 65, and with the last hidden 10 + 5 + 10 + 5 = 30.
    const Case cases[] = {
        { "vertical", 1, 0, 5, { { 250, 40 }, { 200, 30 }, { 230, 20 } }, { true, true, true }, 250, 100 },
        { "vertical, second hidden", 1, 0, 5, { { 250, 40 }, { 200, 30 }, { 230, 20 } }, { true, false, true }, 250, 65 },
        { "last hidden keeps the gap before it", 1, 0, 5, { { 100, 10 }, { 100, 10 }, { 100, 10 } },
          { true, true, false }, 100, 30 },
        { "no orientation is vertical", -1, 9, 5, { { 100, 10 }, { 120, 10 } }, { true, true }, 120, 25 },
        { "horizontal", 0, 4, 7, { { 40, 20 }, { 60, 30 } }, { true, true }, 104, 30 },
        { "horizontal, first hidden", 0, 4, 7, { { 40, 20 }, { 60, 30 } }, { false, true }, 60, 30 },
        { "orientation 2", 2, 4, 5, { { 40, 20 }, { 60, 30 } }, { true, true }, 0, 0 },
        { "empty", 1, 4, 5, {}, {}, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        qn::FlexList list;
        if (c.orientation >= 0)
            list.style[style::orientation::id] = c.orientation;
        list.spacingX = c.spacingX;
        list.spacingY = c.spacingY;
        std::vector<std::shared_ptr<qn::View>> children;
        for (const auto& [w, h] : c.sizes)
        {
            children.push_back(child(w, h));
            const auto weak = list.addView(children.back(), true);
            EXPECT_EQ(weak.lock(), children.back());
        }
        // Children are hidden after they were added and updateLayout is not called, so the change
        // of visibility alone has to bring the size up to date.
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->setVisible(c.visible[i]);
        EXPECT_EQ(desired(list).width, c.width);
        EXPECT_EQ(desired(list).height, c.height);
    }
}

TEST(FlexListSizeTest, AddingWithoutRelayoutKeepsTheSize)
{
    qn::FlexList list;
    list.spacingY = 5;
    // The list becomes the only owner of this child; it still counts in the sums below, so addView
    // must keep it alive.
    list.addView(child(100, 10), true);
    EXPECT_EQ(desired(list).height, 10);
    auto second = child(150, 20);
    list.addView(second, false);
    EXPECT_EQ(desired(list).width, 100);
    EXPECT_EQ(desired(list).height, 10);
    list.updateLayout();
    // Now both children count: the wider one gives 150, and the height is 10 + 5 + 20 = 35.
    EXPECT_EQ(desired(list).width, 150);
    EXPECT_EQ(desired(list).height, 35);
    // A style change lays out again.
    list.spacingY = 1;
    EXPECT_EQ(desired(list).height, 31);
}

TEST(PopupMenuTest, ItemsInOrderWithTheMiddleASeparator)
{
    // The callbacks hold this by reference, so it has to outlive the menu's items.
    int clicked = 0;
    qn::popup::Button first("Show in Finder", [&] { clicked = 1; });
    qn::popup::Button last("Remove", [&] { clicked = 2; });
    last.enabled(false).ticked(true);
    juce::PopupMenu menu = qn::popup::createPopupMenu(first, qn::popup::Separator(), last);

    std::vector<juce::PopupMenu::Item> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        entries.push_back(it.getItem());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Show in Finder");
    EXPECT_FALSE(entries[0].isSeparator);
    EXPECT_TRUE(entries[0].isEnabled);
    // Ids count the clickable items from 1; the separator takes none, so "Remove" has 2 although
    // it is the third entry.
    EXPECT_EQ(entries[0].itemID, 1);
    EXPECT_TRUE(entries[1].isSeparator);
    EXPECT_EQ(entries[2].text, "Remove");
    EXPECT_EQ(entries[2].itemID, 2);
    EXPECT_FALSE(entries[2].isEnabled);
    EXPECT_TRUE(entries[2].isTicked);
    ASSERT_NE(entries[0].customCallback, nullptr);
    EXPECT_TRUE(entries[0].customCallback->menuItemTriggered());
    EXPECT_EQ(clicked, 1);
    // Being disabled is a flag for the menu to act on: the callback itself still runs when it is
    // triggered directly.
    EXPECT_TRUE(entries[2].customCallback->menuItemTriggered());
    EXPECT_EQ(clicked, 2);
}

} // namespace
