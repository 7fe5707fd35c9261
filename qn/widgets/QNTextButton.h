#pragma once

#include "qn/widgets/QNButtonBase.h"
#include "qn/widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace qn {

// A text button with the look's settings and a style sheet. Message thread only.
class QNTextButton : public juce::TextButton, public QNButtonBase, public StyleTarget
{
public:
    QNTextButton();
    explicit QNTextButton(const juce::String& buttonName);
    QNTextButton(const juce::String& buttonName, const juce::String& toolTip);

    // Keeps JUCE's flag and the copy in step.
    void setTriggeredOnMouseDown(bool isTriggeredOnMouseDown) override;

    // Any listened property repaints the whole button.
    void styleChanged(const std::string& propertyName) override;
};

} // namespace qn
