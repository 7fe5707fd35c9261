#include "qn/widgets/QNComment.h"

namespace qn {

Comment::Comment(std::string comment, const juce::Colour& colour)
    : View(), text(std::move(comment)), fontSize(*this, style::font_size::id, 14.0f),
      fontStyleFlags(*this, "Font Style Flags", 0), textColour(*this, colour)
{
    desiredSize = style::ViewSize{ 300, 16 };
}

void Comment::paint(juce::Graphics& g)
{
    // A "Text Color" replaced by another kind of value paints black.
    g.setColour(textColour.getColourOr(juce::Colours::black));
    g.setFont(juce::Font(fontSize.get(0.0f), fontStyleFlags.get(0)));
    g.drawText(juce::String(text), getBoundsInsideMargins(0, 0, 0, 0), juce::Justification::centredLeft, true);
}

} // namespace qn
