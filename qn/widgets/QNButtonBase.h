#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// Settings of a button that the looks read when they draw it; the looks reach it from a
// juce::Button& by a dynamic cast, and draw other buttons with centred text.
class QNButtonBase
{
public:
    virtual ~QNButtonBase() = default;

    // JUCE 7's juce::Button::setTriggeredOnMouseDown is not virtual: a call through a juce::Button&
    // reaches JUCE's flag alone and leaves this copy as it was. Call it on the derived button.
    virtual void setTriggeredOnMouseDown(bool isTriggeredOnMouseDown) = 0;
    bool isTriggeredOnMouseDown() const { return triggeredOnMouseDown; }

    const juce::Justification& getJustification() const { return justification; }
    // Repaints nothing.
    void setJustification(juce::Justification newJustification) { justification = newJustification; }

protected:
    bool triggeredOnMouseDown = false;
    juce::Justification justification = juce::Justification::centred;
};

} // namespace qn
