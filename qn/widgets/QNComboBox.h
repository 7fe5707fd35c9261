#pragma once

#include "core/ZKOptional.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// A combo box that draws its arrow where it is told, can show a fixed text in place of its
// label, and shows itself pressed while the left button holds it. Message thread only.
class QNComboBox : public juce::ComboBox
{
public:
    explicit QNComboBox(const juce::String& componentName);

    // An area with no width or height puts the arrow right of the label.
    void setButtonArea(const juce::Rectangle<int>& area);
    // A non-empty text hides the label and is drawn in its place; an empty one shows the label.
    void setDisplayText(const juce::String& text);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;

private:
    juce::Label* findLabel() const;

    zk::optional<juce::String> displayText;
    juce::Rectangle<int> buttonArea;
    bool isPressed = false;
};

} // namespace qn
