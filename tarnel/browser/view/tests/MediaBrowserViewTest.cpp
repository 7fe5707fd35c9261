// The browser column as it is built: hints, tabs, action buttons, the trees' file drags and
// drops, the "Queue" click and the overlays before and after their strategies are set.
#include "tarnel/browser/view/TNMediaBrowserView.h"

#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using tarnel::CollectionID;
using tarnel::MediaBrowserView;

// Checks the state the constructor leaves, before any count is set and before the message loop
// runs.
TEST(MediaBrowserViewTest, BuiltWithHintsTabsAndDisabledQueueButtons)
{
    MediaBrowserView view;
    EXPECT_EQ(view.getName(), "mediaBrowserComponent");
    EXPECT_EQ(view.viewTree.getPlaceholder(), std::string("(drop videos, audio, images or image sequences here)"));
    EXPECT_EQ(view.convertTree.getPlaceholder(), std::string("(drop files here to prepare them for conversion)"));
    EXPECT_EQ(view.queueTree.getPlaceholder(), std::string("(nothing todo yet, drop your files on the Convert list)"));

    const struct
    {
        juce::TextButton* tab;
        const char* name;
        const char* text;
        int focusOrder;
        bool on;
    } tabs[] = {
        { view.playlistTabButton.get(), "playlistTabButton", "View", 1, true },
        { view.convertTabButton.get(), "convertTabButton", "Convert", 2, false },
        { view.queueTabButton.get(), "queueTabButton", "Queue", 3, false },
    };
    // The trace names the tab, since the checks in the loop are the same for all three.
    for (const auto& t : tabs)
    {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.tab->getName(), t.name);
        EXPECT_EQ(t.tab->getButtonText(), t.text);
        EXPECT_EQ(t.tab->getRadioGroupId(), 1);
        EXPECT_EQ(t.tab->getExplicitFocusOrder(), t.focusOrder);
        EXPECT_EQ(t.tab->getToggleState(), t.on);
        EXPECT_TRUE(t.tab->isVisible());
    }
    // Convert starts enabled, while Queue and Clear wait for a count above 0.
    EXPECT_TRUE(view.convertButton->isEnabled());
    EXPECT_FALSE(view.queueButton->isEnabled());
    EXPECT_FALSE(view.clearQueueButton->isEnabled());
    EXPECT_EQ(view.getCurrentCollection(), CollectionID::View);
    // isVisible reads the component's own flag, so this works without a window on screen.
    EXPECT_TRUE(view.viewTree.isVisible());
    EXPECT_FALSE(view.convertTree.isVisible());
    EXPECT_FALSE(view.queueTree.isVisible());
}

// Calls the trees' drag methods directly, as JUCE would during a drag from outside, and checks
// what the column passes on.
TEST(MediaBrowserViewTest, FileDragsOverTreesAndDropsCarryTheirCollection)
{
    // The space in one path shows that a name arrives whole.
    const juce::StringArray paths{ "/tmp/a.mov", "/tmp/b c.mp4", "/tmp/d.png" };
    const struct
    {
        CollectionID id;
        // The Queue tree passes on its drops, but neither the start nor the end of a drag over it.
        bool raisesDragSignals;
    } cases[] = {
        { CollectionID::View, true },
        { CollectionID::Convert, true },
        { CollectionID::Queue, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.id));
        // A new view for each case, so no drag state or connection carries over.
        MediaBrowserView view;
        MediaTreeView& tree =
            c.id == CollectionID::View ? view.viewTree : c.id == CollectionID::Convert ? view.convertTree : view.queueTree;
        // Declared after the view, so it is gone before the view is destroyed.
        zk::Observer<MediaBrowserView> observer(&view);
        int entered = 0, exited = 0;
        std::vector<std::pair<CollectionID, juce::StringArray>> drops;
        observer.when(view.fileDragEnteredSignal).call([&] { ++entered; });
        observer.when(view.fileDragExitedSignal).call([&] { ++exited; });
        observer.when(view.collectionFilesDroppedSignal).call([&](CollectionID id, juce::StringArray files) {
            drops.emplace_back(id, std::move(files));
        });
        tree.fileDragEnter(paths, 5, 5);
        tree.fileDragExit(paths);
        // Read before the drop, because a drop can report an exit of its own.
        EXPECT_EQ(entered, c.raisesDragSignals ? 1 : 0);
        EXPECT_EQ(exited, c.raisesDragSignals ? 1 : 0);
        tree.filesDropped(paths, 5, 5);
        // An assert, since the lines below index the first entry.
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0].first, c.id);
        EXPECT_EQ(drops[0].second, paths);
    }
}

