/*
 * Compares the value converters with closed formulas worked out by Python, and ValueRange with the
 * XML it writes and reads. In the mapping test each table row carries a factory, an operation, an
 * input and a Python expression. All expressions go into one script, whose output lines are then
 * matched with the rows by position, so both loops have to walk the table in the same order. The
 * remaining tests check exact results, since ranges, set intervals and bounds read from XML are
 * meant to come back unchanged.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKValueConverter.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zk::ValueRange;

// With steps and interval left at zero there is no rounding. If both are given the interval wins:
// 4 steps alone mean 1/4, but together with an interval of 0.05 the answer is 0.05.
std::unique_ptr<zk::RangeConverter> linear(double min, double max, uint32_t steps = 0, double interval = 0.0)
{
    auto converter = std::make_unique<zk::RangeConverter>(ValueRange<double>(min, max));
    converter->setNumSteps(steps);
    converter->setInterval(interval);
    return converter;
}

// Each converter's mapping against the closed form, evaluated by Python's math. The Speed
// exponents are the converter's own literals (not log10(4) and its reciprocal, which differ in
// the last digits).
TEST(ValueConverterTest, MappingsAgainstClosedForms)
{
    using Make = std::function<std::unique_ptr<zk::ValueConverter>()>;
    // Lets a row name the call it wants as plain data. A new entry needs its own case in the
    // switch below, because without one the result would stay at 0.0.
    enum Op
    {
        Normalize,
        Denormalize,
        Unquantised,
        Quantize,
        Interval,
        Steps,
        RangeMin,
        RangeMax
    };
    // These are factories and not converters, so each row works on a fresh object and no setting
    // leaks from one row into the next.
    const Make range0to10in4 = [] { return linear(0, 10, 4); };
    const Make speed = [] { return std::make_unique<zk::SpeedValueConverter>(); };
    // Maps 0..1 to powers of two from 1/8 to 8 in six steps. Normalizing does not round: 3 gives
    // about 0.764, which lies between two steps.
    const Make bpm3 = [] { return std::make_unique<zk::BpmMultiplierConverter>(3, false); };
    // The flag turns the bottom step into zero. For 0.05, floor(0.05 * 6 + 0.5) is 0 and the
    // result is 0; for 0.2 it is 1, and the result is 2 to the power -2, or 0.25.
    const Make bpm3zero = [] { return std::make_unique<zk::BpmMultiplierConverter>(3, true); };
    // The position is squared and scaled by the gain of the upper end. Position 0 would need the
    // logarithm of zero, so it answers with the lower end of the range, -192, instead.
    const Make decibel6 = [] { return std::make_unique<zk::DecibelConverter>(6.0); };
    const double inf = std::numeric_limits<double>::infinity();
    // For four steps, 0.3 is rounded by floor(0.3 / 0.25 + 0.5) = floor(1.7) = 1, so it becomes
    // 0.25 and then 2.5 on the range 0 to 10. The same sum for 0.125 gives exactly 1, which is why
    // halves go up.
    const struct
    {
        const char* name;
        Make make;
        Op op;
        double input;
        // Text that is pasted into the script, so it has to be a Python expression that float()
        // accepts.
        const char* python;
    } rows[] = {
        { "range denormalize 0.3 (step 0.25)", range0to10in4, Denormalize, 0.3, "0 + math.floor(0.3 / 0.25 + 0.5) * 0.25 * 10" },
        { "range without quantisation 0.3", range0to10in4, Unquantised, 0.3, "0 + 0.3 * (10 - 0)" },
        { "range normalize 15, not clamped", range0to10in4, Normalize, 15, "(15 - 0) / (10 - 0)" },
        { "range quantize 0.125 (halves up)", range0to10in4, Quantize, 0.125, "0.25" },
        { "range quantize 0.374", range0to10in4, Quantize, 0.374, "0.25" },
        { "range interval from steps", range0to10in4, Interval, 0, "1 / 4" },
        { "range interval set", [] { return linear(0, 10, 4, 0.05); }, Interval, 0, "0.05" },
        { "range interval, none", [] { return linear(0, 10); }, Interval, 0, "0.0" },
        { "range offset", [] { return linear(-2, 6); }, Denormalize, 0.3, "-2 + 0.3 * (6 - -2)" },
        { "range offset normalize", [] { return linear(-2, 6); }, Normalize, 0, "(0 - -2) / (6 - -2)" },
        { "range of no width normalize", [] { return linear(3, 3); }, Normalize, 7, "1.0" },
        { "range of no width denormalize", [] { return linear(3, 3, 4); }, Denormalize, 0.2, "3.0" },
        { "speed normalize 1", speed, Normalize, 1, "0.25 * 1 ** 0.6020599913279556" },
        { "speed normalize 2.5", speed, Normalize, 2.5, "0.25 * 2.5 ** 0.6020599913279556" },
        { "speed normalize 7.5", speed, Normalize, 7.5, "0.25 * 7.5 ** 0.6020599913279556" },
        { "speed normalize 20 (clamped)", speed, Normalize, 20, "0.25 * 10 ** 0.6020599913279556" },
        { "speed normalize -1", speed, Normalize, -1, "0.0" },
        { "speed denormalize 0.25", speed, Denormalize, 0.25, "(4 * 0.25) ** 1.6609640474437" },
        { "speed denormalize 0.6", speed, Denormalize, 0.6, "(4 * 0.6) ** 1.6609640474437" },
        { "speed denormalize 1", speed, Denormalize, 1, "4.0 ** 1.6609640474437" },
        { "speed denormalize 1.5 (clamped)", speed, Unquantised, 1.5, "4.0 ** 1.6609640474437" },
        { "speed range", speed, RangeMax, 0, "10.0" },
        { "bpm normalize 1", bpm3, Normalize, 1, "math.log2(1) / 6 + 0.5" },
        { "bpm normalize 8", bpm3, Normalize, 8, "math.log2(8) / 6 + 0.5" },
        { "bpm normalize 1/8", bpm3, Normalize, 0.125, "math.log2(0.125) / 6 + 0.5" },
        { "bpm normalize 3", bpm3, Normalize, 3, "math.log2(3) / 6 + 0.5" },
        { "bpm denormalize 0.5", bpm3, Denormalize, 0.5, "2.0 ** (3 * (2 * (math.floor(0.5 * 6 + 0.5) / 6) - 1))" },
        { "bpm denormalize 0.95 (step 1.0)", bpm3, Denormalize, 0.95, "2.0 ** (3 * (2 * (math.floor(0.95 / (1 / 6) + 0.5) * (1 / 6)) - 1))" },
        { "bpm denormalize 0.9 (step 5/6)", bpm3, Denormalize, 0.9, "2.0 ** (3 * (2 * (math.floor(0.9 / (1 / 6) + 0.5) * (1 / 6)) - 1))" },
        { "bpm without quantisation 0.9", bpm3, Unquantised, 0.9, "2.0 ** ((0.9 - 0.5) * 2 * 3)" },
        { "bpm steps", bpm3, Steps, 0, "6.0" },
        { "bpm range min", bpm3, RangeMin, 0, "2.0 ** -3" },
        { "bpm range max", bpm3, RangeMax, 0, "2.0 ** 3" },
        { "bpm zero normalize 0.2", bpm3zero, Normalize, 0.2, "0.0" },
        { "bpm zero normalize 0.25", bpm3zero, Normalize, 0.25, "math.log2(0.25) / 6 + 0.5" },
        { "bpm zero denormalize 0.05", bpm3zero, Denormalize, 0.05, "0.0" },
        { "bpm zero denormalize 0.2", bpm3zero, Denormalize, 0.2, "2.0 ** (3 * (2 * (math.floor(0.2 / (1 / 6) + 0.5) * (1 / 6)) - 1))" },
        { "bpm zero range min", bpm3zero, RangeMin, 0, "0.0" },
        { "decibel normalize 6", decibel6, Normalize, 6, "min(1.0, math.sqrt(10 ** (6 / 20) / 10 ** (6 / 20)))" },
        { "decibel normalize 12 (capped)", decibel6, Normalize, 12, "1.0" },
        { "decibel normalize -6", decibel6, Normalize, -6, "math.sqrt(10 ** (-6 / 20) / 10 ** (6 / 20))" },
        { "decibel normalize -inf", decibel6, Normalize, -inf, "0.0" },
        { "decibel denormalize 0", decibel6, Denormalize, 0, "-192.0" },
        { "decibel denormalize 0.5", decibel6, Denormalize, 0.5, "20 * math.log10(0.5 * 0.5 * 10 ** (6 / 20))" },
        { "decibel denormalize 1", decibel6, Denormalize, 1, "20 * math.log10(1 * 1 * 10 ** (6 / 20))" },
        { "decibel denormalize 2 (clamped)", decibel6, Unquantised, 2, "20 * math.log10(1 * 1 * 10 ** (6 / 20))" },
        { "decibel range", decibel6, RangeMin, 0, "-192.0" },
    };
    // One script for the whole table means Python is started once. repr prints enough digits for
    // the same double to be read back, and float() gives whole numbers that form too.
    std::string script = "import math\n";
    for (const auto& r : rows)
        script += std::string("print(repr(float(") + r.python + ")))\n";
    std::istringstream expected(zktest::runPython(script));
    for (const auto& r : rows)
    {
        std::string line;
        // If Python stops early the lines run out, and the test ends here with the row's name and
        // compares nothing against a missing figure.
        ASSERT_TRUE(std::getline(expected, line)) << r.name;
        // The size of this figure also sets the tolerance below: it is absolute up to 1 and grows
        // in proportion beyond that.
        const double want = std::strtod(line.c_str(), nullptr);
        auto converter = r.make();
        double got = 0.0;
        switch (r.op)
        {
        case Normalize: got = converter->normalize(r.input); break;
        case Denormalize: got = converter->denormalize(r.input); break;
        case Unquantised: got = converter->denormalizeWithoutQuantisation(r.input); break;
        case Quantize: got = converter->quantizeNormalized(r.input); break;
        case Interval: got = converter->getInterval(); break;
        // The unsigned count becomes a double here so that it can share the comparison with the
        // other operations.
        case Steps: got = converter->getNumSteps(); break;
        case RangeMin: got = converter->getMinMaxRange().min; break;
        case RangeMax: got = converter->getMinMaxRange().max; break;
        }
        // A few units in the last place: enough for a different libm path, far too little for
        // another exponent or formula.
        EXPECT_NEAR(got, want, 4 * DBL_EPSILON * std::max(1.0, std::fabs(want))) << r.name << " (Python " << line << ")";
    }

    // The figures the converters are known by.
    EXPECT_EQ(linear(0, 10, 4)->denormalize(0.3), 2.5);
    // The sum floor(0.95 * 6 + 0.5) gives 6, the top step, so the exponent is 3 and the result is
    // exactly 8. That allows an exact comparison.
    EXPECT_EQ(zk::BpmMultiplierConverter(3, false).denormalize(0.95), 8.0);
    // By hand: the two gains differ by 12 dB, and the square root of 10 to the power -0.6 is about
    // 0.5012.
    EXPECT_NEAR(zk::DecibelConverter(6).normalize(-6), 0.501, 0.0005);
    // One raised to any power is one, so this figure is exact whatever the exponent.
    EXPECT_EQ(zk::SpeedValueConverter().normalize(1), 0.25);
}

TEST(ValueConverterTest, RangesAndIntervals)
{
    // Only the linear converter takes a new range; the others answer with their own.
    auto range = linear(0, 1);
    // The call returns the range in force afterwards, which is how a caller learns whether its
    // range was accepted.
    EXPECT_EQ(range->setMinMaxRange(ValueRange<double>(-1, 1)), ValueRange<double>(-1, 1));
    EXPECT_EQ(range->getMinMaxRange(), ValueRange<double>(-1, 1));
    zk::DecibelConverter decibel(0.0);
    // The upper end comes from the constructor argument, here 0, and the range passed in is
    // ignored.
    EXPECT_EQ(decibel.setMinMaxRange(ValueRange<double>(0, 1)), ValueRange<double>(-192, 0));
    zk::SpeedValueConverter speed;
    EXPECT_EQ(speed.setMinMaxRange(ValueRange<double>(0, 1)), ValueRange<double>(0, 10));
    EXPECT_EQ(speed.getNumSteps(), 0u);
    EXPECT_EQ(speed.getInterval(), 0.0);
    // With no steps and no interval there is nothing to round to, so both ways of denormalizing
    // have to agree.
    EXPECT_EQ(speed.denormalizeWithoutQuantisation(0.25), speed.denormalize(0.25));
    // A not-a-number interval counts as set.
    EXPECT_TRUE(std::isnan(linear(0, 1, 4, std::numeric_limits<double>::quiet_NaN())->getInterval()));
    // Owners hold converters through the base.
    std::unique_ptr<zk::ValueConverter> owned = std::make_unique<zk::RangeConverter>(ValueRange<double>(0, 2));
    const ValueRange<double> lvalue(0, 4);
    // Assigning destroys the first converter through the base pointer. The range is a named const
    // object this time, so the constructor has to accept that as well as a temporary.
    owned = std::make_unique<zk::RangeConverter>(lvalue);
    // The second range gives 1/4; the first one, 0 to 2, would have given 0.5.
    EXPECT_EQ(owned->normalize(1), 0.25);
}

TEST(ValueRangeTest, WritesItsElement)
{
    zk::XmlDocument document;
    zk::XmlNode* parent = zk::createNode(document, "Parent");
    // An element that is already there shows where the ranges go: after it and in call order, even
    // for the one written with the flag set to true.
    parent->append_node(zk::createNode(document, "First"));
    // The bounds run downwards and are written as they are, neither swapped nor sorted.
    ValueRange<double>(0.1, -3.0).appendAndWrite(parent, document, false, "bounds");
    ValueRange<double>(1e-5, 1.0 / 3.0).appendAndWrite(parent, document, true, "");
    // A float is widened to double before it is written, so the text shows the digits of 0.1f and
    // not those of 0.1.
    ValueRange<float>(0.1f, 2.0f).appendAndWrite(parent, document, false, "f");
    const std::string xml = zk::XmlUtils::nodeToString(parent);
    EXPECT_EQ(zktest::elementsByPython(xml), "Parent \n"
                                                   "First \n"
                                       "ValueRange name=bounds min=0.10000000000000000555 max=-3\n"
                                       "ValueRange min=1.0000000000000000818e-05 max=0.33333333333333331483\n"
                                       "ValueRange name=f min=0.10000000149011611938 max=2\n")
        << xml;

    // Read back bit for bit.
    auto parsed = zk::XmlUtils::loadXmlFromString(xml, false);
    ValueRange<double> third;
    // An empty name takes the first ValueRange element whether or not it is named, so this finds
    // "bounds" and not the unnamed one.
    ASSERT_TRUE(third.findAndRead(parsed->first_node(), ""));
    EXPECT_EQ(third, ValueRange<double>(0.1, -3.0));
    ASSERT_TRUE(third.findAndRead(parsed->first_node(), "f"));
    // Compared with the widened float, because the double nearest to 0.1 is a different number.
    EXPECT_EQ(third.min, static_cast<double>(0.1f));
    ValueRange<float> single;
    ASSERT_TRUE(single.findAndRead(parsed->first_node(), "f"));
    EXPECT_EQ(single, ValueRange<float>(0.1f, 2.0f));
    // A null parent is left alone.
    ValueRange<double>(0, 1).appendAndWrite(nullptr, document, false, "x");
}

TEST(ValueRangeTest, FindAndRead)
{
    // The result tells whether a matching element exists, not whether its bounds could be read.
    // Each bound is handled separately: a missing, unreadable or overflowing one such as 1e999
    // keeps its old value, while "12abc" yields its leading 12.
    const struct
    {
        const char* name;
        const char* xml;
        const char* lookFor;
        bool found;
        ValueRange<double> after; // from (7, 9)
    } rows[] = {
        { "named after an unnamed one", "<P><ValueRange min=\"1\" max=\"2\"/><ValueRange name=\"a\" min=\"3\" max=\"4\"/></P>",
          "a", true, { 3, 4 } },
        { "empty name takes the first", "<P><ValueRange name=\"b\" min=\"1\" max=\"2\"/><ValueRange min=\"3\" max=\"4\"/></P>",
          "", true, { 1, 2 } },
        { "only min", "<P><ValueRange name=\"a\" min=\"-1\"/></P>", "a", true, { -1, 9 } },
        { "only max", "<P><ValueRange max=\"0.5\"/></P>", "", true, { 7, 0.5 } },
        { "unreadable bounds keep theirs", "<P><ValueRange min=\"abc\" max=\"1e999\"/></P>", "", true, { 7, 9 } },
        { "text after the number", "<P><ValueRange min=\"12abc\" max=\"\"/></P>", "", true, { 12, 9 } },
        { "no such name", "<P><ValueRange name=\"a\" min=\"1\" max=\"2\"/></P>", "A", false, { 7, 9 } },
        { "names compare whole", "<P><ValueRange name=\"ab\" min=\"1\" max=\"2\"/></P>", "a", false, { 7, 9 } },
        { "element names are case-sensitive", "<P><valuerange min=\"1\" max=\"2\"/></P>", "", false, { 7, 9 } },
        { "grandchildren are not looked at", "<P><Q><ValueRange min=\"1\" max=\"2\"/></Q></P>", "", false, { 7, 9 } },
        { "none", "<P/>", "", false, { 7, 9 } },
    };
    for (const auto& r : rows)
    {
        auto document = zk::XmlUtils::loadXmlFromString(r.xml, false);
        ASSERT_TRUE(document) << r.name;
        // Neither 7 nor 9 occurs in the XML above, so a bound that was left alone can be told from
        // one that was read.
        ValueRange<double> range(7, 9);
        // The root is passed as the parent, and the search covers its direct children.
        EXPECT_EQ(range.findAndRead(document->first_node(), r.lookFor), r.found) << r.name;
        EXPECT_EQ(range, r.after) << r.name << ": " << range.min << ".." << range.max;
    }
    ValueRange<double> untouched(7, 9);
    // A null parent counts as nothing found.
    EXPECT_FALSE(untouched.findAndRead(nullptr, ""));
}

} // namespace
