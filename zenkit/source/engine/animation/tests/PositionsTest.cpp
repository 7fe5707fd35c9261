/*
 * Checks how Positions turns values into timed entries, continues them by extrapolation, folds
 * them into a range, and treats capacity and settings when resized or copied. Most tests run
 * tables of inputs with worked-out results. Folding is also compared with foldByLoop, a direct
 * loop that suits only values near the range, and the extrapolation tests then rely on the same
 * folding rules.
 */
#include "animation/ZKTime.h"
#include "animation/behaviour/ZKPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zk::Position;
using zk::Positions;

TEST(PositionsTest, EntriesFromValuesAndTheirExtrapolation)
{
    // The entries are stamped with the time of construction, which can't be known exactly, so two
    // clock readings bracket it.
    const double before = zk::getTickCount();
    const Positions p({ 0.1, 0.3, 0.2 }, 40.0);
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(p.getCapacity(), 3u);
    const double now = p[0].time;
    EXPECT_GE(now, before);
    EXPECT_LE(now, zk::getTickCount());
    const double deltas[] = { 0.0, 0.2, -0.1 };
    for (size_t i = 0; i < 3; ++i)
    {
        // Entries are spaced forwards from the first, at 0, 40 and 80 ms, so the later ones lie
        // ahead of the clock.
        EXPECT_DOUBLE_EQ(p[i].time, now + 40.0 * i) << i;
        // Each delta is the difference from the previous value, with a tolerance because 0.3 - 0.1
        // is not exact in binary. The first entry has neither delta nor duration.
        EXPECT_NEAR(p[i].delta, deltas[i], 1e-12) << i;
        EXPECT_EQ(p[i].duration, i == 0 ? 0.0 : 40.0) << i;
    }
    EXPECT_FALSE(p.hasPredictedPositions());
    EXPECT_EQ(p.last().value, 0.2);

    // Between entries the following step applies in proportion: offset 60 is 20 ms past the entry
    // at 40, so the value is 0.3 - 0.1 / 2 = 0.25.
    const struct
    {
        double offset;
        double value;
    } cases[] = {
        { 20.0, 0.2 },   // halfway up the second step
        { 100.0, 0.15 }, // the last step continued
        { -10.0, 0.1 },  // the first entry has no step
        { 40.0, 0.3 },
        { 80.0, 0.2 },
        { 60.0, 0.25 },
        { 1000.0, 0.9 }, // 0.2 - 2.3 = -2.1 wraps around the range
    };
    for (const auto& c : cases)
    {
        Position out;
        ASSERT_TRUE(p.extrapolate(out, now + c.offset));
        EXPECT_NEAR(out.value, c.value, 1e-9) << c.offset;
        EXPECT_EQ(out.time, now + c.offset);
    }
}

// The literal folding loop, for values it leaves quickly.
double foldByLoop(double v, double min, double max, int mode, uint32_t& flags)
{
    // Modes outside 0..4 count as 0, and mode 2 takes the same shifting branch as 0.
    if (mode < 0 || mode > 4)
        mode = 0;
    // Both bounds belong to the range, so shifting 2.0 into 0..1 stops at 1.0. Shifting needs a
    // range of positive width and a moderate value: at 1e300, subtracting 1 changes nothing and
    // the loop would not end.
    while (v > max || v < min)
    {
        if (v > max)
        {
            // Reflection can overshoot the other side and take another pass: 9 in 2..5 becomes 1,
            // then 3.
            if (mode == 1)
                v = max - (v - max);
            else if (mode == 3 || mode == 4)
            {
                v = max;
                // The bit is added to the caller's flags, and only when a value was actually
                // clamped.
                flags |= 0x200;
            }
            else
                v -= max - min;
        }
        else
        {
            if (mode == 1)
                v = min - v + min;
            else if (mode == 3 || mode == 4)
            {
                v = min;
                flags |= 0x200;
            }
            else
                v += max - min;
        }
    }
    return v;
}

