// Typed time text and its compact form at the milliseconds rate, a frame rate and the invalid rate.
#include "qn/widgets/QNTimeText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const zk::FrameRate ms = zk::FrameRate::forMilliseconds();
const zk::FrameRate pal(25, 1);

TEST(TimeTextTest, Parse)
{
    const struct
    {
        zk::FrameRate rate;
        const char* text;
        double expected; // -1: rejected
    } cases[] = {
        { ms, "1:30.5", 90500 },
        { ms, "-0:05", -5000 },
        { ms, ":30", 30000 },
        { ms, "1:2:3", 3723000 },
        { ms, "90", 90000 },
        { ms, ".25", 250 },
        { pal, "1.12", 1480 },
        { ms, "1:2:3:4", -1 },
        { ms, "1.2.3", -1 },
        { ms, "1.2:3", -1 },
        { ms, "1-2", -1 },
        { ms, "--2", -1 },
        { ms, "1a", -1 },
        { ms, "1 2", -1 },
        { ms, "12345678901234567890", -1 },
        { ms, "1:12345678901234567890", -1 },
        { pal, "1.12345678901234567890", -1 },
        { ms, "123456789", 123456789000.0 },
        // Ten digits or more would wrap in the integer read, to a time that looks fine.
        { ms, "1234567890", -1 },
        { ms, "99999999999", -1 },
        { pal, "1.99999999999", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto [ok, value] = qn::parseTimeText(c.rate, c.text);
        EXPECT_EQ(ok, c.expected != -1);
        EXPECT_DOUBLE_EQ(value, c.expected);
    }
}

TEST(TimeTextTest, FormatAndNormalise)
{
    const struct
    {
        zk::FrameRate rate;
        double milliseconds;
        const char* text;
    } formats[] = {
        { ms, 90500, "01:30.500" },
        { ms, 30000, "30" },
        { ms, 5000, "05" },
        { ms, -1500, "-01.500" },
        { ms, 3600000, "01:00:00" },
        { qn::getInvalidFrameRate(), 1234.5, "1234.50" },
    };
    for (const auto& f : formats)
        EXPECT_EQ(qn::formatTimeText(f.rate, true, f.milliseconds).toStdString(), f.text) << f.milliseconds;

    const auto dropFrame = qn::normaliseDropFrameTimeText("1:00:00");
    EXPECT_TRUE(dropFrame.valid);
    EXPECT_EQ(dropFrame.text.toStdString(), "00:01:00.02");
    EXPECT_DOUBLE_EQ(dropFrame.value, 60000);

    // A day or more clamps to the last frame of the day.
    const auto clamped = qn::normaliseTimeText("25:00:00", false, 25.0, 1000.0);
    EXPECT_TRUE(clamped.valid);
    EXPECT_EQ(clamped.text.toStdString(), "23:59:59.24");
    EXPECT_DOUBLE_EQ(clamped.value, (86399 + 24.0 / 25.0) * 1000.0);
    const auto droppedDay = qn::normaliseDropFrameTimeText("24:00:00;00");
    EXPECT_EQ(droppedDay.text.toStdString(), "23:59:59.29");

    EXPECT_FALSE(qn::normaliseTimeText("1:x", false, 25.0, 1000.0).valid);
    // A rate without units per second neither hangs nor divides by zero.
    EXPECT_TRUE(qn::normaliseTimeTextForRate("1:2.3", ms).valid);
}

} // namespace
