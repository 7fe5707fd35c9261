#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// The named colours of the user interface, as ARGB values.
namespace colours {

inline const juce::Colour accent{ 0xff5ad9ecu };
inline const juce::Colour accentDark{ 0xff236372u };
inline const juce::Colour slate{ 0xff455256u };
inline const juce::Colour panel{ 0xff2a2a2au };
inline const juce::Colour green{ 0xffafef5du };
inline const juce::Colour greenDark{ 0xff4f7051u };
inline const juce::Colour control{ 0xff3a3a39u };
inline const juce::Colour controlLight{ 0xff50504fu };
inline const juce::Colour text{ 0xffffffffu };

} // namespace colours

// The UI library's own colour identifiers, in JUCE's colour-id space. Components or looks set
// them; the looks read them with findColour.
enum ColourIds
{
    buttonHoverColourId = 0x1000ba5e,    // face under the mouse
    buttonDownColourId = 0x1000ba5f,     // face pressed or toggled on
    frontTabColourId = 0x1000ba61,       // front tab, read from the tab bar
    valueColourId = 0x1000ba62,          // slider value
    valueHighlightColourId = 0x1000ba63, // slider while hovered or dragged
    labelTextColourId = 0x1000ba64,      // a labeled slider's label
    tabHoverColourId = 0x1000ba65,       // hovered or pressed tab; an active labeled slider's label
    tickColourId = 0x1000ba66,           // ticked tick box
};

} // namespace qn
