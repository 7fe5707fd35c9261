#pragma once

#include "core/signals/ZKStrategy.h"
#include "qn/widgets/QNView.h"

namespace qn {

// A transparent drop target over another view: two hooks decide and run a drop, and while
// something is dragged over it an indicator shows. It takes no clicks of its own. Message thread.
class DragTargetOverlay : public View, public juce::DragAndDropTarget
{
public:
    using Details = juce::DragAndDropTarget::SourceDetails;

    DragTargetOverlay();

    bool isInterestedInDragSource(const Details& details) override;
    void itemDragEnter(const Details& details) override;
    void itemDragMove(const Details& details) override;
    void itemDragExit(const Details& details) override;
    void itemDropped(const Details& details) override;

    void paint(juce::Graphics& g) override;

    bool isDragOver() const { return dragOver; }

    // Drawn only while true.
    bool active = true;
    // 0 a 2-pixel line across the middle, 1 a 2-pixel line 4 pixels above the bottom, 2 a
    // 4-pixel outline.
    int indicatorStyle = 2;
    zk::Strategy<bool(const Details&)> isInterested;
    zk::Strategy<void(const Details&)> onDropped;

private:
    bool dragOver = false;
};

} // namespace qn
