#pragma once

#include "qn/look/QNColourIds.h"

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

} // namespace qn
