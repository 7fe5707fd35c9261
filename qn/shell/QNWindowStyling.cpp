/*
 * Switches a component's peer to and from full screen on X; the other styling calls do nothing
 * here.
 */
#include "qn/shell/QNWindowStyling.h"

namespace qn {

void setWindowAutodisplay(void*, bool) {}

void applyDarkTitleBar(void*) {}

void setFullScreenAuxiliary(void*) {}

void setWindowButtonsAlpha(void*, bool, bool, float) {}

void setFullScreenLevel(juce::Component& component, bool on, juce::Rectangle<int> bounds)
{
    auto* peer = component.getPeer();
    if (peer != nullptr)
        peer->setFullScreenFlag(on);
    // Without a peer the level call gets a null handle, and the bounds are still set.
    void* view = peer != nullptr ? peer->getNativeHandle() : nullptr;
    if (on)
    {
        setWindowLevel(view, 2, 0);
        component.setBounds(bounds);
    }
    else
        setWindowLevel(view, 0, 0);
}

} // namespace qn