TEST(PositionsTest, FoldingByWrapMode)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Shifting down can end on max and shifting up on min, so 2.0 in 0..1 gives 1.0 but -1.0 gives
    // 0.0. A longer trace is 12 in 2..5: 9, 6, 3. NaN and reversed ranges are expected to give
    // min.
    const struct
    {
        double value, min, max;
        int32_t mode;
        double expected;
        bool clamped;
    } cases[] = {
        { 1.25, 0, 1, 1, 0.75, false }, { 1.25, 0, 1, 3, 1.0, true },    { 1.25, 0, 1, 4, 1.0, true },
        { 1.25, 0, 1, 0, 0.25, false }, { 1.25, 0, 1, 2, 0.25, false },  { 1.25, 0, 1, 9, 0.25, false },
        { 1.25, 0, 1, -3, 0.25, false }, { -0.25, 0, 1, 0, 0.75, false }, { -0.25, 0, 1, 1, 0.25, false },
        { -0.25, 0, 1, 3, 0.0, true },  { 1.0, 0, 1, 0, 1.0, false },    { 2.0, 0, 1, 0, 1.0, false },
        { -1.0, 0, 1, 0, 0.0, false },  { 2.0, 0, 1, 1, 0.0, false },    { 11, 2, 5, 0, 5, false },
        { 12, 2, 5, 0, 3, false },      { -1, 2, 5, 0, 2, false },       { 0, 2, 5, 0, 3, false },
        { 6, 2, 5, 1, 4, false },       { 9, 2, 5, 1, 3, false },        { 0.5, 0, 1, 3, 0.5, false },
        // Far away values and empty ranges end at once.
        { 1e300, 0, 1, 0, 1.0, false }, { -1e300, 0, 1, 0, 0.0, false }, { 1e300, 0, 1, 1, 0.0, false },
        { 1e300, 0, 0, 0, 0.0, false }, { 1e300, 0, 0, 1, 0.0, false },  { 1e300, 0, 0, 3, 0.0, true },
        { 0.0, 0, 0, 3, 0.0, false },   { 3.0, 2, 1, 0, 2.0, false },    { 0.5, 0, inf, 0, 0.0, false },
        { nan, 0, 1, 0, 0.0, false },   { inf, 0, 1, 1, 0.0, false },    { -inf, 0, 1, 4, 0.0, true },
    };
    for (const auto& c : cases)
    {
        // Starting with a bit already set shows that fold keeps existing flags and adds 0x200 only
        // for a clamp.
        uint32_t flags = 0x1;
        const double got = Positions::fold(c.value, c.min, c.max, c.mode, flags);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.value << " in " << c.min << ".." << c.max << " mode " << c.mode;
        EXPECT_EQ(flags, c.clamped ? 0x201u : 0x1u) << c.value << " mode " << c.mode;
    }

    // The arithmetic folding agrees with the folding loop wherever the loop ends quickly.
    const double ranges[][2] = { { 0, 1 }, { 2, 5 }, { -1, 0.5 }, { 0.25, 0.375 } };
    // Modes -1, 5 and 6 cover the fallback to 0. The narrowest range is 0.125 wide, so the loop
    // needs about 160 passes from -20, and their rounding is why the results are compared with a
    // tolerance.
    for (const auto& range : ranges)
        for (int mode = -1; mode <= 6; ++mode)
            for (double v = -20.0; v <= 20.0; v += 0.37)
            {
                uint32_t flagsLoop = 0, flagsFold = 0;
                const double expected = foldByLoop(v, range[0], range[1], mode, flagsLoop);
                const double got = Positions::fold(v, range[0], range[1], mode, flagsFold);
                ASSERT_NEAR(got, expected, 1e-9) << v << " in " << range[0] << ".." << range[1] << " mode " << mode;
                ASSERT_EQ(flagsFold, flagsLoop) << v << " mode " << mode;
                // The bounds themselves are checked without tolerance: a result even slightly
                // outside the range fails.
                ASSERT_GE(got, range[0]);
                ASSERT_LE(got, range[1]);
            }
}

TEST(PositionsTest, ExtrapolateFoldsIntoTheRangeThenIntoZeroToOne)
{
    // The range is applied before 0..1. With 50 and a delta of 2 the value is 51, inside 0..100,
    // and then wraps to 1.0. In -1..1, -0.5 + 0.25 = -0.25 stays and then becomes 0.75.
    const struct
    {
        const char* name;
        double value, delta;
        uint32_t flags;
        double min, max;
        int32_t mode;
        double expected;
        uint32_t expectedFlags;
    } cases[] = {
        // One step of 40 ms, extrapolated 20 ms on: value + delta / 2.
        { "bounce", 1.0, 0.5, 0, 0, 1, 1, 0.75, 0 },
        { "clamp", 1.0, 0.5, 0, 0, 1, 3, 1.0, 0x200 },
        { "wrap", 1.0, 0.5, 0, 0, 1, 0, 0.25, 0 },
        { "0x2000 holds", 0.4, 0.5, 0x2000, 0, 1, 0, 0.4, 0x2000 },
        { "0x1 holds", 0.4, 0.5, 0x1, 0, 1, 0, 0.4, 0x1 },
        { "0x8000 holds and clamps", 1.5, 0.5, 0x8000, 0, 1, 3, 1.0, 0x8200 },
        { "other flags move", 0.4, 0.2, 0x10, 0, 1, 0, 0.5, 0x10 },
        { "wide range, then into 0..1", 50.0, 2.0, 0, 0, 100, 0, 1.0, 0 },
        { "wide range, fraction kept", 50.0, 1.0, 0x4, 0, 100, 0, 0.5, 0x4 },
        { "negative range", -0.5, 0.5, 0, -1, 1, 0, 0.75, 0 },
        { "empty range", 0.7, 0.5, 0, 0, 0, 1, 0.0, 0 },
        { "far away", 0.0, 1e300, 0, 0, 1, 0, 1.0, 0 },
    };
    for (const auto& c : cases)
    {
        Positions p(size_t(2));
        // An object built from a capacity starts with one entry, so the size must be raised before
        // the second is filled.
        p.setSize(2);
        p[0] = Position{ 1000.0, c.value - c.delta, 0.0, 0.0, 0 };
        // The tested flags sit on the last entry, the one being continued, and the result is
        // expected to carry them along with any clamp bit.
        p[1] = Position{ 1040.0, c.value, c.delta, 40.0, c.flags };
        p.setRange(c.min, c.max);
        p.setWrapMode(c.mode);
        Position out;
        ASSERT_TRUE(p.extrapolate(out, 1060.0)) << c.name;
        EXPECT_NEAR(out.value, c.expected, 1e-12) << c.name;
        EXPECT_EQ(out.flags, c.expectedFlags) << c.name;
    }
    Position out;
    Positions empty(std::vector<double>{}, 40.0);
    EXPECT_EQ(empty.size(), 0u);
    // With no entries the call reports failure but still stores the requested time.
    EXPECT_FALSE(empty.extrapolate(out, 123.0));
    EXPECT_EQ(out.time, 123.0);
}

