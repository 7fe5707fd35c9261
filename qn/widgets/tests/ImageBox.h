#pragma once

// Where an image's pixels of one kind lie, for tests that read what components painted.
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <functional>

namespace qntest {

// The box around the pixels that pass the test; empty when none does.
inline juce::Rectangle<int> boxOf(const juce::Image& image, const std::function<bool(juce::Colour)>& counts)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (counts(image.getPixelAt(x, y)))
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

} // namespace qntest
