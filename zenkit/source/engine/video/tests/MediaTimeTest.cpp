/*
 * Checks the exact arithmetic of times held as an integer value over an integer timescale, and the
 * clocks that report them. The first test adds frame durations over long runs, the second walks
 * tables of comparisons and calculations, and the third steps a hand-driven clock before reading
 * the system one. Equality and the mark for a rounded value are checked separately, so a result
 * reached by rounding cannot pass as an exact one.
 */
#include "video/formats/avfoundation/media/ZKMediaClock.h"
#include "video/formats/avfoundation/media/ZKMediaTime.h"

#include <gtest/gtest.h>

#include <cmath>

using zk::avl::Time;

TEST(MediaTime, FrameTimesAddUpWithoutDrift)
{
    // Frame durations of common rates, summed one frame at a time for an hour's worth of frames,
    // equal the product exactly.
    const struct
    {
        const char* name;
        int64_t num, den;
    } rates[] = { { "29.97", 30000, 1001 }, { "23.976", 24000, 1001 }, { "59.94", 60000, 1001 }, { "25", 25, 1 } };
    for (const auto& r : rates)
    {
        // One frame lasts den/num seconds, so the rate's numerator becomes the timescale:
        // 1001/30000 for 29.97.
        const Time step = Time::make(r.den, int32_t(r.num));
        // Integer division drops the fraction and the added 1 takes the rate up: 30000 / 1001 is
        // 29, so 30 * 3600 = 108000 frames, a little over an hour. The whole rate 25 becomes 26 *
        // 3600 = 93600.
        const int64_t frames = 3600 * (r.num / r.den + 1);
        Time sum = Time::zero();
        for (int64_t i = 0; i < frames; ++i)
        {
            sum = sum + step;
        }
        EXPECT_EQ(sum, Time::make(frames * r.den, int32_t(r.num))) << r.name;
        EXPECT_FALSE(sum.hasBeenRounded()) << r.name;
        EXPECT_EQ(sum.timescale(), r.num) << r.name;
    }
}

TEST(MediaTime, CompareArithmeticAndScale)
{
    const Time inf = Time::positiveInfinity(), ninf = Time::negativeInfinity();
    // The huge pair differs by one unit near INT64_MAX, a difference lost if the values were
    // compared as doubles.
    const struct
    {
        const char* name;
        Time a, b;
        int order;
    } orders[] = {
        { "equal across scales", Time::make(1001, 30000), Time::make(2002, 60000), 0 },
        { "1/3 vs 333/1000", Time::make(1, 3), Time::make(333, 1000), 1 },
        { "huge values exact", Time::make(INT64_MAX - 1, 1000000000), Time::make(INT64_MAX, 1000000000), -1 },
        { "-inf below numbers", ninf, Time::make(INT64_MIN, 1), -1 },
        { "+inf above numbers", inf, Time::make(INT64_MAX, 1), 1 },
        { "invalid lowest", Time::invalid(), ninf, -1 },
        { "negative", Time::make(-1, 2), Time::make(-1, 3), -1 },
    };
    // Swapping the operands must flip the sign, so compare has to return exactly -1, 0 or 1.
    for (const auto& c : orders)
    {
        EXPECT_EQ(Time::compare(c.a, c.b), c.order) << c.name;
        EXPECT_EQ(Time::compare(c.b, c.a), -c.order) << c.name;
    }

    // Halves round away from zero: 10/3 times 1/4 is 2.5 thirds and gives 3/3. In the sum without
    // a common 32-bit timescale, 1/30000 is about 33333.57 units of 1/1000000007, which
    // contributes 33333 before the 1 is added.
    const struct
    {
        const char* name;
        Time got, want;
        bool rounded;
    } sums[] = {
        { "lcm timescale", Time::make(1, 3) + Time::make(1, 4), Time::make(7, 12), false },
        { "difference", Time::make(1001, 30000) - Time::make(1, 25), Time::make(1001 - 1200, 30000), false },
        { "no 32-bit lcm: rounded to the finer", Time::make(1, 30000) + Time::make(1, 1000000007),
          Time::make(33333 + 1, 1000000007), true },
        { "inf + number", inf + Time::make(5, 1), inf, false },
        { "inf - inf is invalid", inf - inf, Time::invalid(), false },
        { "overflow saturates", Time::make(INT64_MAX, 1) + Time::make(1, 1), inf, false },
        { "convert exact", Time::make(3, 25).convertScale(600), Time::make(72, 600), false },
        { "convert rounds half away", Time::make(1, 3).convertScale(2), Time::make(1, 2), true },
        { "convert negative half away", Time::make(-1, 4).convertScale(2), Time::make(-1, 2), true },
        { "multiply", Time::make(1001, 30000) * 60, Time::make(60060, 30000), false },
        { "ratio rounds", Time::make(10, 3).multiplyByRatio(1, 4), Time::make(3, 3), true },
        { "seconds 0.5 at 600", Time::fromSeconds(0.5, 600), Time::make(300, 600), false },
    };
    for (const auto& c : sums)
    {
        EXPECT_EQ(c.got, c.want) << c.name << ": " << c.got.toString();
        EXPECT_EQ(c.got.hasBeenRounded(), c.rounded) << c.name;
    }
    EXPECT_FALSE(Time::make(1, 0).isValid());
    EXPECT_TRUE(std::isnan(Time::invalid().seconds()));
    // The value is -1.5 seconds, so the two directed modes must part: -2 downwards, -1 towards
    // zero.
    EXPECT_EQ(Time::make(-3, 2).convertScale(1, Time::Rounding::TowardNegativeInfinity), Time::make(-2, 1));
    EXPECT_EQ(Time::make(-3, 2).convertScale(1, Time::Rounding::TowardZero), Time::make(-1, 1));
}

TEST(MediaTime, ManualClockIsExactAndShared)
{
    // Starts at 5 ms in nanoseconds; 181 ms more makes 186 ms, which the three readings below must
    // agree on.
    auto clock = std::make_shared<zk::avl::ManualClock>(5000000);
    clock->advanceMilliseconds(181);
    EXPECT_EQ(clock->nanoseconds(), 186000000);
    EXPECT_EQ(clock->hostTime(), Time::make(186, 1000));
    EXPECT_DOUBLE_EQ(clock->milliseconds(), 186.0);
    const auto sys = zk::avl::Clock::monotonic();
    const int64_t a = sys->nanoseconds(), b = sys->nanoseconds();
    // Two quick readings may be equal, so only going backwards counts as a failure.
    EXPECT_LE(a, b);
}
