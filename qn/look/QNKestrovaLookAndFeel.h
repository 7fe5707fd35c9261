#pragma once

#include "look/QNFlatLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// Draws colour sliders: the channel's gradient along the track (over a tiled image for alpha),
// the track filled up to the thumb when the slider asks for it, and the thumb.
class ColorSliderLookAndFeel : public FlatLookAndFeel
{
public:
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};

// The process-wide look of the library. This form holds only the colour-slider look; the dark
// scheme comes with the base look. Deleted at shutdown.
class KestrovaLookAndFeel : public FlatLookAndFeel, public juce::DeletedAtShutdown
{
public:
    ~KestrovaLookAndFeel() override;
    static KestrovaLookAndFeel* getInstance();

    ColorSliderLookAndFeel& getColorSliderLookAndFeel() { return colorSliderLook; }

private:
    KestrovaLookAndFeel() = default;
    ColorSliderLookAndFeel colorSliderLook;
};

} // namespace qn
