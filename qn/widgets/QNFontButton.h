#pragma once

#include "qn/widgets/QNTextButton.h"

namespace qn {

// A text button whose label is drawn in a font of its own (the application gives it the icon
// font) over one of five backgrounds: 0 a rounded face, square where the button is connected;
// 1 a flat face with lines on its connected edges; 2 only those lines; 3 a 1.5-pixel outline in
// the face colour; 4 a rounded outline in its own colours (qn::ColourIds).
class FontButton : public QNTextButton
{
public:
    explicit FontButton(const juce::String& buttonName);

    void setFont(const juce::Font& newFont);
    void setTextOffset(int x, int y);
    void setBackgroundStyle(int style);
    // The right edge of the text area; -1 is the button's width. Styles 1 to 3 ignore it.
    void setMaxTextWidth(int width) { maxTextWidth = width; }
    // Styles 0 and 4 draw the label as fitted text of up to 10 lines.
    void setFitText(bool shouldFit) { fitText = shouldFit; }

    void colourChanged() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void drawEdgeLines(juce::Graphics& g) const;

    juce::Point<int> textOffset;
    juce::Font font{ 11.0f, juce::Font::plain };
    int maxTextWidth = -1;
    int backgroundStyle = 0;
    bool fitText = false;
};

} // namespace qn
