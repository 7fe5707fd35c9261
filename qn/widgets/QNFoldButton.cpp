#include "qn/widgets/QNFoldButton.h"

namespace qn {

FoldButton::FoldButton() : juce::Button("foldButton")
{
    setSize(100, 100);
}

bool FoldButton::keyPressed(const juce::KeyPress& key)
{
    if (ignoreKeys)
        return false;
    return juce::Button::keyPressed(key);
}

void FoldButton::resized()
{
    unfoldedShape.clear();
    unfoldedShape.addTriangle(2.0f, 4.0f, 10.0f, 4.0f, 6.0f, 10.0f);
    foldedShape.clear();
    foldedShape.addTriangle(3.0f, 2.0f, 9.0f, 6.0f, 3.0f, 10.0f);
}

void FoldButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.setColour(juce::Colours::grey);
    g.fillPath(getToggleState() ? foldedShape : unfoldedShape);
}

} // namespace qn
