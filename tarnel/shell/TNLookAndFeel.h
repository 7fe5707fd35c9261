#pragma once

#include "qn/look/QNKestrovaLookAndFeelInstance.h"

namespace tarnel {

// The application's look: the UI library's look with the application's colours, a flat
// scrollbar and a smaller text-button font ("Download" in bold). One for the process, never
// deleted: it outlives JUCE's shutdown, so it is not one of the objects deleted there. Message
// thread, but made safely from any thread.
class LookAndFeel : public qn::KestrovaLookAndFeelInstance
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    static LookAndFeel* getInstance();

    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                       int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
};

} // namespace tarnel
