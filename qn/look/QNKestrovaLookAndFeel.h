#pragma once

#include "look/QNFlatLookAndFeel.h"
#include "look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// Draws colour sliders: the channel's gradient along the track (over a tiled image for alpha),
// the track filled up to the thumb when the slider asks for it, and the thumb.
class ColorSliderLookAndFeel : public FlatLookAndFeel
{
public:
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};

// The UI library's application-wide look, also a process-wide singleton made on first use. It
// draws as the base look and owns the specialised looks widgets share (so far the colour-slider
// look; the others join it as they land). JUCE deletes the singleton at shutdown when the shell
// has not ("Clean up LookAndFeel").
class KestrovaLookAndFeel : public KestrovaLookAndFeelInstance, public juce::DeletedAtShutdown
{
public:
    KestrovaLookAndFeel();
    ~KestrovaLookAndFeel() override;

    // The singleton: made once, on the first call from any thread; null after deleteInstance (the
    // shell's "Clean up LookAndFeel") and when called from inside its own constructor.
    static KestrovaLookAndFeel* getInstance();
    static void deleteInstance();

    ColorSliderLookAndFeel& getColorSliderLookAndFeel() { return colorSliderLook; }

private:
    ColorSliderLookAndFeel colorSliderLook;
};

} // namespace qn
