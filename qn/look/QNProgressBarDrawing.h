#pragma once

#include "core/ZKOptional.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>

namespace qn {

// The percentage a progress bar shows: drawn only with its two colours, the first over the empty
// part of the bar, the second over the fill; decimals digits after the point.
struct ProgressPercentText
{
    zk::optional<std::pair<juce::Colour, juce::Colour>> colours;
    int decimals = 2;
};

// 100 x progress with the decimals, then " %": 0.425 with 2 gives "42.50 %".
juce::String formatProgressPercent(float progress, int decimals);

// A rounded bar over the area less labelWidth at its right end (as high as the area, or barHeight
// high and centred), filled for the progress, with the label right-aligned in the reserved width
// in the foreground colour and the percentage centred on the bar in two colours. The fill stays
// within the bar whatever the progress; the percentage tells the real value. The two colours
// meet at the fill's edge through clips, without an off-screen image. Message thread.
void drawProgressBar(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour background, juce::Colour foreground,
                     zk::optional<float> barHeight, int labelWidth, float fontHeight, float progress,
                     const std::string& label, const ProgressPercentText& percent);

} // namespace qn
