#pragma once

#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/browser/TNMediaTreeView.h"

#include "core/signals/ZKStrategy.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "qn/shell/QNProgressBar.h"
#include "qn/widgets/QNButtonDelegate.h"
#include "qn/widgets/QNDragTargetOverlay.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

    // Shows the collection's tree with its tab on; the others' trees go.
    void setCurrentCollection(CollectionID id);
    CollectionID getCurrentCollection() const { return current; }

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

    CollectionID current = CollectionID::View;
    zk::Observer<MediaBrowserView> connections{ this };
};

} // namespace tarnel
