// The browser column's behaviour: tab and button captions, switching tabs, the layout with and
// without the tab row, the file-drag test of the trees and the queue's progress bar.
#include "tarnel/browser/view/TNMediaBrowserView.h"

#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tarnel::CollectionID;
using tarnel::MediaBrowserView;

// All the steps run on one view and carry their state forward, so the checks after the table start
// from the counts its last rows left behind.
TEST(BrowserViewTabsTest, CaptionsFollowTheirCounts)
{
    MediaBrowserView view;
    // The queue caption shows its pair only when both numbers are above zero: 2 and 5 give "Queue
    // (2/5)", while 3/0 and 0/4 both fall back to plain "Queue". A tab stays enabled at zero, but
    // an action button with nothing to act on is disabled and loses its number.
    const struct
    {
        const char* name;
        std::function<void()> set;
        // Borrowed from the view when the table is built, so the view has to keep the same button
        // objects while the setters run.
        juce::TextButton* button;
        const char* text;
        bool enabled;
    } cases[] = {
        { "view 3", [&] { view.setViewCount(3); }, view.playlistTabButton.get(), "View (3)", true },
        { "view 0", [&] { view.setViewCount(0); }, view.playlistTabButton.get(), "View", true },
        { "convert 12", [&] { view.setConvertCount(12); }, view.convertTabButton.get(), "Convert (12)", true },
        { "queue 2/5", [&] { view.setQueueCounts(2, 5); }, view.queueTabButton.get(), "Queue (2/5)", true },
        { "queue 3/0", [&] { view.setQueueCounts(3, 0); }, view.queueTabButton.get(), "Queue", true },
        { "queue 0/4", [&] { view.setQueueCounts(0, 4); }, view.queueTabButton.get(), "Queue", true },
        { "convert 1 file", [&] { view.setConvertButtonCount(1); }, view.convertButton.get(), "Convert 1 File", true },
        { "convert 2 files", [&] { view.setConvertButtonCount(2); }, view.convertButton.get(), "Convert 2 Files", true },
        { "convert nothing", [&] { view.setConvertButtonCount(0); }, view.convertButton.get(), "Convert", false },
        { "queue 2 files", [&] { view.setQueueButtonCount(2); }, view.queueButton.get(), "Queue 2 Files", true },
        { "queue 1 file", [&] { view.setQueueButtonCount(1); }, view.queueButton.get(), "Queue 1 File", true },
        { "queue nothing", [&] { view.setQueueButtonCount(0); }, view.queueButton.get(), "Queue", false },
        { "clear 4", [&] { view.setClearButtonCount(4); }, view.clearQueueButton.get(), "Clear 4", true },
        { "clear nothing", [&] { view.setClearButtonCount(0); }, view.clearQueueButton.get(), "Clear", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(c.button->getButtonText(), c.text);
        EXPECT_EQ(c.button->isEnabled(), c.enabled);
    }
    // The convert button goes with nothing to convert and comes back with something.
    view.setConvertButtonCount(0);
    // No tab has been chosen yet, so these two checks also rely on a new view starting on View.
    EXPECT_FALSE(view.convertButton->isVisible());
    view.setConvertButtonCount(3);
    EXPECT_TRUE(view.convertButton->isVisible());
    // It belongs to View: a count while another tab shows leaves it hidden, and View without
    // anything to convert does not show it.
    view.setCurrentCollection(CollectionID::Convert);
    view.setConvertButtonCount(2);
    EXPECT_FALSE(view.convertButton->isVisible());
    // No count is set after this switch: the 2 stored while Convert was showing has to be enough
    // to bring the button back.
    view.setCurrentCollection(CollectionID::View);
    EXPECT_TRUE(view.convertButton->isVisible());
    view.setConvertButtonCount(0);
    // The button is already hidden at zero. Leaving and returning makes the switch itself decide
    // its visibility again, which would fail if entering View simply showed it.
    view.setCurrentCollection(CollectionID::Queue);
    view.setCurrentCollection(CollectionID::View);
    EXPECT_FALSE(view.convertButton->isVisible());
}

TEST(BrowserViewTabsTest, SwitchingShowsTheTabsTreeAndButtonsAndReportsEverySwitch)
{
    MediaBrowserView view;
    view.setBounds(0, 0, 300, 600);
    // With a count of zero the convert button would stay hidden on View too, and the rows below
    // that expect it there would fail.
    view.setConvertButtonCount(1);
    zk::Observer<MediaBrowserView> observer(&view);
    std::vector<int> reported;
    observer.when(view.collectionChangedSignal).call([&](CollectionID id) { reported.push_back(static_cast<int>(id)); });

    view.setCurrentCollection(CollectionID::Convert);
    view.setCurrentCollection(CollectionID::Convert);
    // Choosing the tab that is already current reports again, and before the call returns, since
    // no message loop runs in between. The second call also makes the previous tab equal to the
    // current one.
    EXPECT_EQ(reported, (std::vector<int>{ 1, 1 }));
    EXPECT_EQ(view.getCurrentCollection(), CollectionID::Convert);
    EXPECT_EQ(view.getPreviousCollection(), CollectionID::Convert);

    // An id outside the known tabs, here 7, behaves as View. The queue button belongs to Convert,
    // not to Queue.
    const struct
    {
        CollectionID id;
        bool viewTree, convertTree, queueTree, convertButton, queueButton;
    } cases[] = {
        { CollectionID::View, true, false, false, true, false },
        { CollectionID::Convert, false, true, false, false, true },
        { CollectionID::Queue, false, false, true, false, false },
        { static_cast<CollectionID>(7), true, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.id));
        view.setCurrentCollection(c.id);
        EXPECT_EQ(view.viewTree.isVisible(), c.viewTree);
        EXPECT_EQ(view.convertTree.isVisible(), c.convertTree);
        EXPECT_EQ(view.queueTree.isVisible(), c.queueTree);
        EXPECT_EQ(view.convertButton->isVisible(), c.convertButton);
        EXPECT_EQ(view.queueButton->isVisible(), c.queueButton);
        // No clear count is set in this test, so the button stays hidden even on Queue.
        EXPECT_FALSE(view.clearQueueButton->isVisible());
        // Derived from the trees rather than from the id, so the row with id 7 also expects the
        // View tab to be lit.
        const bool onView = !c.convertTree && !c.queueTree;
        EXPECT_EQ(view.playlistTabButton->getToggleState(), onView);
        EXPECT_EQ(view.convertTabButton->getToggleState(), c.convertTree);
        EXPECT_EQ(view.queueTabButton->getToggleState(), c.queueTree);
    }

    // A tab click completes on the message loop; an unknown id clicks nothing.
    reported.clear();
    // The table ended on id 7. The previous tab is expected to read View after the click on Queue,
    // so the unknown id must have been stored as View and not as 7.
    view.selectTab(static_cast<CollectionID>(-1));
    view.selectTab(CollectionID::Queue);
    ASSERT_TRUE(qntest::runLoopUntil([&] { return !reported.empty(); }));
    // The wait ends at the first report. Draining the queue afterwards lets a second report, or
    // one caused by the unknown id, arrive and break the exact comparison.
    qntest::flushMessages();
    EXPECT_EQ(reported, (std::vector<int>{ 2 }));
    EXPECT_EQ(view.getPreviousCollection(), CollectionID::View);
}

