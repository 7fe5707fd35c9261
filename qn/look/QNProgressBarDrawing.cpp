#include "qn/look/QNProgressBarDrawing.h"

#include "qn/app/QNWellFormedText.h"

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

    // The percentage's second colour shows through a clip that ends where the fill does, to the
    // nearest pixel; a bar under a pixel wide or high, or an empty fill, shows none of it.
    const int clipWidth = int(std::nearbyint(fw));
    const bool secondColour = percent.colours && int(bw) >= 1 && int(bar.getHeight()) >= 1 && clipWidth > 0;
    const float fillRight = secondColour ? bar.getX() + fw : bar.getX();
    const juce::Rectangle<int> clip(int(bar.getX()), int(std::floor(bar.getY())), clipWidth,
                                    int(std::ceil(bar.getBottom())) - int(std::floor(bar.getY())));

    // Where the bar and the fill both cover whole pixels, the fill over the background is one
    // colour: painted once there, not blended twice.
    const auto solid = juce::Rectangle<int>::leftTopRightBottom(
        int(std::ceil(bar.getX() + cornerSize)), int(std::ceil(bar.getY())),
        int(std::floor(bar.getX() + fw - cornerSize)), int(std::floor(bar.getBottom())));
    const auto fillRounded = [&](juce::Colour colour, juce::Rectangle<float> r) {
        g.setColour(colour);
        if (solid.isEmpty())
        {
            g.fillRoundedRectangle(r, cornerSize);
            return;
        }
        const juce::Graphics::ScopedSaveState state(g);
        g.excludeClipRegion(solid);
        g.fillRoundedRectangle(r, cornerSize);
    };
    fillRounded(background, bar);

    // The percentage is laid out once and changes colour at the clip's edge: a glyph wholly on one
    // side is drawn in that side's colour alone, only one across the edge twice.
    juce::GlyphArrangement percentGlyphs;
    if (percent.colours)
    {
        g.setFont(fontHeight);
        percentGlyphs.addCurtailedLineOfText(g.getCurrentFont(), formatProgressPercent(progress, percent.decimals),
                                             0.0f, 0.0f, bar.getWidth(), true);
        percentGlyphs.justifyGlyphs(0, percentGlyphs.getNumGlyphs(), bar.getX(), bar.getY(), bar.getWidth(),
                                    bar.getHeight(), juce::Justification::centred);
        // Over the fill the text shows in the second colour only.
        const juce::Graphics::ScopedSaveState state(g);
        if (secondColour)
            g.excludeClipRegion(juce::Rectangle<int>::leftTopRightBottom(area.getX() - 64, area.getY() - 64,
                                                                         clip.getRight(), area.getBottom() + 64));
        g.setColour(percent.colours->first);
        for (int i = 0; i < percentGlyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = percentGlyphs.getGlyph(i);
            // Ink reaches past a glyph's box by up to a pixel, and the fill's end is rounded.
            if (glyph.getRight() + inkOverhang + cornerSize > fillRight)
                glyph.draw(g);
        }
    }

    fillRounded(foreground, { bar.getX(), bar.getY(), fw, bar.getHeight() });
    if (!solid.isEmpty())
    {
        g.setColour(background.overlaidWith(foreground));
        g.fillRect(solid);
    }
    g.setColour(foreground);

    if (!label.empty())
    {
        g.setFont(juce::Font(fontHeight));
        g.drawText(qn::textFromUtf8(label),
                   juce::Rectangle<float>(x + w - m, y, m, h), juce::Justification::centredRight, true);
    }

    if (!secondColour)
        return;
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
