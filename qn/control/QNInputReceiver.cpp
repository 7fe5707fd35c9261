#include "control/QNInputReceiver.h"

namespace qn {

bool InputReceiver::keyPressed(const juce::KeyPress&, juce::Component*)
{
    return false;
}

bool InputReceiver::keyStateChanged(bool, juce::Component* originatingComponent)
{
    ++keyStateChanges;
    lastOriginator = originatingComponent;
    return false;
}

InputReceiver& getInputReceiver()
{
    // Holds no JUCE resources, so it may outlive the message manager.
    static InputReceiver receiver;
    return receiver;
}

} // namespace qn