TEST(PositionsTest, StorageCopiesAndPredictions)
{
    Positions p(size_t(8));
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(p.getCapacity(), 8u);
    p.setFirstPredictedIndex(3);
    EXPECT_TRUE(p.hasPredictedPositions());
    // Without the second argument set, a smaller request keeps the storage and returns false, yet
    // still empties the entries and drops the prediction index. With it set, resize(2, true) below
    // does shrink.
    EXPECT_FALSE(p.resize(4, false));
    EXPECT_EQ(p.getCapacity(), 8u);
    EXPECT_EQ(p.size(), 0u);
    EXPECT_FALSE(p.hasPredictedPositions());
    EXPECT_TRUE(p.resize(16, false));
    EXPECT_EQ(p.getCapacity(), 16u);
    EXPECT_TRUE(p.resize(2, true));
    EXPECT_EQ(p.getCapacity(), 2u);
    // The size is limited to the capacity, so asking for 5 gives 2.
    p.setSize(5);
    EXPECT_EQ(p.size(), 2u);

    Positions source({ 0.1, 0.2, 0.3, 0.4 }, 10.0);
    // Entries from index 2 on are predictions, so the last unpredicted one is index 1, with value
    // 0.2.
    source.setFirstPredictedIndex(2);
    source.setRange(-1, 2);
    source.setWrapMode(Positions::Bounce);
    source.userTag = 7;
    source.userFactor = 0.5;
    source[3].flags = 0x4000;
    EXPECT_EQ(source.lastUnpredicted().value, 0.2);
    EXPECT_EQ(source.last().value, 0.4);

    Positions copy(size_t(16));
    copy = source;
    EXPECT_EQ(copy.getCapacity(), 16u); // kept: only grows
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy.getFirstPredictedIndex(), 2);
    EXPECT_EQ(copy.getMin(), -1.0);
    EXPECT_EQ(copy.getMax(), 2.0);
    EXPECT_EQ(copy.getWrapMode(), Positions::Bounce);
    EXPECT_EQ(copy.userTag, 7);
    EXPECT_EQ(copy.userFactor, 0.5);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(copy[i].value, source[i].value);
        EXPECT_EQ(copy[i].time, source[i].time);
    }
    Positions small;
    // A target that is too small grows to the source's four entries.
    small = source;
    EXPECT_EQ(small.getCapacity(), 4u);
    const Positions constructed(source);
    EXPECT_EQ(constructed.size(), 4u);
    EXPECT_EQ(constructed[3].flags, 0x4000u);

    copy.clearFlags();
    EXPECT_EQ(copy[3].flags, 0u);
    // An index of -1 means no predictions, so the last entry counts as unpredicted again.
    copy.setFirstPredictedIndex(-1);
    EXPECT_EQ(copy.lastUnpredicted().value, 0.4);

    const double before = zk::getTickCount();
    const Positions phase = Positions::fromPhase(0.25);
    EXPECT_EQ(phase.size(), 1u);
    EXPECT_EQ(phase.first().value, 0.25);
    EXPECT_GE(phase.first().time, before);
    // A default object already holds one entry of value 0, so first() is valid on it.
    EXPECT_EQ(Positions().size(), 1u);
    EXPECT_EQ(Positions().first().value, 0.0);
}

} // namespace
