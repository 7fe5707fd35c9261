/*
 * Tables of inputs and expected results check how TimeHMS carries its parts into range, compares
 * and prints. The constructor cases and the extreme ones go through expectParts, which also ties
 * the parts to the milliseconds field. The extreme inputs are NaN, infinities and totals too large
 * for 32-bit seconds; they must end in zero or in a saturated value.
 */
#include "tarnel/coreext/ZKTimeHMS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using zk::TimeHMS;

// Filled by position in the tables. The numbers are magnitudes and the sign stands apart: -61000
// ms is 0, 1, 1, 0.0, true.
struct Parts
{
    uint32_t hours, minutes, seconds;
    double fraction;
    bool negative;
};

// Uses EXPECT rather than ASSERT, so one wrong part hides neither the others nor the later cases;
// name tells which case failed.
void expectParts(const TimeHMS& t, const Parts& p, const char* name)
{
    EXPECT_EQ(t.hours, p.hours) << name;
    EXPECT_EQ(t.minutes, p.minutes) << name;
    EXPECT_EQ(t.seconds, p.seconds) << name;
    EXPECT_DOUBLE_EQ(t.fraction, p.fraction) << name;
    EXPECT_EQ(t.negative, p.negative) << name;
    // Whole seconds must have been carried out of the fraction, and it stays non-negative for
    // negative times too.
    EXPECT_GE(t.fraction, 0.0) << name;
    EXPECT_LT(t.fraction, 1.0) << name;
    // The field holds the size without the sign: for -61000 ms it is (1 + 60) * 1000 = 61000.
    EXPECT_DOUBLE_EQ(t.milliseconds, (t.seconds + 60.0 * t.minutes + 3600.0 * t.hours + t.fraction) * 1000.0) << name;
}

TEST(TimeHMSTest, ConstructorsNormalise)
{
    // The fraction may bring whole seconds with it: 61.5 becomes 1 minute, 1 second and 0.5. A
    // carry can run through several parts, as 1:59:59 plus 1.0 gives 2:00:00.
    const struct
    {
        const char* name;
        TimeHMS value;
        Parts expected;
    } cases[] = {
        { "1500 ms", TimeHMS(1500.0), { 0, 0, 1, 0.5, false } },
        { "-61000 ms", TimeHMS(-61000.0), { 0, 1, 1, 0.0, true } },
        { "125 s and a quarter", TimeHMS(0, 0, 125, false, 0.25), { 0, 2, 5, 0.25, false } },
        { "a fraction of 61.5 s", TimeHMS(0, 0, 0, false, 61.5), { 0, 1, 1, 0.5, false } },
        { "one day", TimeHMS(86400000.0), { 24, 0, 0, 0.0, false } },
        { "zero", TimeHMS(0.0), { 0, 0, 0, 0.0, false } },
        { "negative zero", TimeHMS(-0.0), { 0, 0, 0, 0.0, false } },
        { "default", TimeHMS(), { 0, 0, 0, 0.0, false } },
        { "minutes carry into hours", TimeHMS(1, 59, 59, false, 1.0), { 2, 0, 0, 0.0, false } },
    };
    for (const auto& c : cases)
        expectParts(c.value, c.expected, c.name);

    // Writing the fields directly skips the carrying, so the copy has work to do: 3661 s is 3600 +
    // 60 + 1.
    TimeHMS raw;
    raw.seconds = 3661;
    raw.fraction = 0.25;
    const TimeHMS copy(raw);
    expectParts(copy, { 1, 1, 1, 0.25, false }, "copy normalises");
}

TEST(TimeHMSTest, EqualityComparesSignedTotals)
{
    EXPECT_EQ(TimeHMS(1000.0), TimeHMS(0, 0, 1, false, 0.0));
    EXPECT_NE(TimeHMS(90000.0), TimeHMS(-90000.0));
    // The sign flag of a zero total makes no difference.
    EXPECT_EQ(TimeHMS(0, 0, 0, true, 0.0), TimeHMS(0.0));
    EXPECT_DOUBLE_EQ(TimeHMS(-61000.0).toMilliseconds(), -61000.0);
}

