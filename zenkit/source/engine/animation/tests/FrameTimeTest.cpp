/*
 * Pins how clock milliseconds, frame counts and hour, minute, second and frame labels convert into
 * each other, with most weight on the drop-frame rates, where labels are skipped but no frame is
 * lost. Table rows build a time from fields or from milliseconds, and two small formatters turn
 * the stored fields into text, so one string comparison covers sign, carrying and saturation.
 * Loops then run through long stretches of frames and require that label and count give each other
 * back. The last tests step by one frame in both directions and check text output, comparison and
 * arithmetic. The three rates at the top are shared by all tests and are never changed.
 */
#include "animation/time/ZKFrameTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using zk::FrameRate;
using zk::FrameTime;

// At 30000/1001 a frame lasts 1001/30 ms, about 33.37 ms. Expected milliseconds below are
// therefore written as n * 1001 / 30.0 instead of as rounded decimals.
const FrameRate df(30000, 1001);
const FrameRate df60(60000, 1001);
// A frame lasts exactly 40 ms here, so expected values can be worked out by hand: 50 frames are
// 2000 ms.
const FrameRate pal(25, 1);

// "hh:mm:ss:ff", "-" first when negative, fields as stored.
std::string fields(const FrameTime& t)
{
    char text[64];
    // The width in %02d is a minimum, so frame labels of three or more digits, such as 999 at 1000
    // fps, print in full. A sign, four 32-bit integers and three colons fit in 64 characters.
    std::snprintf(text, sizeof text, "%s%02d:%02d:%02d:%02d", t.isNegative() ? "-" : "", t.getHours(), t.getMinutes(),
                  t.getSeconds(), t.getFrames());
    return text;
}

