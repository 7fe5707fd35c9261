#pragma once

#include <juce_core/juce_core.h>

namespace qn {

// Typed arithmetic ("1920/2", "2*3"): the text as a juce::Expression, with the symbol "inf" (any
// case) for positive infinity. False on a parse or evaluation error, with the result untouched.
bool evaluateExpression(const juce::String& text, double& result);
// The nearest integer, halfway cases to the even neighbour as juce::roundToInt. A value outside
// the range of int (or not a number) fails too: rounding it would overflow.
bool evaluateExpression(const juce::String& text, int& result);

// A value typed into a slider or label: leading blanks, the unit (blanks removed, any case) at the
// end and leading "+" signs dropped, the rest evaluated.
bool parseValueText(const juce::String& text, const juce::String& unit, double& result);

} // namespace qn
