#pragma once

#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/browser/TNMediaTreeView.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKStrategy.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "qn/shell/QNProgressBar.h"
#include "qn/widgets/QNButtonDelegate.h"
#include "qn/widgets/QNDragTargetOverlay.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarnel {

// The main view's left column: tabs for the View, Convert and Queue collections, their trees,
// the per-collection action buttons, the queue's progress bar and drop overlays for internal
// drags. The media browser connects its signals and sets its strategies. Message thread only.
class MediaBrowserView : public qn::View
{
public:
    using Details = juce::DragAndDropTarget::SourceDetails;

    MediaBrowserView();
    ~MediaBrowserView() override;

    // Shows the collection's tree and its action buttons, with its tab on; emits
    // collectionChangedSignal on every call, also for the tab already shown.
    void setCurrentCollection(CollectionID id);
    CollectionID getCurrentCollection() const { return current; }
    CollectionID getPreviousCollection() const { return previous; }
    // Clicks the tab's button: the switch runs later on the message loop. Other values: nothing.
    void selectTab(CollectionID id);
    // 1 Convert, 2 Queue, anything else View.
    MediaTreeView& getTree(CollectionID id) { return treeOf(id); }

    // Shown: the View tab is clicked (a later switch); hidden: View at once, and no tab row.
    void setTabsVisible(bool visible);
    // The tab overlays take clicks exactly when true, and every row of the trees is told the same.
    void setItemMouseInterception(bool intercept);
    // The View and Convert trees take file drags that pass the test; the Queue tree never does.
    void setFileDragTest(std::function<bool(const juce::String&)> test);

    void setViewCount(unsigned count);
    void setConvertCount(unsigned count);
    // "Queue (a/b)" when both are above 0, else "Queue".
    void setQueueCounts(unsigned active, unsigned total);
    // "Convert N File(s)"; with 0 the button goes.
    void setConvertButtonCount(unsigned count);
    void setQueueButtonCount(unsigned count);
    void setClearButtonCount(unsigned count);
    // Recorded always; the bar follows only while the Queue tab is shown.
    void setQueueProgress(zk::optional<double> progress);
    bool isProgressKnown() const { return progressKnown; }

    void resized() override;

    std::unique_ptr<juce::TextButton> playlistTabButton, convertTabButton, queueTabButton;
    std::vector<std::unique_ptr<qn::ButtonDelegate>> tabDelegates;
    std::unique_ptr<juce::TextButton> convertButton, queueButton, clearQueueButton;
    std::unique_ptr<qn::ProgressBar> queueProgressBar;
    qn::ButtonDelegate convertDelegate, queueDelegate, clearQueueDelegate;
    MediaTreeView viewTree, convertTree, queueTree;
    std::unique_ptr<qn::DragTargetOverlay> viewOverlay, convertOverlay, queueOverlay;
    qn::StyleTarget::Style<int> tabsHeight;
    qn::StyleTarget::Style<int> tabsMarginLeft;
    qn::StyleTarget::Style<int> tabsMarginRight;
    qn::StyleTarget::Style<int> wizardButtonHeight;

    zk::Signal<CollectionID> collectionChangedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> convertRequestedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> queueRequestedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> clearQueueRequestedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> fileDragEnteredSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> fileDragExitedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<CollectionID, juce::StringArray> collectionFilesDroppedSignal{ zk::TTM_IMMEDIATE };

    zk::Strategy<bool(CollectionID, const Details&)> dragInterestStrategy;
    zk::Strategy<void(CollectionID, const Details&)> dropStrategy;

private:
    MediaTreeView& treeOf(CollectionID id);
    juce::TextButton& tabOf(CollectionID id);

    CollectionID current = CollectionID::View;
    CollectionID previous = CollectionID::View;
    bool progressKnown = false;
    zk::Observer<MediaBrowserView> connections{ this };
};

} // namespace tarnel