// Follows two clicks through the message loop. The four signals write to one list, so their order
// is checked as well as their number.
TEST(MediaBrowserViewTest, QueueClickRequestsThenShowsTheQueueTab)
{
    MediaBrowserView view;
    zk::Observer<MediaBrowserView> observer(&view);
    std::vector<std::string> events;
    observer.when(view.queueRequestedSignal).call([&] { events.push_back("queue"); });
    observer.when(view.convertRequestedSignal).call([&] { events.push_back("convert"); });
    observer.when(view.clearQueueRequestedSignal).call([&] { events.push_back("clear"); });
    observer.when(view.collectionChangedSignal).call([&](CollectionID id) {
        events.push_back("collection " + std::to_string(static_cast<int>(id)));
    });
    view.convertButton->triggerClick();
    // triggerClick posts the click, so nothing has been emitted until the loop runs.
    ASSERT_TRUE(qntest::runLoopUntil([&] { return !events.empty(); }));
    // The constructor left the button disabled, and JUCE ignores a triggered click on a disabled
    // button.
    view.queueButton->setEnabled(true);
    view.queueButton->triggerClick();
    // Takes two steps of the loop: the Queue button's click emits the request and posts a click on
    // the tab, and that second click changes the collection.
    ASSERT_TRUE(qntest::runLoopUntil([&] { return view.getCurrentCollection() == CollectionID::Queue; }));
    // There is no "collection 0": the constructor's own switch came before the observer.
    // "collection 2" appears once, because the View tab, reported as clicked when the radio group
    // turns it off, is ignored by its callback.
    EXPECT_EQ(events, (std::vector<std::string>{ "convert", "queue", "collection 2" }));
    EXPECT_TRUE(view.queueTabButton->getToggleState());
    EXPECT_FALSE(view.playlistTabButton->getToggleState());
    EXPECT_TRUE(view.queueTree.isVisible());
    EXPECT_FALSE(view.viewTree.isVisible());
}

// Calls the overlays directly, first with no strategies and then with both, to show which
// collection id each one passes.
TEST(MediaBrowserViewTest, OverlaysAskTheStrategiesWithTheirCollection)
{
    MediaBrowserView view;
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details(juce::var("item"), &source, { 1, 1 });
    qn::DragTargetOverlay* overlays[] = { view.viewOverlay.get(), view.convertOverlay.get(), view.queueOverlay.get() };

    // Unset strategies: nothing is accepted and a drop does nothing.
    for (auto* overlay : overlays)
    {
        EXPECT_FALSE(overlay->isInterestedInDragSource(details));
        overlay->itemDropped(details);
    }

    std::vector<int> asked, dropped;
    // Set only after the overlays have been asked once, so this fails if an overlay remembers the
    // earlier answer.
    view.dragInterestStrategy = [&](CollectionID id, const juce::DragAndDropTarget::SourceDetails& d) {
        asked.push_back(static_cast<int>(id));
        // The source check shows that the drag's details arrive intact, and refusing View makes
        // the answers differ between overlays.
        return d.sourceComponent.get() == &source && id != CollectionID::View;
    };
    view.dropStrategy = [&](CollectionID id, const juce::DragAndDropTarget::SourceDetails&) {
        dropped.push_back(static_cast<int>(id));
    };
    EXPECT_FALSE(overlays[0]->isInterestedInDragSource(details));
    EXPECT_TRUE(overlays[1]->isInterestedInDragSource(details));
    EXPECT_TRUE(overlays[2]->isInterestedInDragSource(details));
    // A drop doesn't ask for interest again: the View overlay refused the drag yet passes its drop
    // on, and asked keeps its three entries. JUCE itself drops only on a target that showed
    // interest.
    for (auto* overlay : overlays)
        overlay->itemDropped(details);
    EXPECT_EQ(asked, (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ(dropped, (std::vector<int>{ 0, 1, 2 }));
}

} // namespace