TEST(TimeHMSTest, Formats)
{
    // With the first flag set, leading zero hours and minutes go, but a zero between other parts
    // stays: 3605 s is 01:00:05. With both set, a zero fraction goes too. Rounding comes before
    // the split into parts, so 3599.9996 s at no digits becomes 3600 s and prints 01:00:00, not
    // 00:59:60.
    const struct
    {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        { "3723.5 s plain", TimeHMS(3723500.0).toString(3, false, false), "01:02:03.500" },
        { "3723.5 s both flags", TimeHMS(3723500.0).toString(3, true, true), "01:02:03.500" },
        { "63 s compact", TimeHMS(63000.0).toString(3, true, true), "01:03" },
        { "5 s compact", TimeHMS(5000.0).toString(3, true, true), "05" },
        { "3605 s compact", TimeHMS(3605000.0).toString(3, true, true), "01:00:05" },
        { "5 s no flags", TimeHMS(5000.0).toString(3, false, false), "00:00:05.000" },
        { "rounding carries into hours", TimeHMS(3599999.6).toString(0, false, false), "01:00:00" },
        { "rounding to digits carries", TimeHMS(59999.9996).toString(3, false, false), "00:01:00.000" },
        { "negative compact", TimeHMS(-1500.0).toString(1, true, false), "-01.5" },
        { "precision 0", TimeHMS(1500.0).toString(0, false, false), "00:00:02" },
        { "more digits than a double holds", TimeHMS(1500.0).toString(17, true, false), "01.50000000000000000" },
        { "59.5 s", TimeHMS(59500.0).toHMSString(), "00:01:00" },
        { "3723.4 s", TimeHMS(3723400.0).toHMSString(), "01:02:03" },
        { "-90 s", TimeHMS(-90000.0).toHMSString(), "-00:01:30" },
        { "100 h", TimeHMS(100 * 3600000.0).toHMSString(), "100:00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

// Values a damaged file can claim: nothing is undefined (UBSan watches the conversions) and the
// parts stay in their ranges.
TEST(TimeHMSTest, HostileValuesSaturateOrGiveZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // As a time this is 1193046 hours, 28 minutes and 15 seconds.
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // 2^32 - 1 seconds, the most the whole seconds of a fraction hold.
    const Parts saturated{ most / 3600, (most / 60) % 60, most % 60, 0.0, false };
    // 1e13 ms is 1e10 s, above the limit of about 4.29e9, so it ends like infinity. In the last
    // case the fraction is worth one more hour, which must not wrap the full hour count to 0.
    const struct
    {
        const char* name;
        TimeHMS value;
        Parts expected;
    } cases[] = {
        { "NaN", TimeHMS(nan), { 0, 0, 0, 0.0, false } },
        { "infinity", TimeHMS(inf), saturated },
        { "minus infinity", TimeHMS(-inf), { saturated.hours, saturated.minutes, saturated.seconds, 0.0, true } },
        { "1e13 ms", TimeHMS(1e13), saturated },
        { "negative fraction", TimeHMS(0, 0, 5, false, -2.5), { 0, 0, 5, 0.0, false } },
        { "NaN fraction", TimeHMS(0, 3, 0, false, nan), { 0, 3, 0, 0.0, false } },
        { "hours at their limit", TimeHMS(-1, 0, 0, false, 3600.0), { most, 0, 0, 0.0, false } },
    };
    for (const auto& c : cases)
    {
        expectParts(c.value, c.expected, c.name);
        // The exact text is left open here; the call matters because it runs the conversions on
        // extreme parts.
        EXPECT_FALSE(c.value.toString(3, false, false).empty()) << c.name;
        EXPECT_FALSE(c.value.toHMSString().empty()) << c.name;
    }
    EXPECT_EQ(TimeHMS(nan).toHMSString(), "00:00:00");
}

} // namespace
