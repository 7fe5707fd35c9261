#include "look/QNProgressBarDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qn {

juce::String formatProgressPercent(float progress, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f %%", std::clamp(decimals, 0, 20), double(100.0f * progress));
    return text;
}

void drawProgressBar(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour background, juce::Colour foreground,
                     zk::optional<float> barHeight, int labelWidth, float fontHeight, float progress,
                     const std::string& label, const ProgressPercentText& percent)
{
    const float x = float(area.getX()), y = float(area.getY());
    const float w = float(area.getWidth()), h = float(area.getHeight());
    const float m = std::min(w, float(labelWidth));
    const float bw = w - m;
    const juce::Rectangle<float> bar = barHeight ? juce::Rectangle<float>(x, y + (h - *barHeight) * 0.5f, bw, *barHeight)
                                                 : juce::Rectangle<float>(x, y, bw, h);
    // Beyond 1 the fill would run over the label, below 0 left of the bar.
    const float fw = std::clamp(progress * bw, 0.0f, std::max(0.0f, bw));

    g.setColour(background);
    g.fillRoundedRectangle(bar, 2.0f);

    const juce::String text = percent.colours ? formatProgressPercent(progress, percent.decimals) : juce::String();
    if (percent.colours)
    {
        g.setFont(fontHeight);
        g.setColour(percent.colours->first);
        g.drawText(text, bar, juce::Justification::centred, true);
    }

    g.setColour(foreground);
    g.fillRoundedRectangle(bar.getX(), bar.getY(), fw, bar.getHeight(), 2.0f);

    g.setFont(juce::Font(fontHeight));
    g.drawText(juce::String::fromUTF8(label.c_str(), int(label.size())),
               juce::Rectangle<float>(x + w - m, y, m, h), juce::Justification::centredRight, true);

    // The text again in the second colour, on an image cut at the fill's edge. A bar under a
    // pixel wide or high would make an image without pixels.
    const int imageWidth = int(bw), imageHeight = int(bar.getHeight());
    if (!percent.colours || imageWidth < 1 || imageHeight < 1)
        return;
    juce::Image overFill(juce::Image::ARGB, imageWidth, imageHeight, true);
    {
        juce::Graphics ig(overFill);
        ig.setFont(juce::Font(fontHeight));
        ig.setColour(percent.colours->second);
        ig.drawText(text, juce::Rectangle<float>(0.0f, 0.0f, bw, bar.getHeight()), juce::Justification::centred, true);
    }
    const float cw = std::min(bw, bw - fw);
    overFill.clear({ int(std::nearbyint(bw - cw)), 0, int(std::nearbyint(cw)), int(std::nearbyint(bar.getHeight())) });
    if (fw > 0.0f)
        g.drawImage(overFill, juce::Rectangle<float>(bar.getX(), bar.getY(), fw, bar.getHeight()),
                    juce::RectanglePlacement::xLeft | juce::RectanglePlacement::doNotResize, false);
}

} // namespace qn