TEST(BrowserViewTabsTest, LayoutWithAndWithoutTheTabRow)
{
    const int widths[] = { 300, 121, 350 };
    for (int width : widths)
    {
        SCOPED_TRACE(width);
        // A new view for each width, because the end of the loop body leaves the tabs switched
        // off.
        MediaBrowserView view;
        view.setBounds(0, 0, width, 600);
        const int top = view.marginTop.get(0);
        const int bottom = 600 - view.marginBottom.get(0);
        const int left = view.marginLeft.get(0);
        const int inner = width - left - view.marginRight.get(0);

        // The tab row: 24 high, 6 in from the left, the View tab a third (0.33) of what is left.
        const int row = inner - 6;
        const juce::Rectangle<int> viewTab = view.playlistTabButton->getBounds();
        // The cast cuts the fraction off. With side margins of 0, a width of 300 gives a row of
        // 294 and a View tab of 97 (97.02), leaving 197: 98 for Convert and 99 for Queue. Queue
        // takes the odd pixel, so the three tabs fill the row without a gap.
        EXPECT_EQ(viewTab, juce::Rectangle<int>(left + 6, top, static_cast<int>(0.33 * row), 24));
        const int rest = row - viewTab.getWidth();
        EXPECT_EQ(view.convertTabButton->getBounds(), juce::Rectangle<int>(viewTab.getRight(), top, rest / 2, 24));
        EXPECT_EQ(view.queueTabButton->getBounds(),
                  juce::Rectangle<int>(viewTab.getRight() + rest / 2, top, rest - rest / 2, 24));
        EXPECT_EQ(view.viewOverlay->getBounds(), view.playlistTabButton->getBounds());
        EXPECT_EQ(view.queueOverlay->getBounds(), view.queueTabButton->getBounds());

        // Under the View tree its convert button, one row from the bottom with a gap above.
        const juce::Rectangle<int> button = view.convertButton->getBounds();
        EXPECT_EQ(button, juce::Rectangle<int>(left + 6, bottom - 24, inner - 6, 24));
        // The tree begins 34 below the top margin, the row of 24 plus a gap of 10, and stops 10
        // above the button. With vertical margins of 0 the button is at 576 and the tree is 532
        // high.
        EXPECT_EQ(view.viewTree.getBounds(), juce::Rectangle<int>(left, top + 24 + 10, inner, button.getY() - 10 - (top + 34)));

        // Without the tabs the tree starts at the top margin, on View at once.
        view.setCurrentCollection(CollectionID::Convert);
        view.setTabsVisible(false);
        EXPECT_EQ(view.getCurrentCollection(), CollectionID::View);
        EXPECT_FALSE(view.playlistTabButton->isVisible());
        EXPECT_FALSE(view.convertButton->isVisible());
        // The space of both the tab row and the convert button goes to the tree.
        EXPECT_EQ(view.viewTree.getBounds(), juce::Rectangle<int>(left, top, inner, bottom - top));
    }
}