// Drop-frame counts follow from three sums. A minute that drops two labels has 1798 frames, ten
// minutes have 1800 + 9 * 1798 = 17982, and an hour has 6 * 17982 = 107892. Second 0 of a dropped
// minute holds 28 frames, so 00:01:01:00 is frame 1800 + 28 = 1828.
TEST(FrameTimeTest, FieldsNormaliseAndCountFrames)
{
    const struct
    {
        const char* name;
        // Surplus frames carry as labels, not as elapsed frames. The field 30 * 60 * 61 = 109800
        // is read as 61 minutes of 30 labels a second and lands on 01:01:00:02, whose count is
        // 107892 + 1800 = 109692.
        FrameTime time;
        const char* expected;
        // The count is a magnitude: the row that saturates negative expects the same positive
        // number as its positive twin. At half a frame per second a labelled second still counts
        // as one frame, so three seconds give 3.
        int64_t frameCount;
    } cases[] = {
        { "drop-frame minute 1 starts at label 2", FrameTime(0, 1, 0, 2, df), "00:01:00:02", 1800 },
        { "drop-frame ten minutes", FrameTime(0, 10, 0, 0, df), "00:10:00:00", 17982 },
        { "drop-frame hour", FrameTime(1, 0, 0, 0, df), "01:00:00:00", 107892 },
        { "dropped label stores 2", FrameTime(0, 1, 0, 0, df), "00:01:00:02", 1800 },
        { "dropped label 1 stores 2", FrameTime(0, 1, 0, 1, df), "00:01:00:02", 1800 },
        { "minute 10 keeps label 0", FrameTime(0, 20, 0, 0, df), "00:20:00:00", 2 * 17982 },
        { "second 1 of a dropped minute", FrameTime(0, 1, 1, 0, df), "00:01:01:00", 1828 },
        { "last frame of minute 9", FrameTime(0, 9, 59, 29, df), "00:09:59:29", 17981 },
        { "drop-frame carries a label", FrameTime(0, 0, 59, 30, df), "00:01:00:02", 1800 },
        { "drop-frame carries minutes", FrameTime(0, 0, 0, 30 * 60 * 61, df), "01:01:00:02", 107892 + 1800 },
        { "carried frames", FrameTime(0, 0, 0, 50, pal), "00:00:02:00", 50 },
        { "carried seconds and minutes", FrameTime(0, 59, 61, 0, pal), "01:00:01:00", 25 * 3601 },
        { "hours of 100 or more saturate", FrameTime(100, 0, 0, 0, pal), "99:59:59:24", 25 * 359999 + 24 },
        { "huge frames saturate", FrameTime(0, 0, 0, INT32_MAX, pal), "99:59:59:24", 25 * 359999 + 24 },
        { "negative saturates negative", FrameTime(100, 0, 0, 0, pal, true), "-99:59:59:24", 25 * 359999 + 24 },
        { "120 fps", FrameTime(0, 0, 1, 7, FrameRate(120, 1)), "00:00:01:07", 127 },
        { "1000 fps keeps its labels", FrameTime(0, 0, 1, 999, FrameRate(1000, 1)), "00:00:01:999", 1999 },
        { "half a frame per second", FrameTime(0, 0, 3, 0, FrameRate(1, 2)), "00:00:03:00", 3 },
        { "fields below 0 count as 0", FrameTime(0, -3, 5, -1, pal), "00:00:05:00", 125 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(fields(c.time), c.expected) << c.name;
        EXPECT_EQ(c.time.getFrameCount(), c.frameCount) << c.name;
        // The sign has to be put back by hand because the count carries none, while asMilliseconds
        // is signed.
        const double ms = c.time.getFrameDuration() * static_cast<double>(c.frameCount);
        EXPECT_DOUBLE_EQ(c.time.asMilliseconds(), c.time.isNegative() ? -ms : ms) << c.name;
    }
    // A literal anchor that does not go through getFrameDuration: 1800 frames * 1001 / 30 = 60060
    // ms.
    EXPECT_DOUBLE_EQ(FrameTime(0, 1, 0, 2, df).asMilliseconds(), 60060.0);
}

// Times built from milliseconds keep the exact input and derive the labels from it. Frame 1827 is
// 27 frames after 00:01:00:02, hence label 29; minute 4 starts at frame 1800 + 3 * 1798 = 7194.
TEST(FrameTimeTest, MillisecondsSplitIntoFieldsAndClamp)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double ms;
        FrameRate rate;
        // With 40 ms frames, 2039.9 ms is frame 50.9975, which rounds to 50.998 and truncates to
        // 50, label 00:00:02:00. 2039.99999 ms rounds to 51.000 and so reaches label 00:00:02:01.
        const char* expected;
        // Inside the range this equals the input, even between two frames. Beyond it the value
        // becomes that of the last label, 8999999 frames * 40 ms = 359999960 ms, with the sign of
        // the input.
        double storedMs;
    } cases[] = {
        { 60060.0, df, "00:01:00:02", 60060.0 },
        { 17982 * 1001 / 30.0, df, "00:10:00:00", 17982 * 1001 / 30.0 },
        { 1799 * 1001 / 30.0, df, "00:00:59:29", 1799 * 1001 / 30.0 },
        { 1827 * 1001 / 30.0, df, "00:01:00:29", 1827 * 1001 / 30.0 },
        { 3 * 1798 * 1001 / 30.0 + 1800 * 1001 / 30.0, df, "00:04:00:02", 3 * 1798 * 1001 / 30.0 + 1800 * 1001 / 30.0 },
        { 2000.0, pal, "00:00:02:00", 2000.0 },
        { 2039.9, pal, "00:00:02:00", 2039.9 },
        // Rounded to thousandths of a frame, then truncated.
        { 2039.99999, pal, "00:00:02:01", 2039.99999 },
        { -40.0, pal, "-00:00:00:01", -40.0 },
        { 3723160.0, pal, "01:02:03:04", 3723160.0 },
        { 1e12, pal, "99:59:59:24", (25 * 359999 + 24) * 40.0 },
        { -1e12, pal, "-99:59:59:24", -(25 * 359999 + 24) * 40.0 },
        { inf, pal, "99:59:59:24", (25 * 359999 + 24) * 40.0 },
        // Rates without frames carry the milliseconds alone.
        { 5000.0, FrameRate(0, 1), "00:00:00:00", 5000.0 },
        { -5000.0, FrameRate(0, 0), "-00:00:00:00", -5000.0 },
    };
    for (const auto& c : cases)
    {
        const FrameTime t(c.ms, c.rate);
        EXPECT_EQ(fields(t), c.expected) << c.ms;
        EXPECT_DOUBLE_EQ(t.asMilliseconds(), c.storedMs) << c.ms;
    }
    // NaN gives zero fields without a sign, whether or not the rate has frames. The milliseconds
    // kept for it are not pinned here.
    const FrameTime nan(std::nan(""), pal);
    EXPECT_EQ(fields(nan), "00:00:00:00");
    const FrameTime noRate(std::nan(""), FrameRate(0, 0));
    EXPECT_EQ(fields(noRate), "00:00:00:00");

    // Every frame of the first drop-frame hours splits back into the fields it counts from.
    for (int64_t n = 0; n < 3 * 107892; n += 7)
    {
        // The loop samples one frame in seven. 17982 leaves 6 when divided by 7, so the sampled
        // positions shift from one ten-minute block to the next and, over seven blocks, hit each
        // position. The division makes the milliseconds inexact, so a value just under a frame
        // boundary must still count as that frame.
        const FrameTime t(static_cast<double>(n) * 1001.0 / 30.0, df);
        ASSERT_EQ(t.getFrameCount(), n) << n << " " << fields(t);
        // Fields and milliseconds must lead to equal times, so rebuilding from the labels is a
        // true inverse and not merely prints alike.
        ASSERT_EQ(FrameTime(t.getHours(), t.getMinutes(), t.getSeconds(), t.getFrames(), df), t) << n;
    }
}

