/*
 * Checks how frame rates are made from doubles, packed into one integer, written to and read from
 * text, and carried through parameter XML. A rate is a pair of unsigned 32-bit numbers, while the
 * packed form has 16 bits for each, and many of the cases sit on the border between the two.
 * Approximation searches for a fraction under a denominator limit, whereas the constructor from a
 * double rounds to whole rates or known camera rates. Text reading is tested first on a bare
 * stream and then through a parameter, which must keep its old rate when the text gives none.
 */
#include "animation/time/ZKFrameRate.h"
#include "params/parameters/ZKParameter.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>

namespace {

using zk::FrameRate;

// Gives the form operator<< writes, for comparing with the expected text and for failure messages.
std::string text(const FrameRate& rate)
{
    std::ostringstream out;
    out << rate;
    return out.str();
}

TEST(FrameRateTest, ApproximateFindsTheNearestRationalUnderTheLimit)
{
    // The numerator is unsigned, so a negative rate is held modulo 2^32: -25 becomes 4294967271.
    const uint32_t minus25 = static_cast<uint32_t>(-25);
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double x;
        // The limit decides how far the search may go. 1e-5 needs the denominator 100000, so a
        // limit of 5000 yields 0/1 and a limit of 1000000 yields 1/100000. For pi, 355/113 is the
        // answer under 5000 because the next convergent, 103993/33102, is over it.
        int64_t maxDenominator;
        // Zero over zero stands for no rate. Large negative values still wrap as long as their
        // size fits 32 bits, so -4294967295 gives 1/1. With a limit of 1, -2.5 truncates to -2 and
        // is kept in 16 bits as 0xFFFE.
        FrameRate expected;
    } cases[] = {
        { 25.0, 5000, { 25, 1 } },
        { 29.97002997002997, 5000, { 30000, 1001 } },
        { 29.97, 5000, { 2997, 100 } },
        { 23.976, 5000, { 2997, 125 } },
        { 23.976023976023978, 5000, { 24000, 1001 } },
        { 59.94005994005994, 5000, { 60000, 1001 } },
        { 119.88011988011988, 5000, { 120000, 1001 } },
        { 0.5, 5000, { 1, 2 } },
        { 3.14159265358979, 5000, { 355, 113 } },
        { 0.0, 5000, { 0, 1 } },
        { -25.0, 5000, { minus25, 1 } },
        { -29.97002997002997, 5000, { static_cast<uint32_t>(-30000), 1001 } },
        // A limit of 1 or less truncates to a whole number over 1.
        { 29.97, 1, { 29, 1 } },
        { 25.9, 0, { 25, 1 } },
        { -2.5, 1, { 0xFFFEu, 1 } },
        // Without a limit that stops it early the expansion runs to the exact value.
        { 0.1, 1000, { 1, 10 } },
        { 1e-5, 5000, { 0, 1 } },
        { 1e-5, 1000000, { 1, 100000 } },
        { 1e-300, 5000, { 0, 1 } },
        // Values that are not finite have no rate.
        { std::nan(""), 5000, { 0, 0 } },
        { inf, 5000, { 0, 0 } },
        { -inf, 5000, { 0, 0 } },
        // Nor values no 32-bit numerator holds.
        { 4294967295.0, 5000, { 4294967295u, 1 } },
        { -4294967295.0, 5000, { 1, 1 } },
        { 4294967296.0, 5000, { 0, 0 } },
        { -4294967296.0, 5000, { 0, 0 } },
        { 1e10, 5000, { 0, 0 } },
        { 6.5e9, 2, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const FrameRate got = FrameRate::approximate(c.x, c.maxDenominator);
        EXPECT_EQ(got, c.expected) << c.x << " limit " << c.maxDenominator << ": " << got.numerator << "/"
                                   << got.denominator;
    }
}

// Every rate whose reduced denominator lies below the limit comes back exactly from its double,
// including the common camera rates n * 1000/1001.
TEST(FrameRateTest, ApproximateRecoversExactRationals)
{
    // Denominators up to 63 are tried with every numerator up to 240 fps. From 64 on, the
    // denominator moves in steps of 97 and the numerator in steps that grow by about a seventh,
    // which keeps the run short. Those steps pass over 1001, so the loop at the end covers the
    // camera rates.
    for (uint32_t d = 1; d <= 1001; d += (d < 64 ? 1 : 97))
        for (uint32_t n = 0; n <= 240 * d; n += (d < 64 ? 1 : 1 + n / 7))
        {
            // The expected rate must be in lowest terms, since equal values such as 50/2 and 25/1
            // come back as the reduced pair.
            const uint32_t g = std::gcd(n, d);
            const FrameRate expected = n == 0 ? FrameRate(0, 1) : FrameRate(n / g, d / g);
            const FrameRate got = FrameRate::approximate(static_cast<double>(n) / d, 5000);
            ASSERT_EQ(got, expected) << n << "/" << d << " gave " << got.numerator << "/" << got.denominator;
        }
    for (const uint32_t base : { 24u, 30u, 48u, 60u, 120u, 240u })
        EXPECT_EQ(FrameRate::approximate(base * 1000.0 / 1001.0, 5000), FrameRate(base * 1000, 1001)) << base;
}

// Doubles near 29.97 snap to 30000/1001, where approximate() gives 2997/100 for the same input.
// Others round to whole rates, with 24.5 going up to 25. The whole number is kept in 16 bits, so
// 65536 becomes 0 and 65537.2 becomes 1, and NaN or a huge value gives 0/1.
TEST(FrameRateTest, FromDoubleAndSpecialRates)
{
    const struct
    {
        double fps;
        FrameRate expected;
    } cases[] = {
        { 29.97, { 30000, 1001 } }, { 29.9705, { 30000, 1001 } }, { 29.9, { 30, 1 } },   { 0.4, { 0, 1 } },
        { 24.5, { 25, 1 } },        { 65536.0, { 0, 1 } },         { 65537.2, { 1, 1 } }, { std::nan(""), { 0, 1 } },
        { 1e300, { 0, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameRate(c.fps), c.expected) << c.fps;

    EXPECT_TRUE(FrameRate(30000, 1001).isDropFrame());
    EXPECT_TRUE(FrameRate(60000, 1001).isDropFrame());
    EXPECT_FALSE(FrameRate(120000, 1001).isDropFrame());
    EXPECT_FALSE(FrameRate(24000, 1001).isDropFrame());
    // A rate of 29970/1000 differs from 30000/1001 by only about 0.00003 fps, yet it is not a
    // drop-frame rate.
    EXPECT_FALSE(FrameRate(29970, 1000).isDropFrame());
    EXPECT_TRUE(FrameRate::forMilliseconds().isMilliseconds());
    EXPECT_TRUE(FrameRate().isInvalid());
    EXPECT_DOUBLE_EQ(FrameRate(25, 1).getFrameMilliseconds(), 40.0);
    EXPECT_DOUBLE_EQ(FrameRate(30000, 1001).getAsDouble(), 30000.0 / 1001.0);
    // The pair keeps the full 32-bit numerator, which the packed form has no room for.
    EXPECT_EQ(FrameRate(120000, 1001).toNumDenom(), std::make_pair(120000u, 1001u));
}

TEST(FrameRateTest, PackedFormAndText)
{
    // The numerator fills the upper 16 bits: 30000 * 65536 + 1001 = 1966081001.
    EXPECT_EQ(FrameRate(30000, 1001).toUInt(), 1966081001u);
    EXPECT_EQ(FrameRate::fromUInt(1966081001u), FrameRate(30000, 1001));

    // Written: packed when both parts fit 16 bits, else "n/d". Read: either.
    const struct
    {
        FrameRate rate;
        const char* written;
    } rates[] = {
        { { 25, 1 }, "1638401" },
        { { 30000, 1001 }, "1966081001" },
        { { 65535, 65535 }, "4294967295" },
        { { 0, 0 }, "0" },
        { { 120000, 1001 }, "120000/1001" },
        { { 25, 65536 }, "25/65536" },
        { { static_cast<uint32_t>(-25), 1 }, "4294967271/1" },
    };
    for (const auto& c : rates)
    {
        EXPECT_EQ(text(c.rate), c.written);
        // No row holds 7/7, so a read that changed nothing cannot pass as a success.
        FrameRate back(7, 7);
        std::istringstream in(c.written);
        EXPECT_TRUE(static_cast<bool>(in >> back)) << c.written;
        EXPECT_EQ(back, c.rate) << c.written;
    }

    const struct
    {
        const char* text;
        bool ok;
        // A failed read does not always leave the rate alone. Empty text, a sign or a zero
        // denominator keeps 7/7, but "x" and a broken second part leave 0/0. A number too big for
        // 32 bits is stored as the largest value, as standard stream extraction does, and unpacks
        // to 65535/65535. Reading stops after the number, so trailing text such as " more" does no
        // harm.
        FrameRate expected;
    } reads[] = {
        { "30/1", true, { 30, 1 } },
        { "1638401 more", true, { 25, 1 } },
        { "120000/1001x", true, { 120000, 1001 } },
        { "x", false, { 0, 0 } },
        // Nothing to read, a sign, or a rate without an end: the rate stays.
        { "", false, { 7, 7 } },
        { "  ", false, { 7, 7 } },
        { "1/0", false, { 7, 7 } },
        { "65536", false, { 7, 7 } }, // 1/0 packed
        { "-1/5", false, { 7, 7 } },
        { "-1638401", false, { 7, 7 } },
        { "+25/1", false, { 7, 7 } },
        { "25/-1", false, { 7, 7 } },
        { "25/ -1", false, { 7, 7 } },
        { " 25/1", true, { 25, 1 } },
        { "0/0", true, { 0, 0 } },
        { "0", true, { 0, 0 } },
        { "0/1", true, { 0, 1 } },
        { "0/5", true, { 0, 5 } },
        { "120000/", false, { 0, 0 } },
        { "120000/x", false, { 0, 0 } },
        { "99999999999", false, { 65535, 65535 } },
        { "5/99999999999", false, { 0, 0 } },
    };
    for (const auto& c : reads)
    {
        FrameRate rate(7, 7);
        std::istringstream in(c.text);
        EXPECT_EQ(static_cast<bool>(in >> rate), c.ok) << c.text;
        EXPECT_EQ(rate, c.expected) << c.text;
    }
}

// A parameter's value text that no rate comes from leaves the parameter as it was.
TEST(FrameRateTest, ParameterKeepsItsRateForTextsWithoutOne)
{
    // 50/1 is the rate before reading and is the expected result of each text without a rate. The
    // two good texts cover both written forms, n/d and packed.
    const struct
    {
        const char* value;
        FrameRate expected;
    } cases[] = {
        { "", { 50, 1 } },      { "1/0", { 50, 1 } },          { "-1/5", { 50, 1 } },
        { "65536", { 50, 1 } }, { "60000/1001", { 60000, 1001 } }, { "1638401", { 25, 1 } },
    };
    for (const auto& c : cases)
    {
        zk::Param<FrameRate> param("Rate", FrameRate(50, 1));
        auto document = zk::XmlUtils::loadXmlFromString(std::string("<Param name=\"Rate\" value=\"") + c.value + "\"/>",
                                                        false);
        ASSERT_TRUE(document);
        param.readState(document->first_node(), false);
        EXPECT_EQ(param.getValue(), c.expected) << '"' << c.value << "\" gave " << text(param.getValue());
    }
}

// 120000 is too big for 16 bits as a numerator and 100000 as a denominator, so these rates need
// the n/d text, while 30000/1001 goes through the packed form.
TEST(FrameRateTest, RatesBeyondSixteenBitsSurviveParameterXml)
{
    const FrameRate rates[] = { { 120000, 1001 }, { 30000, 1001 }, { 1, 100000 } };
    for (const FrameRate rate : rates)
    {
        zk::Param<FrameRate> written("Rate", rate);
        written.setValue(rate, zk::ValueChangeInfo(0.0));
        zk::XmlDocument document;
        zk::XmlNode* element = written.writeState(document, true);
        ASSERT_NE(element, nullptr);

        // The reader starts with 25/1 as both value and default, so each of the two checks below
        // proves that its rate came from the XML.
        zk::Param<FrameRate> read("Rate", FrameRate(25, 1));
        read.readState(element, false);
        EXPECT_EQ(read.getValue(), rate) << text(rate);
        EXPECT_EQ(read.getDefaultValue(), rate) << text(rate);
    }
}

} // namespace
