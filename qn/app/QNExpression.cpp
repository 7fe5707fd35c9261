/*
 * Turns text into numbers through JUCE's expression parser. Value text loses its unit and leading
 * plus signs, then joins the double evaluation, which checks the limits before parsing; the int
 * form rounds that result. On failure the caller's result stays untouched.
 */
#include "qn/app/QNExpression.h"

#include "qn/app/QNWellFormedText.h"

#include "core/ZKLogger.h"

#include <climits>
#include <cmath>
#include <limits>

namespace qn {

juce::Expression QNScope::getSymbolValue(const juce::String& symbol) const
{
    if (symbol.toLowerCase() == "inf")
        return juce::Expression(std::numeric_limits<double>::infinity());
    // Any other symbol makes the base scope throw, which evaluate() reports as error text.
    return juce::Expression::Scope::getSymbolValue(symbol);
}

namespace {

bool withinLimits(const juce::String& text)
{
    if (!isWellFormedText(text) || text.length() > kMaxExpressionLength)
        return false;
    int depth = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p == '(' && ++depth > kMaxExpressionNesting)
            return false;
        // A stray ')' can't push the depth below zero and earn room for later brackets: "))(("
        // still reaches 2.
        if (*p == ')' && depth > 0)
            --depth;
    }
    return true;
}

} // namespace

bool evaluateExpression(const juce::String& text, double& result)
{
    if (!withinLimits(text))
        return false;
    juce::String error;
    const juce::Expression expression(text, error);
    if (error.isEmpty())
    {
        const double value = expression.evaluate(QNScope(), error);
        if (error.isEmpty())
        {
            result = value;
            return true;
        }
    }
    zk::logPrint(zk::DEBUG, "Evaluation of expression failed: %s", error.toRawUTF8());
    return false;
}

bool evaluateExpression(const juce::String& text, int& result)
{
    double value = 0.0;
    // NaN must stop here, since both range comparisons below would be false for it.
    if (!evaluateExpression(text, value) || !std::isfinite(value))
        return false;
    // The default rounding mode: to nearest, ties to even.
    const double rounded = std::nearbyint(value);
    // Checked after rounding, as casting an out-of-range double is undefined: 2147483647.4 passes,
    // 2147483647.5 rounds up and fails.
    if (rounded < double(INT_MIN) || rounded > double(INT_MAX))
        return false;
    result = static_cast<int>(rounded);
    return true;
}

bool parseValueText(const juce::String& text, const juce::String& unit, double& result)
{
    // JUCE's own string operations below would already overrun on such text.
    if (!isWellFormedText(text) || !isWellFormedText(unit))
        return false;
    juce::String value = text.trimStart();
    // Unit " dB" becomes "db", so "-6 dB" leaves "-6 ".
    const juce::String suffix = unit.removeCharacters(" \t").toLowerCase();
    if (value.toLowerCase().endsWith(suffix))
        value = value.dropLastCharacters(suffix.length());

    // One pass over the leading signs, however many there are.
    auto start = value.getCharPointer();
    while (*start == '+')
    {
        ++start;
        start = start.findEndOfWhitespace();
    }
    return evaluateExpression(juce::String(start), result);
}

} // namespace qn
