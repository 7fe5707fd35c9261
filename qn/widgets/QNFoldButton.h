#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The small triangle that folds and unfolds a section: pointing down while unfolded (off),
// right while folded (on). Drawn in fixed coordinates in the top-left corner at any size.
class FoldButton : public juce::Button
{
public:
    FoldButton();

    // Keys pass the button by while set: space and return do not toggle it.
    void setIgnoreKeys(bool shouldIgnore) { ignoreKeys = shouldIgnore; }

    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool ignoreKeys = false;
    juce::Path unfoldedShape;
    juce::Path foldedShape;
};

} // namespace qn
