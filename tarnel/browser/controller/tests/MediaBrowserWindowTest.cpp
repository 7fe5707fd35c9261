// The browser column on the screen, inside a window that is a drag-and-drop container: the popup
// click on destination rows, and a screenshot of the Convert tab with an item of two destination
// rows, one selected.
#include "tarnel/browser/controller/tests/MediaBrowserTestSupport.h"
#include "tarnel/browser/controller/tests/BrowserWindowFixture.h"

#include "qn/widgets/tests/WindowKit.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using browsertest::mouse;
using qn::MouseAction;
using tarnel::CollectionID;
using Ids = std::vector<long long>;

class MediaBrowserWindowTest : public browsertest::InWindow<browsertest::MediaBrowserTest>
{
protected:
    // The Convert tree's item view of the item, once the tree shows it with all its rows.
    MediaItemView* shownItemView(long long itemId, size_t rows)
    {
        MediaItemView* found = nullptr;
        until([&] {
            MediaTreeItem* row = tree(CollectionID::Convert).findItem(itemId);
            found = row ? row->getView() : nullptr;
            return found && found->isShowing() && rowsOf(*found).size() == rows;
        });
        return found;
    }
};

TEST_F(MediaBrowserWindowTest, PopupClicksOnDestinationRowsSelectAndOpenTheirMenu)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const Ids made = convert(items);
    ASSERT_EQ(made.size(), 2u);
    MediaItemView* first = shownItemView(items[0], 1);
    MediaItemView* third = shownItemView(items[1], 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    browser->getSelection().selectList({ made[1] }, made[1]);

    const struct
    {
        const char* name;
        MediaItemView* itemView;
        Ids selectedAfter;
    } cases[] = {
        // An unselected row: only it.
        { "unselected", first, { made[0] } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = qntest::windowsBeside(*window).size();
        rowsOf(*c.itemView)[0]->mouseActions(mouse(MouseAction::Down, MouseAction::RightButton, 10));
        EXPECT_EQ(browser->getSelection().getSelected(), c.selectedAfter);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return qntest::windowsBeside(*window).size() > before; }))
            << "no menu opened";
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::runLoopUntil([&] { return qntest::windowsBeside(*window).size() == before; });
    }

    // A popup click on a row of a selection keeps it, and Remove takes them all.
    browser->getSelection().selectList({ made[0], made[1] }, made[0]);
    rowsOf(*third)[0]->mouseActions(mouse(MouseAction::Down, MouseAction::RightButton, 10));
    EXPECT_EQ(browser->getSelection().getSelected(), made);
    juce::PopupMenu::dismissAllActiveMenus();
    const auto menu = browser->createDestinationPopup(made[1]);
    ASSERT_TRUE(menu);
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        if (it.getItem().text == "Remove" && it.getItem().customCallback)
            it.getItem().customCallback->menuItemTriggered();
    EXPECT_EQ(planner->getNumDestinations(), 0u);
    EXPECT_EQ(bin->getConvertCollection().size(), 0u);
}

TEST_F(MediaBrowserWindowTest, ConvertTabWithTwoDestinationRowsOneSelectedBrowserScreenshot)
{
    const Ids items = importIntoView({ "first.mov" });
    const Ids once = convert(items);
    const Ids twice = convert(items);
    ASSERT_EQ(once.size(), 1u);
    ASSERT_EQ(twice.size(), 1u);
    MediaItemView* itemView = shownItemView(items[0], 2);
    ASSERT_NE(itemView, nullptr);
    const auto rows = rowsOf(*itemView);
    browser->getSelection().selectList({ once[0] }, once[0]);
    ASSERT_EQ(selectedStyle(*rows[0]), 0);
    ASSERT_EQ(selectedStyle(*rows[1]), 2);
    ASSERT_TRUE(qntest::repaintAndWait(view()));

    const auto screenArea = [](juce::Component& c, juce::Rectangle<int> local) {
        return local + c.getScreenPosition();
    };
    const juce::Rectangle<int> viewTab = screenArea(*view().playlistTabButton, view().playlistTabButton->getLocalBounds());
    const juce::Rectangle<int> convertTab =
        screenArea(*view().convertTabButton, view().convertTabButton->getLocalBounds());
    const juce::Rectangle<int> selectedTitle = screenArea(*rows[0], rows[0]->titleArea);
    const juce::Rectangle<int> otherTitle = screenArea(*rows[1], rows[1]->titleArea);
    ASSERT_FALSE(selectedTitle.isEmpty());
    const auto brightest = [](const juce::Image& shot, juce::Rectangle<int> area) {
        float most = 0.0f;
        area = area.getIntersection(shot.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max(most, shot.getPixelAt(x, y).getBrightness());
        return most;
    };
    const auto centre = [](const juce::Image& shot, juce::Rectangle<int> area) {
        return shot.getPixelAt(area.getX() + 4, area.getCentreY());
    };
    const juce::Image shot = qntest::takeScreenshotWhen("browser", "browser_convert_tab_two_rows", [&](const juce::Image& s) {
        // The Convert tab drawn on (unlike View), and only the selected row's title in white.
        return s.isValid() && centre(s, convertTab) != centre(s, viewTab) && brightest(s, selectedTitle) > 0.9f &&
               brightest(s, otherTitle) < 0.8f;
    });
    ASSERT_TRUE(shot.isValid()) << "no screenshot";
    EXPECT_NE(centre(shot, convertTab), centre(shot, viewTab));
    EXPECT_GT(brightest(shot, selectedTitle), 0.9f);
    EXPECT_LT(brightest(shot, otherTitle), 0.8f);
    // The tab row: 24 high, at the top of the column; the Queue button under the Convert tree.
    EXPECT_EQ(view().convertTabButton->getHeight(), 24);
    EXPECT_EQ(view().getWidth(), 320);
    EXPECT_TRUE(view().queueButton->isShowing());
    EXPECT_EQ(view().queueButton->getButtonText(), "Queue 1 File");
    EXPECT_EQ(view().getCurrentCollection(), CollectionID::Convert);
}

} // namespace
