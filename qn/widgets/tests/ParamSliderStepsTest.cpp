// Fractions and steps of the parameter sliders that need no slider.
#include "qn/widgets/QNParamSliderSteps.h"

#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The table maps a double to a numerator and denominator pair, so lookups use the exact bit value
// of the key. 0.5 and 0.75 are exact in binary.
TEST(ParamSliderStepsTest, FractionTableAndTexts)
{
    const auto& table = qn::getFractionTable();
    EXPECT_EQ(table.size(), 5021u);
    EXPECT_EQ(table.at(0.5), std::make_pair(int64_t{ 1 }, int64_t{ 2 }));
    EXPECT_EQ(table.at(0.75), std::make_pair(int64_t{ 3 }, int64_t{ 4 }));

    const struct
    {
        double value;
        const char* text; // empty: numeric text
    } texts[] = { { 0.25, "1/4" }, { -0.25, "-1/4" }, { 1.5, "" }, { 1.0 / 128.0, "1/128" },
                  // The lookup is exact: 3/10 is the double nearest 0.3, a sum that prints as 0.3 is not.
                  { 0.3, "3/10" }, { 0.1 + 0.2, "" } };
    for (const auto& t : texts)
    {
        // The result may hold no text. The check below turns that into an empty string, so a row
        // with "" accepts no text for values such as 1.5.
        const auto text = qn::getFractionText(t.value);
        EXPECT_EQ(text ? text->toStdString() : std::string(), t.text) << t.value;
    }
}

TEST(ParamSliderStepsTest, Steps)
{
    // The function returns a signed difference, not the landing value: from 0.5 down to 1/3 it is
    // 1/3 - 1/2, about -0.167, and from 0.999 up to 2 it is 1.001.
    const struct
    {
        const char* name;
        double from;
        bool increase;
        double lands; // from + step
    } fractions[] = {
        { "1/2 up to 1/1", 0.5, true, 1.0 },
        { "1/2 down to 1/3", 0.5, false, 1.0 / 3.0 },
        { "just below 1 up to 2", 0.999, true, 2.0 },
        { "exactly 1 up to 2", 1.0, true, 2.0 },
        { "-1/2 up to -1/3", -0.5, true, -1.0 / 3.0 },
        { "-1/2 down to -1/1", -0.5, false, -1.0 },
        { "-1 down to -2", -1.0, false, -2.0 },
        { "0 up", 0.0, true, 1.0 / 128.0 },
        { "0 down", 0.0, false, -1.0 / 128.0 },
    };
    for (const auto& f : fractions)
    {
        const double step = qn::getFractionStep(f.from, f.increase);
        // Zero is among the starting points and has no reciprocal, so a step computed by a plain
        // division there would not be finite.
        EXPECT_TRUE(std::isfinite(step)) << f.name;
        EXPECT_NEAR(f.from + step, f.lands, 1e-12) << f.name;
        EXPECT_EQ(step > 0.0, f.increase) << f.name;
    }

    // 2.345 at 1 decimal keeps two digits as 2.34, while 0.001 at 2 decimals is raised to 0.01
    // instead of vanishing. The sign is kept in both directions.
    const struct
    {
        double step;
        int decimals;
        double rounded;
    } roundings[] = {
        { 2.345, 1, 2.34 }, { -2.345, 1, -2.34 }, { 0.001, 2, 0.01 }, { -0.001, 2, -0.01 },
        { 2.0, 0, 2.0 },    { 20.0, 1, 20.0 },    { 5.0, 3, 5.0 },
    };
    for (const auto& r : roundings)
        EXPECT_NEAR(qn::roundStepToDecimals(r.step, r.decimals), r.rounded, 1e-12) << r.step << " at " << r.decimals;
}

} // namespace

namespace {

TEST(ParamSliderStepsTest, SliderIncrements)
{
    // With no view settings the steps are 1% and 10% of the range's width: 200 gives 2 and 20. For
    // the narrow range 0..0.1 they would be 0.001 and 0.01, and two decimals lift the small one to
    // 0.01.
    auto range = std::make_shared<zk::ParamRange>("Level", 50.0, zk::ValueRange<double>(0.0, 200.0));
    auto small = std::make_shared<zk::ParamRange>("Fine", 0.05, zk::ValueRange<double>(0.0, 0.1));
    auto plain = std::make_shared<zk::Param<bool>>("Loop", false);
    using Sheet = std::vector<std::pair<std::string, zk::StyleValue>>;
    // Expected steps are in display units. With the multiplier 1.1725 the steps 2 and 20 become
    // 2.345 and 23.45, and one decimal makes the first 2.34. At 25 frames a second a small step is
    // one frame, 1000 / 25 = 40 ms, and a large one a second.
    const struct
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        Sheet view;
        double display;
        double smallUp, largeUp, smallDown;
    } cases[] = {
        { "range 0..200", range, {}, 0.0, 2.0, 20.0, -2.0 },
        { "value increment", range, { { "valueincrement", 5.0 } }, 0.0, 5.0, 5.0, -5.0 },
        { "one decimal", range, { { "valuemultiplier", 1.1725 }, { "numdecimals", 1LL } }, 0.0, 2.34, 23.45, -2.34 },
        { "0..0.1 at 2 decimals", small, { { "numdecimals", 2LL } }, 0.0, 0.01, 0.01, -0.01 },
        { "frame rate 25", range, { { "framerate", zk::FrameRate(25, 1) } }, 0.0, 40.0, 1000.0, -40.0 },
        { "milliseconds", range, { { "framerate", zk::FrameRate::forMilliseconds() } }, 0.0, 10.0, 1000.0, -10.0 },
        { "frames without a rate", range, { { "displayunits", 5LL } }, 0.0, 40.0, 1000.0, -40.0 },
        { "not a range", plain, {}, 0.0, 1.0, 10.0, -1.0 },
        { "fractions at 1/2", range, { { "displayunits", 9LL } }, 0.5, 0.5, 0.5, 1.0 / 3.0 - 0.5 },
        { "fractions above 1", range, { { "displayunits", 9LL } }, 1.5, 1.0, 10.0, -1.0 },
        { "fractions below -1", range, { { "displayunits", 9LL } }, -1.5, 1.0, 10.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh sheet for each case, so that a key set by one row cannot change the next.
        zk::StyleSheet view;
        for (const auto& [key, value] : c.view)
            view[key] = value;
        // The two flags are direction and size: true, false is a small step up, true, true a large
        // step up, and false, false a small step down.
        EXPECT_NEAR(qn::getSliderIncrement(view, c.param.get(), c.display, true, false), c.smallUp, 1e-12);
        EXPECT_NEAR(qn::getSliderIncrement(view, c.param.get(), c.display, true, true), c.largeUp, 1e-12);
        EXPECT_NEAR(qn::getSliderIncrement(view, c.param.get(), c.display, false, false), c.smallDown, 1e-12);
    }
}

} // namespace
