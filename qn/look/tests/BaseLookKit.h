#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace looktest {

// The component as its look paints it, into an ARGB image at scale 1; no display needed.
inline juce::Image snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

inline bool sameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The most opaque pixel of an image (the first of them): where text drawn on a transparent
// ground shows its colour best.
inline juce::Colour mostOpaquePixel(const juce::Image& image)
{
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

// Channel distance, for colours read back from partly covered pixels.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(int(a.getRed()) - int(b.getRed())), std::abs(int(a.getGreen()) - int(b.getGreen())),
                      std::abs(int(a.getBlue()) - int(b.getBlue())) });
}

// A software renderer that notes, for every glyph drawn, the font and the colour in force, and
// counts the images drawn.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        float fontHeight;
        juce::Colour colour;
    };

    explicit RecordingContext(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    void setFill(const juce::FillType& fill) override
    {
        colour = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }
    void saveState() override
    {
        saved.push_back(colour);
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }
    void restoreState() override
    {
        if (!saved.empty())
        {
            colour = saved.back();
            saved.pop_back();
        }
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }
    void drawGlyph(int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back({ getFont().getHeight(), colour });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, transform);
    }

    void drawImage(const juce::Image& image, const juce::AffineTransform& transform) override
    {
        ++imagesDrawn;
        juce::LowLevelGraphicsSoftwareRenderer::drawImage(image, transform);
    }

    std::vector<Glyph> glyphs;
    int imagesDrawn = 0;

private:
    juce::Colour colour;
    std::vector<juce::Colour> saved;
};

} // namespace looktest