// "hh:mm:ss;ff", the drop-frame notation.
std::string dropFrameLabel(const FrameTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%02d:%02d:%02d;%02d", t.isNegative() ? "-" : "", t.getHours(), t.getMinutes(),
                  t.getSeconds(), t.getFrames());
    return text;
}

// Both drop-frame rates: 29.97 drops labels 0 and 1, 59.94 labels 0 to 3, from second 0 of every
// minute but each tenth. Frame numbers give labels and labels give the frame numbers back.
TEST(FrameTimeTest, DropFrameAtBothRates)
{
    // The 59.94 numbers follow the same pattern with four labels dropped: 3596 frames in a dropped
    // minute, 3600 + 9 * 3596 = 35964 in ten minutes and 6 * 35964 = 215784 in an hour. Frame 3600
    // is label 04 of minute 1, so label 59 is frame 3655 and second 1 starts at 3656.
    const struct
    {
        FrameRate rate;
        int64_t frame;
        const char* label;
    } cases[] = {
        { df, 107892, "01:00:00;00" },
        { df, 1800, "00:01:00;02" },
        { df, 1799, "00:00:59;29" },
        { df, 17982, "00:10:00;00" },
        { df60, 215784, "01:00:00;00" },
        { df60, 3599, "00:00:59;59" },
        { df60, 3600, "00:01:00;04" },
        { df60, 3655, "00:01:00;59" },
        { df60, 3656, "00:01:01;00" },
        { df60, 35964, "00:10:00;00" },
        { df60, 35964 + 3600, "00:11:00;04" },
        { df60, 24 * 215784 - 1, "23:59:59;59" },
        { df60, 99 * 215784 + 215783, "99:59:59;59" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate.numerator << " frame " << c.frame);
        // Goes from frame number to milliseconds to labels; the rebuilt time below goes from
        // labels to frame number. An error in just one direction therefore shows up.
        const FrameTime t(static_cast<double>(c.frame) * c.rate.getFrameMilliseconds(), c.rate);
        EXPECT_EQ(dropFrameLabel(t), c.label);
        EXPECT_EQ(t.getFrameCount(), c.frame);
        const FrameTime back(t.getHours(), t.getMinutes(), t.getSeconds(), t.getFrames(), c.rate);
        EXPECT_EQ(back.getFrameCount(), c.frame);
    }
    // The highest label comes from the nominal 60 labels a second, not from the 59.94 frames that
    // really pass.
    EXPECT_EQ(FrameTime::getMaxFrames(df60), 59u);
    // The dropped labels are not there to be named: each names the first frame of the minute.
    for (int32_t label = 0; label <= 4; ++label)
        EXPECT_EQ(dropFrameLabel(FrameTime(0, 1, 0, label, df60)), "00:01:00;04") << label;
    // Carrying happens before the dropped labels are skipped: frame 60 of second 59 becomes label
    // 0 of minute 1, which does not exist and so becomes 04.
    EXPECT_EQ(dropFrameLabel(FrameTime(0, 0, 59, 60, df60)), "00:01:00;04");
    EXPECT_EQ(dropFrameLabel(FrameTime(0, 10, 0, 0, df60)), "00:10:00;00");
    // A day of clock time is five frames past its label, not the 86 s of counting every label.
    EXPECT_EQ(dropFrameLabel(FrameTime(86400000.0, df60)), "24:00:00;05");

    // Every frame of the first 59.94 hours splits into fields that count back to it, and stepping
    // visits each one once, in order, across dropped and whole minutes.
    for (int64_t n = 0; n < 3 * 215784; n += 7)
    {
        const FrameTime t(static_cast<double>(n) * 1001.0 / 60.0, df60);
        ASSERT_EQ(t.getFrameCount(), n) << n << " " << dropFrameLabel(t);
        ASSERT_EQ(FrameTime(t.getHours(), t.getMinutes(), t.getSeconds(), t.getFrames(), df60), t) << n;
    }
    // Starts at frame 28772 + 59 * 60 - 4 = 32308. The 8000 steps then enter dropped minute 9 at
    // 32368, whole minute 10 at 35964 and dropped minute 11 at 39564.
    FrameTime up(0, 8, 59, 0, df60);
    const int64_t start = up.getFrameCount();
    for (int64_t expected = start; expected < start + 8000; ++expected)
    {
        ASSERT_EQ(up.getFrameCount(), expected) << dropFrameLabel(up);
        ++up;
    }
    // The time stands on start + 8000 after the climb, so the way down begins at that number and
    // tests it before the first decrement.
    for (int64_t expected = start + 8000; expected > start; --expected)
    {
        ASSERT_EQ(up.getFrameCount(), expected) << dropFrameLabel(up);
        --up;
    }
}

