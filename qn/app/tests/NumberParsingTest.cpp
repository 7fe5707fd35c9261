// Untrusted texts reach JUCE's number readers through JSON answers and typed expressions; long
// digit runs must give a number, not signed overflow (the sanitizers stop the test on one).
#include "qn/app/QNExpression.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(NumberParsing, LongDigitRunsReadAsNumbers)
{
    const juce::String longInteger = juce::String::repeatedString("8", 40);
    const struct
    {
        const char* name;
        juce::String json;
        double expected;
    } cases[] = {
        { "an integer past int64", "[" + longInteger + "]", 8.888888888888889e39 },
        { "a negative one", "[-" + longInteger + "]", -8.888888888888889e39 },
        { "int64's largest", "[9223372036854775807]", 9223372036854775807.0 },
        { "an exponent past int", "[1e4444444444]", HUGE_VAL },
        { "a negative exponent past int", "[1e-4444444444]", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(c.json, parsed).wasOk());
        ASSERT_TRUE(parsed.isArray());
        const double got = (*parsed.getArray())[0];
        if (std::isinf(c.expected))
            EXPECT_TRUE(std::isinf(got)) << got;
        else
            EXPECT_DOUBLE_EQ(got, c.expected);
    }

    // A minus sign without a digit: the parser read the character after it as a digit of value
    // below zero and the digits that followed grew the number negative, past int64.
    const juce::String digits = juce::String::repeatedString("6", 30);
    for (const char* sign : { "-/", "--", "-+", "- ." })
    {
        SCOPED_TRACE(sign);
        juce::var parsed;
        EXPECT_FALSE(juce::JSON::parse("[" + juce::String(sign) + digits + "]", parsed).wasOk());
    }

    double value = 0.0;
    qn::evaluateExpression("  444444444444444444444444E4444440400444400000000000000000014 49 (", value);
    qn::evaluateExpression("1e99999999999999", value);
    EXPECT_TRUE(std::isinf(value) || value == 0.0 || std::isfinite(value));
}

} // namespace
