#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// Small buttons with a triangular arrow, the value editor's decrement and increment: accent
// when pressed, light under the mouse, dark at rest. The corners are proportions of the size.
class ArrowDarkLeftButton : public juce::Button
{
public:
    explicit ArrowDarkLeftButton(const juce::String& buttonName);

    void resized() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path normalShape, overShape, downShape;
};

class ArrowDarkRightButton : public juce::Button
{
public:
    ArrowDarkRightButton();

    void resized() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path normalShape, overShape, downShape;
};

} // namespace qn
