/*
 * Drag callbacks set and clear one flag, dragOver, which paint turns into an indicator; the
 * decision and the drop itself are left to the two hooks. Without an isInterested hook, each
 * source is refused. The active flag hides the indicator alone and does not stop a drop.
 */
#include "qn/widgets/QNDragTargetOverlay.h"

namespace qn {

namespace {
const juce::Colour indicatorColour(0xff5ad9ec);
}

DragTargetOverlay::DragTargetOverlay() : View("dragTargetOverlay")
{
    setInterceptsMouseClicks(false, false);
}

bool DragTargetOverlay::isInterestedInDragSource(const Details& details)
{
    return isInterested && isInterested(details);
}

void DragTargetOverlay::itemDragEnter(const Details&)
{
    dragOver = true;
    repaint();
}

void DragTargetOverlay::itemDragMove(const Details&) {}

void DragTargetOverlay::itemDragExit(const Details&)
{
    dragOver = false;
    repaint();
}

void DragTargetOverlay::itemDropped(const Details& details)
{
    dragOver = false;
    // The hook runs with the flag already cleared, and must leave the overlay alive, because
    // repaint follows.
    if (onDropped)
        onDropped(details);
    repaint();
}

void DragTargetOverlay::paint(juce::Graphics& g)
{
    if (!dragOver || !active)
        return;
    g.setColour(indicatorColour);
    const int w = getWidth();
    const int h = getHeight();
    switch (indicatorStyle)
    {
    case 0: g.fillRect(0, h / 2 - 1, w, 2); break;
    case 1: g.fillRect(0, h - 4, w, 2); break;
    default: g.drawRect(getLocalBounds(), 4); break;
    }
}

} // namespace qn
