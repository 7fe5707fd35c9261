/*
 * Feeds made-up sysconf values and /proc text through a fake source to a system monitor, so the
 * expected figures can be worked out by hand and do not depend on the machine. Memory cases start
 * from a fresh monitor, while the CPU steps share one, because usage depends on the counts left by
 * earlier calls. The budget tests build on the memory figures, first asking the monitor directly
 * and then through a memory manager given one. The last two tests leave the fake: one reads real
 * files through the standard source, the other checks the live figures against plausible ranges.
 */
#include "core/memory/ZKMemoryManager.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/tests/MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using zktest::FakeSystemSource;

constexpr uint64_t MB = 1024 * 1024;

// Amounts are passed as text in units of 1024 bytes, so "16777216" stands for 16384 MB. An empty
// availableKB leaves the MemAvailable line out altogether.
std::string meminfo(const std::string& totalKB, const std::string& availableKB)
{
    std::string text = "MemTotal:       " + totalKB + " kB\nMemFree:         1000 kB\n";
    if (!availableKB.empty())
        text += "MemAvailable:   " + availableKB + " kB\n";
    return text + "Buffers:          500 kB\n";
}

// The maximum is pages times page size: 4194304 * 4096 bytes is 16384 MB. Used memory is MemTotal
// minus MemAvailable: (16777216 - 12582912) / 1024 = 4096 MB. Each figure fails on its own: an
// unknown maximum gives 0, while used or available memory that cannot be worked out gives 1024 MB.
TEST(SystemMonitorTest, MemoryFiguresFromProcAndSysconf)
{
    struct Case
    {
        const char* name;
        long pages, pageSize;      // sysconf; -1 unknown
        const char* meminfo;       // nullptr: the file cannot be read
        float maxMB, usedMB, availableMB;
    };
    // The cases keep only c_str() pointers, so these strings must be named and outlive the table.
    const std::string usual = meminfo("16777216", "12582912");
    const std::string noAvailable = meminfo("16777216", "");
    const std::string availableAboveTotal = meminfo("1024", "2048");
    const Case cases[] = {
        { "16 GiB in 4 KiB pages", 4194304, 4096, usual.c_str(), 16384.0f, 4096.0f, 12288.0f },
        { "16 GiB in 64 KiB pages", 262144, 65536, usual.c_str(), 16384.0f, 4096.0f, 12288.0f },
        { "page count unknown", -1, 4096, usual.c_str(), 0.0f, 4096.0f, 12288.0f },
        { "page size unknown", 4194304, -1, usual.c_str(), 0.0f, 4096.0f, 12288.0f },
        { "meminfo unreadable", 4194304, 4096, nullptr, 16384.0f, 1024.0f, 1024.0f },
        { "no MemAvailable line", 4194304, 4096, noAvailable.c_str(), 16384.0f, 1024.0f, 1024.0f },
        { "available above total", 4194304, 4096, availableAboveTotal.c_str(), 16384.0f, 1024.0f, 2.0f },
        { "empty meminfo", 4194304, 4096, "", 16384.0f, 1024.0f, 1024.0f },
        { "garbage numbers", 4194304, 4096, "MemTotal: lots kB\nMemAvailable: -5 kB\n", 16384.0f, 1024.0f, 1024.0f },
        { "digits run into letters", 4194304, 4096, "MemTotal: 2048kB\nMemAvailable: 1024 kB\n", 16384.0f, 1024.0f,
          1.0f },
        { "longer keys are other keys", 4194304, 4096,
          "MemTotalX: 99 kB\nMemAvailableY: 99 kB\nMemTotal: 2048 kB\nMemAvailable: 1024 kB", 16384.0f, 1.0f, 1.0f },
        { "number beyond 64 bits", 4194304, 4096, "MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n",
          16384.0f, 1024.0f, 1.0f / 1024.0f },
    };
    for (const Case& c : cases)
    {
        FakeSystemSource source;
        source.setSysconf(_SC_PHYS_PAGES, c.pages);
        source.setSysconf(_SC_PAGESIZE, c.pageSize);
        // An empty string is not nullptr: that case installs a readable file with nothing in it.
        if (c.meminfo)
            source.setFile("/proc/meminfo", c.meminfo);
        const zk::SystemMonitor monitor(source);
        EXPECT_FLOAT_EQ(monitor.getMaxMemoryMB(), c.maxMB) << c.name;
        EXPECT_FLOAT_EQ(monitor.getUsedMemoryMB(), c.usedMB) << c.name;
        EXPECT_FLOAT_EQ(monitor.getAvailableMemoryMB(), c.availableMB) << c.name;
    }
}

