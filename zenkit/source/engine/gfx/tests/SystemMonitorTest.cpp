#include "gfx/ZKSystemMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemMonitorTest, UsedMemoryFromMeminfoText)
{
    struct Case
    {
        const char* name;
        std::string text;
        float usedMB; // negative: unreadable
    };
    const Case cases[] = {
        { "usual", "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    8192000 kB\n", 8000.0f },
        { "no available line", "MemTotal:       16384000 kB\nMemFree:  100 kB\n", -1.0f },
        { "no total line", "MemAvailable:    8192000 kB\n", -1.0f },
        { "empty", "", -1.0f },
        { "garbage number", "MemTotal: lots kB\nMemAvailable: 1 kB\n", -1.0f },
        { "available above total", "MemTotal: 10 kB\nMemAvailable: 20 kB\n", -1.0f },
        { "key prefix only", "MemTotalX: 10 kB\nMemTotal: 2048 kB\nMemAvailable: 1024 kB", 1.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(zk::SystemMonitor::usedMemoryMBFromMeminfo(c.text), c.usedMB) << c.name;
}

TEST(SystemMonitorTest, LiveFiguresAreSane)
{
    const float maxMB = zk::SystemMonitor::getMaxMemoryMB();
    const float usedMB = zk::SystemMonitor::getUsedMemoryMB();
    EXPECT_GT(maxMB, 0.0f);
    EXPECT_GT(usedMB, 0.0f);
    EXPECT_LE(usedMB, maxMB);
    zk::SystemMonitor monitor; // constructible, as the library root embeds one
    (void)monitor;
}

} // namespace
