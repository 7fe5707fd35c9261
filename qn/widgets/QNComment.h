#pragma once

#include "qn/widgets/QNView.h"

#include <string>

namespace qn {

// A line of explanatory text. It listens to none of its properties: a style change shows at the
// next repaint something else causes. Message thread only.
class Comment : public View
{
public:
    Comment(std::string text, const juce::Colour& textColour);

    void paint(juce::Graphics& g) override;

    std::string text;
    // Stored as an integer: a "Font Size" replaced by a double paints at height 0.
    StyleTarget::Style<float> fontSize;
    StyleTarget::Style<int> fontStyleFlags;
    CommonStyle<style::text_color> textColour;
};

} // namespace qn
