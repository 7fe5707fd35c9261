#pragma once

namespace qn {

// The UI library's own colour identifiers, in JUCE's colour-id space. Components or looks set
// them with setColour; the looks read them with findColour.
enum ColourIds : int
{
    buttonHoverColourId = 0x1000ba5e,
    buttonDownColourId = 0x1000ba5f,
    buttonTextHoverColourId = 0x1000ba60,
    frontTabColourId = 0x1000ba61,
    valueColourId = 0x1000ba62,
    valueHighlightColourId = 0x1000ba63,
    labelTextColourId = 0x1000ba64,
    tabHoverColourId = 0x1000ba65,
    tickColourId = 0x1000ba66,
    // The font button's outline in background style 4, at rest and under the mouse or held.
    buttonOutlineColourId = 0x1000ba68,
    buttonOutlineHoverColourId = 0x1000ba69,
};

} // namespace qn