// Usage is 1 - idle ticks / all ticks, both counted since the last accepted reading; the first
// call counts from zero.
TEST(SystemMonitorTest, CpuUsageOverTheTicksSinceTheLastCall)
{
    // Each step puts /proc/stat in place (or removes it) and reads the usage once, in order.
    struct Step
    {
        const char* name;
        const char* stat; // nullptr: unreadable
        float usage;
    };
    // The order matters, as each expectation rests on the counts before it. "200 more" goes from
    // 100 ticks to 300 and from 25 idle to 175, so 1 - 150 / 200 = 0.25. After the rebase to 595
    // ticks with 270 idle, the next step adds 100 ticks, 60 of them idle, giving 0.4; measured
    // from the older 500 and 275 it would be about 0.72.
    const Step steps[] = {
        // user nice system idle, then fields that do not count (iowait, irq, ...).
        { "from boot: 100 ticks, 25 idle", "cpu  50 10 15 25 1000 7 7 0 0 0\ncpu0 50 10 15 25 0 0 0 0 0 0\n", 0.75f },
        { "no tick since", "cpu  50 10 15 25 1000 7 7 0 0 0\n", 0.75f },
        { "only iowait moved", "cpu  50 10 15 25 5000 7 7 0 0 0\n", 0.75f },
        { "200 more, 150 idle", "cpu  100 10 15 175 5000 7 7 0 0 0\n", 0.25f },
        { "unreadable", nullptr, 0.0f },
        { "garbage", "cpu  a b c d\n", 0.0f },
        { "per-CPU lines only", "cpu0 1 1 1 1\ncpu1 1 1 1 1\n", 0.0f },
        { "too few fields", "cpu  100 10 15\n", 0.0f },
        { "sum beyond 64 bits", "cpu  18446744073709551615 1 0 0\n", 0.0f },
        { "failures kept the old counts: 100 more, none idle", "cpu  200 10 15 175\n", 1.0f },
        { "all idle", "cpu  200 10 15 275\n", 0.0f },
        { "idle ran backwards: rebase, keep the value", "cpu  300 10 15 270\n", 0.0f },
        { "measured from the rebase", "cpu  340 10 15 330\n", 0.4f },
        { "tab after the name", "cpu\t340 10 15 430\n", 0.0f },
    };
    FakeSystemSource source;
    zk::SystemMonitor monitor(source);
    for (const Step& s : steps)
    {
        if (s.stat)
            source.setFile("/proc/stat", s.stat);
        else
            source.removeFile("/proc/stat");
        EXPECT_FLOAT_EQ(monitor.getCpuUsage(), s.usage) << s.name;
    }
}

TEST(SystemMonitorTest, BudgetFromTheMonitorsOwnFigures)
{
    // 8192 MB installed, 6000 MB in use: the budget is 6553.6 MB.
    FakeSystemSource source;
    // 2097152 pages of 4096 bytes make 8192 MB. The budget is 0.8 of that, and the pinned maximum
    // below is half of it.
    source.setSysconf(_SC_PHYS_PAGES, 2097152);
    source.setSysconf(_SC_PAGESIZE, 4096);
    source.setFile("/proc/meminfo", meminfo("8388608", "2244608"));
    const zk::SystemMonitor monitor(source);
    EXPECT_FLOAT_EQ(monitor.getMaxPinnedMemoryMB(), 4096.0f);
    // 6000 + 500 MB stays under 6553.6 MB, while 6000 + 600 MB goes over. Requests are in bytes,
    // hence the factor.
    EXPECT_TRUE(monitor.canDoNonEssentialAllocation(500 * MB));
    EXPECT_FALSE(monitor.canDoNonEssentialAllocation(600 * MB));
}

// Without a budget hook of its own, the memory manager asks the monitor it was given, not the
// machine it runs on.
TEST(SystemMonitorTest, MemoryManagerPreallocatesWithinItsMonitorsBudget)
{
    struct Case
    {
        const char* name;
        const char* availableKB;
        size_t preallocated;
    };
    const Case cases[] = {
        { "room", "6291456", 1 },  // 2048 of 8192 MB in use
        { "tight", "1048576", 0 }, // 7168 MB in use, over the budget
    };
    for (const Case& c : cases)
    {
        FakeSystemSource source;
        source.setSysconf(_SC_PHYS_PAGES, 2097152);
        source.setSysconf(_SC_PAGESIZE, 4096);
        source.setFile("/proc/meminfo", meminfo("8388608", c.availableKB));
        // Source, monitor and manager are declared in this order so that each is destroyed before
        // the one it was built on.
        zk::SystemMonitor monitor(source);
        zk::MemoryManager manager(monitor);
        manager.setPreallocationConfig(zk::PreallocationConfig({ 4096 }));
        manager.update();
        EXPECT_EQ(manager.getNumFreePreallocatedBlocks(), c.preallocated) << c.name;
    }
}

TEST(SystemMonitorTest, StandardSourceReadsWholeFilesAndCaps)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/zk-sysmon-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/figures";
    std::string text;
    // Counting upwards makes the text differ from place to place, so a chunk that is lost,
    // repeated or out of order shows in the comparison.
    for (int i = 0; text.size() < 10000; ++i)
        text += std::to_string(i) + "\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path) << text;

    const zk::SystemSource& source = zk::SystemSource::standard();
    EXPECT_EQ(source.readFile(path, 1 << 20), text);               // more than one read's worth
    EXPECT_EQ(source.readFile(path, 4097), text.substr(0, 4097));  // cut at the cap
    // A cap of 0 still yields a value, an empty string, unlike the missing file below, which
    // yields none.
    EXPECT_EQ(source.readFile(path, 0), std::string());
    EXPECT_FALSE(source.readFile(path + ".missing", 100).has_value());
    EXPECT_EQ(source.listDirectory(dir), std::vector<std::string>{ "figures" });
    EXPECT_TRUE(source.listDirectory(path + ".missing").empty());
    // rmdir removes only empty directories, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(SystemMonitorTest, LiveFiguresAreSane)
{
    zk::SystemMonitor monitor;
    const float maxMB = monitor.getMaxMemoryMB();
    const float usedMB = monitor.getUsedMemoryMB();
    const float availableMB = monitor.getAvailableMemoryMB();
    EXPECT_GT(maxMB, 0.0f);
    EXPECT_GT(usedMB, 0.0f);
    EXPECT_LE(usedMB, maxMB);
    EXPECT_GT(availableMB, 0.0f);
    EXPECT_LE(availableMB, maxMB);
    // Calls this close together may see no new tick; the last value is then returned again, which
    // still lies within 0 to 1.
    for (int i = 0; i < 3; ++i)
    {
        const float usage = monitor.getCpuUsage();
        EXPECT_GE(usage, 0.0f);
        EXPECT_LE(usage, 1.0f);
    }
}

} // namespace
