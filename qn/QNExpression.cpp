/*
 * Turns typed arithmetic into numbers through juce::Expression. The int overload and the
 * value-text parser both end in the double overload, which writes the result only after parsing
 * and evaluation have succeeded.
 */
#include "QNExpression.h"

#include <cmath>
#include <limits>

namespace qn {

namespace {

struct QNScope : juce::Expression::Scope
{
    juce::Expression getSymbolValue(const juce::String& symbol) const override
    {
        if (symbol.toLowerCase() == "inf")
            return juce::Expression(std::numeric_limits<double>::infinity());
        return juce::Expression::Scope::getSymbolValue(symbol);
    }
};

} // namespace

bool evaluateExpression(const juce::String& text, double& result)
{
    juce::String parseError;
    const juce::Expression expression(text, parseError);
    if (parseError.isNotEmpty())
        return false;
    juce::String evaluationError;
    const double value = expression.evaluate(QNScope(), evaluationError);
    if (evaluationError.isNotEmpty())
        return false;
    result = value;
    return true;
}

bool evaluateExpression(const juce::String& text, int& result)
{
    double value = 0.0;
    if (!evaluateExpression(text, value))
        return false;
    // The range test looks at the rounded value: 2147483647.4 passes, while 2147483647.5 rounds to
    // 2147483648 and fails. Written as a negation, it also turns away NaN, for which each
    // comparison is false.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= double(std::numeric_limits<int>::min()) && rounded <= double(std::numeric_limits<int>::max())))
        return false;
    result = juce::roundToInt(value);
    return true;
}

bool parseValueText(const juce::String& typed, const juce::String& unit, double& result)
{
    auto text = typed.trimStart();
    const auto bareUnit = unit.removeCharacters(" \t").toLowerCase();
    // With the unit "dB", "+3 dB" leaves "+3 " here and "3 " after the loop below.
    if (bareUnit.isNotEmpty() && text.toLowerCase().endsWith(bareUnit))
        text = text.dropLastCharacters(bareUnit.length());
    while (text.startsWithChar('+'))
        text = text.substring(1).trimStart();
    return evaluateExpression(text, result);
}

} // namespace qn
