#pragma once

#include "qn/widgets/QNField.h"

#include <memory>
#include <string>

namespace qn {

// The entry for a point in time: a field between "-" and "+". It accepts only the characters of
// a time code and forwards what happens; the owner formats, parses and steps the time. The
// owner colours the field through "Widget Text Color" and "Widget Border Color". Message thread
// only.
class TimestampView : public View, public juce::Button::Listener
{
public:
    // A 2-pixel rectangle over the editor's whole area.
    class TimestampLook : public FlatLookAndFeel
    {
    public:
        void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    TimestampView();
    ~TimestampView() override;

    // Without notification.
    void setText(const juce::String& text);

    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;

    void paint(juce::Graphics& g) override;
    // "-" 24 wide, the field the width less 48, "+" 24: a view narrower than 48 gives the field
    // a negative strip, which moves "+" back over "-".
    void resized() override;

    std::shared_ptr<juce::TextButton> minusButton;
    std::shared_ptr<Field> field;
    std::shared_ptr<juce::TextButton> plusButton;
    zk::Signal<std::string> textEntered{ zk::TTM_IMMEDIATE };
    zk::Signal<> increment{ zk::TTM_IMMEDIATE };
    zk::Signal<> decrement{ zk::TTM_IMMEDIATE };
    std::unique_ptr<TimestampLook> look;
};

} // namespace qn