// After a step the milliseconds must be a whole number of frame durations. Stepping at either end
// of the range changes nothing, and stepping through zero changes the sign.
TEST(FrameTimeTest, SteppingFrameByFrame)
{
    const struct
    {
        const char* name;
        // At the highest rate a second is limited to INT32_MAX labels, so that a label fits in an
        // int32_t. The last one is 2147483646, and one step further is second 1, label 0.
        FrameTime from;
        bool up;
        const char* expected;
    } cases[] = {
        { "++ across a dropped minute", FrameTime(0, 0, 59, 29, df), true, "00:01:00:02" },
        { "-- back across it", FrameTime(0, 1, 0, 2, df), false, "00:00:59:29" },
        { "++ across minute 10", FrameTime(0, 9, 59, 29, df), true, "00:10:00:00" },
        { "-- back across minute 10", FrameTime(0, 10, 0, 0, df), false, "00:09:59:29" },
        { "++ across an hour", FrameTime(0, 59, 59, 24, pal), true, "01:00:00:00" },
        { "-- across an hour", FrameTime(1, 0, 0, 0, pal), false, "00:59:59:24" },
        { "-- on zero", FrameTime(), false, "-00:00:00:01" },
        { "++ on minus one frame", FrameTime(-40.0, pal), true, "00:00:00:00" },
        { "-- on minus one frame", FrameTime(-40.0, pal), false, "-00:00:00:02" },
        { "++ at the maximum stays", FrameTime::getMax(pal), true, "99:59:59:24" },
        { "-- at the minimum stays", FrameTime::getMin(pal), false, "-99:59:59:24" },
        { "++ without frames does nothing", FrameTime(5000.0, FrameRate(0, 1)), true, "00:00:00:00" },
        { "++ past the highest label of the highest rate", FrameTime(0, 0, 0, INT32_MAX - 1, FrameRate(UINT32_MAX, 1)),
          true, "00:00:01:00" },
        { "-- back to it", FrameTime(0, 0, 1, 0, FrameRate(UINT32_MAX, 1)), false, "00:00:00:2147483646" },
    };
    for (const auto& c : cases)
    {
        FrameTime t = c.from;
        if (c.up)
            ++t;
        else
            --t;
        EXPECT_EQ(fields(t), c.expected) << c.name;
        // Without frames there is no usable frame duration to multiply, so such rows are checked
        // by their labels alone.
        if (t.getRate().hasFrames())
        {
            const double ms = t.getFrameDuration() * static_cast<double>(t.getFrameCount());
            EXPECT_DOUBLE_EQ(t.asMilliseconds(), t.isNegative() ? -ms : ms) << c.name;
        }
    }
    // A default time has the 25 fps rate, so one step below zero is -40 ms.
    FrameTime minusOne;
    --minusOne;
    EXPECT_TRUE(minusOne.isNegative());
    EXPECT_DOUBLE_EQ(minusOne.asMilliseconds(), -40.0);
    EXPECT_DOUBLE_EQ(FrameTime(5000.0, FrameRate(0, 1)).asMilliseconds(), 5000.0);

    // Stepping up through a drop-frame stretch visits every frame once, in order.
    FrameTime t(0, 8, 59, 0, df);
    // From frame 16154 the 4000 steps pass into minute 9 at 16184, minute 10 at 17982 and minute
    // 11 at 19782, which covers both kinds of minute boundary.
    const int64_t start = t.getFrameCount();
    for (int64_t expected = start; expected < start + 4000; ++expected)
    {
        ASSERT_EQ(t.getFrameCount(), expected) << fields(t);
        ++t;
    }
}

