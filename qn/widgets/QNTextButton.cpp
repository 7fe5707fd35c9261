/*
 * Forwards construction to juce::TextButton and repaints on any style change.
 */
#include "qn/widgets/QNTextButton.h"

namespace qn {

QNTextButton::QNTextButton() = default;

QNTextButton::QNTextButton(const juce::String& buttonName) : juce::TextButton(buttonName)
{
}

QNTextButton::QNTextButton(const juce::String& buttonName, const juce::String& toolTip)
    : juce::TextButton(buttonName, toolTip)
{
}

void QNTextButton::setTriggeredOnMouseDown(bool isTriggeredOnMouseDown)
{
    triggeredOnMouseDown = isTriggeredOnMouseDown;
    // The qualified call reaches JUCE's own setter; unqualified, this override would call itself
    // without end.
    juce::Button::setTriggeredOnMouseDown(isTriggeredOnMouseDown);
}

void QNTextButton::styleChanged(const std::string&)
{
    repaint();
}

} // namespace qn
