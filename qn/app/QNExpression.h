#pragma once

#include <juce_core/juce_core.h>

namespace qn {

// Numbers typed by the user, read with the arithmetic of JUCE's expression evaluator and one more
// symbol, "inf" (any case), for positive infinity. Pure functions, callable from any thread; a
// failure leaves the result alone and logs JUCE's error at DEBUG, which the log's default mask
// drops.

// The scope of those expressions: "inf", and JUCE's answers (an error) for any other symbol.
class QNScope : public juce::Expression::Scope
{
public:
    juce::Expression getSymbolValue(const juce::String& symbol) const override;
};

// JUCE's parser and evaluator recurse once per bracket and operator: texts longer than this, or
// with brackets nested deeper, fail rather than run out of stack. A typed value never nears them.
// So does a text that is not well-formed UTF-8.
constexpr int kMaxExpressionLength = 1024;
constexpr int kMaxExpressionNesting = 64;

bool evaluateExpression(const juce::String& text, double& result);
// The nearest int, halfway cases to the even neighbour; fails for a value that is not finite or
// does not fit.
bool evaluateExpression(const juce::String& text, int& result);

// A value typed into a slider or label: leading blanks, the unit at the end (compared without
// blanks or case) and leading "+" signs are dropped, the rest is evaluated.
bool parseValueText(const juce::String& text, const juce::String& unit, double& result);

} // namespace qn