TEST(FrameTimeTest, TextComparisonAndArithmetic)
{
    const struct
    {
        FrameTime time;
        // Compact text leaves out leading zero hours, then leading zero minutes, but keeps a zero
        // field that follows a non-zero one: one hour and five seconds is 01:00:05.00, not
        // 01:05.00.
        bool compact;
        // The frame part is as wide as the highest label of the rate: 119 needs three digits, 24
        // two and 9 one. A rate without frames prints a single 0.
        const char* expected;
    } texts[] = {
        { FrameTime(1, 2, 3, 4, pal), false, "01:02:03.04" },
        { FrameTime(0, 0, 5, 12, pal), true, "05.12" },
        { FrameTime(0, 0, 5, 12, pal), false, "00:00:05.12" },
        { FrameTime(1, 0, 5, 0, pal), true, "01:00:05.00" },
        { FrameTime(0, 3, 5, 0, pal), true, "03:05.00" },
        { FrameTime(0, 0, 1, 7, FrameRate(120, 1)), false, "00:00:01.007" },
        { FrameTime(0, 0, 1, 7, FrameRate(10, 1)), false, "00:00:01.7" },
        { FrameTime(0, 0, 1, 0, FrameRate(1, 1)), false, "00:00:01.0" },
        { FrameTime(-40.0, pal), false, "-00:00:00.01" },
        { FrameTime(0, 1, 0, 2, df), false, "00:01:00.02" },
        { FrameTime(5000.0, FrameRate(0, 0)), true, "00.0" },
    };
    for (const auto& c : texts)
        EXPECT_EQ(c.time.asString(c.compact), c.expected);

    const FrameTime a(0, 0, 1, 0, pal), b(0, 0, 2, 0, pal);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a == b);
    // Equality looks at the rate as written: 25/1 and 50/2 run equally fast, yet the two times
    // differ.
    EXPECT_NE(FrameTime(0, 0, 1, 0, pal), FrameTime(0, 0, 1, 0, FrameRate(50, 2)));
    EXPECT_EQ(fields(a + b), "00:00:03:00");
    EXPECT_EQ(fields(a - b), "-00:00:01:00");
    EXPECT_EQ(fields(a + 80.0), "00:00:01:02");
    FrameTime c = a;
    c += b;
    c -= 40.0;
    // 1000 + 2000 - 40 = 2960 ms, which is frame 74, or two seconds and 24 frames.
    EXPECT_EQ(fields(c), "00:00:02:24");
    // The sum takes the left operand's rate.
    EXPECT_EQ((FrameTime(0, 0, 1, 0, df) + a).getRate(), df);

    // Ten hours of clock time are one frame past 10:00:00;00 in drop-frame labels.
    EXPECT_EQ(fields(zk::fr), "10:00:00:01");
    EXPECT_EQ(zk::fr.getRate(), df);
    EXPECT_DOUBLE_EQ(zk::fr.asMilliseconds(), 36000000.0);
    EXPECT_EQ(FrameTime::getMaxFrames(df), 29u);
    // The rate is rounded up to a whole number of labels before one is taken off: 24000/1001 is
    // about 23.98, so the highest label is 23.
    EXPECT_EQ(FrameTime::getMaxFrames(FrameRate(24000, 1001)), 23u);
    EXPECT_EQ(FrameTime::getMaxFrames(FrameRate(300, 1)), 299u);
    EXPECT_EQ(fields(FrameTime()), "00:00:00:00");
    EXPECT_EQ(FrameTime().getRate(), pal);
    EXPECT_EQ(FrameTime().getMaxFrames(), 24u);
}

} // namespace
