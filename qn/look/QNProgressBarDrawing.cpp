#include "look/QNProgressBarDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qn {

namespace {

constexpr float cornerSize = 2.0f;
constexpr float inkOverhang = 1.0f;

} // namespace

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
    g.fillRoundedRectangle(bar, cornerSize);

    // The percentage is laid out once: in the first colour where it lies beside the fill, in the
    // second clipped to the fill, so the text changes colour at the fill's edge. A glyph wholly on
    // one side is drawn in that side's colour alone; only those across the edge are drawn twice.
    // The clip ends where the fill does, to the nearest pixel; a bar under a pixel wide or high,
    // or an empty fill, shows none of the second colour.
    const int clipWidth = int(std::nearbyint(fw));
    const bool secondColour = percent.colours && int(bw) >= 1 && int(bar.getHeight()) >= 1 && clipWidth > 0;
    const float fillRight = secondColour ? bar.getX() + fw : bar.getX();
    juce::GlyphArrangement percentGlyphs;
    if (percent.colours)
    {
        g.setFont(fontHeight);
        percentGlyphs.addCurtailedLineOfText(g.getCurrentFont(), formatProgressPercent(progress, percent.decimals),
                                             0.0f, 0.0f, bar.getWidth(), true);
        percentGlyphs.justifyGlyphs(0, percentGlyphs.getNumGlyphs(), bar.getX(), bar.getY(), bar.getWidth(),
                                    bar.getHeight(), juce::Justification::centred);
        g.setColour(percent.colours->first);
        for (int i = 0; i < percentGlyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = percentGlyphs.getGlyph(i);
            // Ink reaches past a glyph's box by up to a pixel, and the fill's end is rounded.
            if (glyph.getRight() + inkOverhang + cornerSize > fillRight)
                glyph.draw(g);
        }
    }

    g.setColour(foreground);
    g.fillRoundedRectangle(bar.getX(), bar.getY(), fw, bar.getHeight(), cornerSize);

    if (!label.empty())
    {
        g.setFont(juce::Font(fontHeight));
        g.drawText(juce::String::fromUTF8(label.c_str(), int(label.size())),
                   juce::Rectangle<float>(x + w - m, y, m, h), juce::Justification::centredRight, true);
    }

    if (!secondColour)
        return;
    const juce::Rectangle<int> clip(int(bar.getX()), int(std::floor(bar.getY())), clipWidth,
                                    int(std::ceil(bar.getBottom())) - int(std::floor(bar.getY())));
    const juce::Graphics::ScopedSaveState state(g);
    if (g.reduceClipRegion(clip))
    {
        g.setColour(percent.colours->second);
        for (int i = 0; i < percentGlyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = percentGlyphs.getGlyph(i);
            if (glyph.getLeft() - inkOverhang < float(clip.getRight()))
                glyph.draw(g);
        }
    }
}

} // namespace qn