// Until a test function is set, no tree takes a file. Afterwards the View and Convert trees pass
// the question on to it.
TEST(BrowserViewTabsTest, FileDragsReachOnlyTheViewAndConvertTrees)
{
    MediaBrowserView view;
    const juce::StringArray files{ "/tmp/clip.mov" };
    for (MediaTreeView* tree : { &view.viewTree, &view.convertTree, &view.queueTree })
        EXPECT_FALSE(tree->isInterestedInFileDrag(files));
    std::vector<std::string> asked;
    view.setFileDragTest([&](const juce::String& file) {
        asked.push_back(file.toStdString());
        // Accepting everything means the queue tree's refusal can only come from the tree itself.
        // The two recorded paths, one for each accepting tree, confirm that it never asked.
        return true;
    });
    EXPECT_TRUE(view.viewTree.isInterestedInFileDrag(files));
    EXPECT_TRUE(view.convertTree.isInterestedInFileDrag(files));
    EXPECT_FALSE(view.queueTree.isInterestedInFileDrag(files));
    EXPECT_EQ(asked, (std::vector<std::string>{ "/tmp/clip.mov", "/tmp/clip.mov" }));
}

TEST(BrowserViewTabsTest, ProgressOnlyMovesTheBarWhileTheQueueIsShown)
{
    MediaBrowserView view;
    view.setBounds(0, 0, 300, 600);
    // The order matters, as each step builds on the state before it. The bar needs both a known
    // value and the Queue tab: 0.25 set on View stays hidden until the switch to Queue, and
    // clearing the value hides the bar even there.
    const struct
    {
        const char* step;
        std::function<void()> act;
        bool known;
        bool barShown;
    } steps[] = {
        { "a value on View", [&] { view.setQueueProgress(0.25); }, true, false },
        { "to Queue", [&] { view.setCurrentCollection(CollectionID::Queue); }, true, true },
        { "a value on Queue", [&] { view.setQueueProgress(0.5); }, true, true },
        { "no value on Queue", [&] { view.setQueueProgress({}); }, false, false },
        { "to View", [&] { view.setCurrentCollection(CollectionID::View); }, false, false },
        { "no value on View", [&] { view.setQueueProgress({}); }, false, false },
        { "to Queue again", [&] { view.setCurrentCollection(CollectionID::Queue); }, false, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(view.isProgressKnown(), s.known);
        EXPECT_EQ(view.queueProgressBar->isVisible(), s.barShown);
    }
    // The last step left Queue current, so this value shows the bar again and the positions below
    // are those of a visible bar.
    view.setQueueProgress(0.75);
    EXPECT_FLOAT_EQ(view.queueProgressBar->getProgress(), 0.75f);
    // The bar sits at the bottom, under the Queue tree.
    EXPECT_EQ(view.queueProgressBar->getBottom(), 600 - view.marginBottom.get(0));
    // A lower bound, not an exact position: the tree must end at least 10 above the bar.
    EXPECT_LE(view.queueTree.getBottom() + 10, view.queueProgressBar->getY());
}

} // namespace
