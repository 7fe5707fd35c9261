/*
 * Checks how a GPUMonitor chooses among its NVX, Intel and Linux strategies, and what memory,
 * pressure and usage figures it then reports. Most tests put files, sysconf values, GL integers
 * and a renderer string into fakes, run init or a strategy's create on them, and compare the
 * answers with numbers worked out by hand. A pacer stands between the tests and the sampling
 * thread, so the number of samples taken is known before a figure is read. The two tests at the
 * end use a real offscreen context instead of the fakes.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyLinux.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyNVX.h"
#include "gfx/tests/MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using zk::GPUMonitorStrategy;
using zk::GPUMonitorStrategyLinux;
using zk::GPUMonitorStrategyNVX;
using zktest::FakeGPUQueries;
using zktest::FakeSystemSource;

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

const std::string drm = "/sys/class/drm/";

// A DRM card whose driver reports video memory in bytes; a negative figure is left out.
void addCard(FakeSystemSource& source, const std::string& card, int64_t totalBytes, int64_t usedBytes,
             int busyPercent)
{
    // Ends in a slash, so file names are appended directly; the median test builds its own path
    // without one.
    const std::string device = drm + card + "/device/";
    // Written whatever the figures are, so a card with three negative figures still exists in the
    // fake tree, just without anything to report.
    source.setFile(device + "vendor", "0x1002\n");
    // Zero is a real figure and is written; only a negative one leaves the file out.
    if (totalBytes >= 0)
        source.setFile(device + "mem_info_vram_total", std::to_string(totalBytes) + "\n");
    if (usedBytes >= 0)
        source.setFile(device + "mem_info_vram_used", std::to_string(usedBytes) + "\n");
    if (busyPercent >= 0)
        source.setFile(device + "gpu_busy_percent", std::to_string(busyPercent) + "\n");
}

// Installed memory in MB (sysconf) and MemAvailable in MB (/proc/meminfo).
void setSystemMemory(FakeSystemSource& source, uint64_t installedMB, uint64_t availableMB)
{
    source.setSysconf(_SC_PAGESIZE, 4096);
    // With 4096-byte pages, 1 MB is 256 pages: 1000 MB becomes 256000 pages.
    source.setSysconf(_SC_PHYS_PAGES, static_cast<long>(installedMB * 256));
    // /proc/meminfo counts in kB, so 250 MB is written as 256000 kB. MemTotal agrees with the
    // sysconf figure here; the cases without an installed figure set MemTotal alone and expect it
    // not to be used in its place.
    source.setFile("/proc/meminfo", "MemTotal: " + std::to_string(installedMB * 1024) +
                                        " kB\nMemAvailable: " + std::to_string(availableMB * 1024) + " kB\n");
}

// Both figures are in KB and the monitor answers in MB: 1024000 KB is expected back as 1000 MB.
void setNVX(FakeGPUQueries& gl, int32_t totalKB, int32_t availableKB)
{
    gl.extensions.insert("GL_NVX_gpu_memory_info");
    gl.integers[GPUMonitorStrategyNVX::TOTAL_AVAILABLE_MEMORY_KB] = totalKB;
    gl.integers[GPUMonitorStrategyNVX::CURRENT_AVAILABLE_VIDMEM_KB] = availableKB;
}

// Both renderer strings mention LLVM, so that word cannot tell them apart; the llvmpipe name can.
const char* const amd = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)";
const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";

TEST(GPUMonitorTest, MonitorsFromFakeSources)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeSystemSource&, FakeGPUQueries&)> setup;
        const char* strategy; // "": none
        // Sum of the figures a strategy offers, as the sysfs cases show: a total alone gives 4, a
        // used figure adds 2, a busy figure adds 1. 0 also means that init is expected to fail.
        int caps;
        // Used is max minus available, and pressure is used divided by max: 1000 MB with 250 free
        // gives 750 and 0.75. Without a strategy max is the placeholder, available is 0, used
        // equals the placeholder, and pressure is 0.
        float maxMB, availableMB, usedMB, pressure;
        bool nonEssential;
    };
    // The error line spells this 1337.31415. Floats near 1337 are about 0.00012 apart, so both
    // spellings fall within the 4 units in the last place that EXPECT_FLOAT_EQ allows.
    const float unknown = 1337.3142f;
    const Case cases[] = {
        { "no strategy", [](FakeSystemSource&, FakeGPUQueries&) {}, "", 0, unknown, 0, unknown, 0, false },
        { "NVX, 1000 of which 250 free", [](auto&, auto& gl) { setNVX(gl, 1024000, 256000); }, "NVX", 6, 1000, 250,
          750, 0.75f, true },
        { "NVX, 1000 of which 200 free", [](auto&, auto& gl) { setNVX(gl, 1024000, 204800); }, "NVX", 6, 1000, 200,
          800, 0.8f, false },
        { "NVX without a total",
          [](auto&, auto& gl) {
              // Clearing the integers after setNVX leaves the extension announced but its queries
              // unanswered: the extension alone must not be enough for a strategy.
              setNVX(gl, 0, 0);
              gl.integers.clear();
          },
          "", 0, unknown, 0, unknown, 0, false },
        { "Intel shares main memory",
          [](auto& source, auto& gl) {
              gl.intel = true;
              setSystemMemory(source, 1000, 250);
          },
          "Intel", 6, 1000, 250, 750, 0.75f, true },
        { "Intel without an installed figure",
          [](auto& source, auto& gl) {
              // With no sysconf values max is 0, so used becomes 0 - 250 = -250, and pressure is
              // expected to be 0 instead of the result of a division by zero. The strategy is
              // still accepted with caps 6.
              gl.intel = true;
              source.setFile("/proc/meminfo", "MemTotal: 1024000 kB\nMemAvailable: 256000 kB\n");
          },
          "Intel", 6, 0, 250, -250, 0, true },
        { "sysfs with all three figures",
          [](auto& source, auto& gl) {
              gl.renderer = amd;
              addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
              // A connector and a render node also live under the DRM directory. Neither may count
              // as a second card, since two cards with figures leave no strategy.
              source.setFile(drm + "card0-DP-1/status", "connected\n");
              source.setFile(drm + "renderD128/dev", "226:128\n");
          },
          "Linux", 7, 8192, 6144, 2048, 0.25f, true },
        { "sysfs without a busy figure",
          [](auto& source, auto& gl) {
              // Uses card1 with no card0 present, so the search cannot depend on numbering from 0.
              gl.renderer = amd;
              addCard(source, "card1", 8 * GiB, 6 * GiB, -1);
          },
          "Linux", 6, 8192, 2048, 6144, 0.75f, true },
        { "sysfs with a total only",
          [](auto& source, auto& gl) {
              // Without a used figure available stays 0, so the whole 4096 MB counts as used:
              // pressure is 1 and non-essential allocations are refused.
              gl.renderer = amd;
              addCard(source, "card0", 4 * GiB, -1, -1);
          },
          "Linux", 4, 4096, 0, 4096, 1.0f, false },
        { "sysfs figures of two cards: which one renders is unknown",
          [](auto& source, auto& gl) {
              gl.renderer = amd;
              addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
              addCard(source, "card1", 4 * GiB, 1 * GiB, 10);
          },
          "", 0, unknown, 0, unknown, 0, false },
        { "one of two cards has figures",
          [](auto& source, auto& gl) {
              // card0 has only its vendor file and so does not make the choice ambiguous; the
              // figures come from card1, 4096 - 3072 = 1024 MB free.
              gl.renderer = amd;
              addCard(source, "card0", -1, -1, -1);
              addCard(source, "card1", 4 * GiB, 3 * GiB, 10);
          },
          "Linux", 7, 4096, 1024, 3072, 0.75f, true },
        { "unreadable sysfs total",
          [](auto& source, auto& gl) {
              // Text that is no number is treated like a missing total, which leaves the Linux
              // strategy nothing to offer.
              gl.renderer = amd;
              source.setFile(drm + "card0/device/mem_info_vram_total", "lots\n");
          },
          "", 0, unknown, 0, unknown, 0, false },
        { "llvmpipe draws from main memory, whatever cards there are",
          [](auto& source, auto& gl) {
              // The renderer decides before sysfs is considered: the expected 16384 MB is main
              // memory, not the card's 8192.
              gl.renderer = llvmpipe;
              setSystemMemory(source, 16384, 12288);
              addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
          },
          "Linux", 6, 16384, 12288, 4096, 0.25f, true },
        { "llvmpipe without an installed figure",
          [](auto& source, auto& gl) {
              // Same files as the Intel case above, but here a missing installed figure means no
              // strategy at all.
              gl.renderer = llvmpipe;
              source.setFile("/proc/meminfo", "MemTotal: 1024000 kB\nMemAvailable: 256000 kB\n");
          },
          "", 0, unknown, 0, unknown, 0, false },
        { "sysfs (7) replaces NVX (6)",
          [](auto& source, auto& gl) {
              setNVX(gl, 1024000, 256000);
              gl.renderer = amd;
              addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
          },
          "Linux", 7, 8192, 6144, 2048, 0.25f, true },
        { "Intel (6) does not replace NVX (6)",
          [](auto& source, auto& gl) {
              // A candidate must report strictly more to win, so a tie keeps the one already
              // found. The system memory differs from the NVX figures, which would expose a wrong
              // choice.
              setNVX(gl, 1024000, 256000);
              gl.intel = true;
              setSystemMemory(source, 16384, 12288);
          },
          "NVX", 6, 1000, 250, 750, 0.75f, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSystemSource source;
        FakeGPUQueries gl;
        zktest::HoldingPacer pacer;
        c.setup(source, gl);
        // Starts capturing before the monitor exists and after the setup, so the lines compared
        // below are those of its construction and init.
        zktest::LogCapture log;
        // Declared after the source and the pacer, so it is destroyed before them; a sampling
        // thread it started may still be using both.
        zk::GPUMonitor monitor(source, pacer);
        EXPECT_EQ(monitor.init(gl), c.caps != 0);
        EXPECT_EQ(monitor.getStrategyName(), c.strategy);
        EXPECT_EQ(monitor.getCaps(), c.caps);
        EXPECT_FLOAT_EQ(monitor.getMaxMemoryMB(), c.maxMB);
        EXPECT_FLOAT_EQ(monitor.getAvailableMemoryMB(), c.availableMB);
        EXPECT_FLOAT_EQ(monitor.getUsedMemoryMB(), c.usedMB);
        EXPECT_FLOAT_EQ(monitor.getMemoryPressure(), c.pressure);
        EXPECT_EQ(monitor.canDoNonEssentialAllocation(), c.nonEssential);
        // One sample at most (the pacer holds the thread): the median of 11 is still 0.
        EXPECT_EQ(monitor.getGpuUsage(), 0.0f);
        // The whole log is compared, so an additional line from a rejected candidate would fail
        // the case too.
        const std::vector<std::string> lines = {
            "   INFO: Initializing GPUMonitor",
            c.caps != 0 ? "   INFO: Successfully initialized GPUMonitor, using " + std::string(c.strategy) + " strategy."
                        : "  ERROR: No valid GPU Monitor Strategy could be instantiated, max/used memory will always "
                          "report 1337.31415.",
        };
        EXPECT_EQ(log.lines(), lines);
    }
}

// Every context initialisation runs init again: the strategy changes only for one that reports
// more, and once all three figures are there nothing else is tried.
TEST(GPUMonitorTest, LaterInitsKeepTheStrategyUnlessACandidateReportsMore)
{
    FakeSystemSource source;
    zktest::HoldingPacer pacer;
    zk::GPUMonitor monitor(source, pacer);
    // Gives the Intel candidate real figures, so that it loses to NVX on the tie and not for lack
    // of data.
    setSystemMemory(source, 16384, 8192);

    FakeGPUQueries nvx;
    setNVX(nvx, 1024000, 256000);
    FakeGPUQueries intel;
    intel.intel = true;
    FakeGPUQueries radeon;
    radeon.renderer = amd;
    FakeGPUQueries nothing;

    struct Step
    {
        const char* name;
        const FakeGPUQueries& gl;
        bool addCard;
        const char* strategy;
        int extensionQueries; // whether the NVX candidate was tried
    };
    // One monitor goes through all the steps, so their order matters: its caps go 0, 6, 6, 6, 7,
    // 7. Once a strategy has all three figures, even the NVX extension is no longer asked for.
    const Step steps[] = {
        { "nothing yet", nothing, false, "", 1 },
        { "NVX found", nvx, false, "NVX", 1 },
        { "Intel is no better", intel, false, "NVX", 1 },
        { "nothing keeps NVX", nothing, false, "NVX", 1 },
        { "sysfs is better", radeon, true, "Linux", 1 },
        { "with all figures nothing is tried", nvx, true, "Linux", 0 },
    };
    for (const Step& s : steps)
    {
        // The card appears only at the fifth step; before that the Linux candidate has no sysfs
        // total to find. The last step writes the same files again, which changes nothing.
        if (s.addCard)
            addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
        zktest::LogCapture log;
        s.gl.extensionQueries = 0;
        // The result tells whether a strategy is in place, not whether this call found one: the
        // fourth step offers nothing and still expects true.
        EXPECT_EQ(monitor.init(s.gl), *s.strategy != 0) << s.name;
        EXPECT_EQ(monitor.getStrategyName(), s.strategy) << s.name;
        EXPECT_EQ(s.gl.extensionQueries, s.extensionQueries) << s.name;
    }
}

TEST(GPUMonitorTest, NVXAnswersTheLastFigureWithoutAContext)
{
    FakeGPUQueries gl;
    setNVX(gl, 2048000, 1024000);
    const std::unique_ptr<GPUMonitorStrategyNVX> nvx = GPUMonitorStrategyNVX::create(gl);
    ASSERT_TRUE(nvx);
    struct Step
    {
        const char* name;
        bool contextCurrent;
        int32_t availableKB, totalKB;
        float availableMB, totalMB;
    };
    // The steps build on each other. 512000 KB reads as 500 MB; without a context the new 102400
    // KB is not seen and 500 stays; with one again it reads 100. The total keeps its 2000 MB from
    // creation although the query would now answer 4000.
    const Step steps[] = {
        { "read at every call", true, 512000, 2048000, 500, 2000 },
        { "no context: the last figure", false, 102400, 2048000, 500, 2000 },
        { "context again", true, 102400, 2048000, 100, 2000 },
        { "the total was read once", true, 102400, 4096000, 100, 2000 },
        { "a negative figure is no figure", true, -1, 4096000, 100, 2000 },
    };
    for (const Step& s : steps)
    {
        gl.contextCurrent = s.contextCurrent;
        gl.integers[GPUMonitorStrategyNVX::CURRENT_AVAILABLE_VIDMEM_KB] = s.availableKB;
        gl.integers[GPUMonitorStrategyNVX::TOTAL_AVAILABLE_MEMORY_KB] = s.totalKB;
        EXPECT_FLOAT_EQ(nvx->getAvailableMemoryMB(), s.availableMB) << s.name;
        EXPECT_FLOAT_EQ(nvx->getMaxMemoryMB(), s.totalMB) << s.name;
    }
}

// Each step writes the sysfs figures (a negative value removes the file; a text replaces it),
// takes one sample and reads the strategy.
TEST(GPUMonitorTest, LinuxUsageIsTheMedianOfTheLastElevenSamples)
{
    const std::string device = drm + "card0/device";
    struct Step
    {
        const char* name;
        int repeat;
        const char* busy; // nullptr: the file is gone
        int64_t usedMB;   // < 0: the file is gone
        float usage, availableMB;
    };
    // The median of 11 is the sixth value in order, and the window starts as eleven zeros. Five
    // 90s leave six zeros, so 0; a sixth 90 gives 0.9. Five 10s push out the remaining zeros and
    // leave six 90s, still 0.9; one more 10 makes six of them, so 0.1. Missing or garbled figures
    // add no sample, so the final single 0 meets ten 100s and the median stays 1.
    const Step steps[] = {
        { "five busy samples among six zeros", 5, "90", 1024, 0.0f, 3072 },
        { "the sixth tips the median", 1, "90", 1024, 0.9f, 3072 },
        { "five quiet samples are still the minority", 5, "10", 512, 0.9f, 3584 },
        { "the first busy sample drops out", 1, "10", 512, 0.1f, 3584 },
        { "one spike does not move it", 1, "100", 512, 0.1f, 3584 },
        { "gone files keep the last figures", 3, nullptr, -1, 0.1f, 3584 },
        { "a figure above 100 counts as 100", 11, "250", 512, 1.0f, 3584 },
        { "garbage is no figure", 1, "busy\n", 4096, 1.0f, 0 },
        { "used above the total: nothing free", 1, "0", 8192, 1.0f, 0 },
    };
    FakeSystemSource source;
    // The total is 4096 MB, so 1024 MB used leaves 3072 free, and 8192 used is expected to give 0,
    // not a negative figure.
    GPUMonitorStrategyLinux strategy(source, device, 4096, 7, 4096);
    EXPECT_FALSE(strategy.isThreadRunning()); // constructed directly: no thread
    for (const Step& s : steps)
    {
        if (s.busy)
            source.setFile(device + "/gpu_busy_percent", std::string(s.busy) + "\n");
        else
            source.removeFile(device + "/gpu_busy_percent");
        // Written without the trailing newline that addCard adds; the figure must be read either
        // way.
        if (s.usedMB >= 0)
            source.setFile(device + "/mem_info_vram_used", std::to_string(s.usedMB * 1024 * 1024));
        else
            source.removeFile(device + "/mem_info_vram_used");
        for (int i = 0; i < s.repeat; ++i)
            strategy.sampleOnce();
        EXPECT_FLOAT_EQ(strategy.getGpuUsage(), s.usage) << s.name;
        EXPECT_FLOAT_EQ(strategy.getAvailableMemoryMB(), s.availableMB) << s.name;
    }
}

TEST(GPUMonitorTest, LinuxThreadSamplesEvery100msUntilAskedToStop)
{
    FakeSystemSource source;
    addCard(source, "card0", 8 * GiB, 2 * GiB, 60);
    FakeGPUQueries gl;
    gl.renderer = amd;
    zktest::SteppedPacer pacer;
    const std::unique_ptr<GPUMonitorStrategyLinux> strategy = GPUMonitorStrategyLinux::create(gl, source, pacer);
    ASSERT_TRUE(strategy);
    EXPECT_EQ(strategy->getThreadName(), "Linux GPU Monitor");
    // Fatal on failure, because the waits below need a running thread to reach its pauses.
    ASSERT_TRUE(strategy->isThreadRunning());

    // The thread samples and then pauses, so having reached pause n means n samples are complete
    // and the figures can be compared without a race.
    pacer.waitForPauses(1);
    EXPECT_EQ(strategy->getGpuUsage(), 0.0f); // one sample of 60 among ten zeros
    for (int i = 0; i < 5; ++i)
        pacer.step(*strategy);
    // Six samples of 60 against five zeros: the sixth value in order is now 60.
    pacer.waitForPauses(6);
    EXPECT_FLOAT_EQ(strategy->getGpuUsage(), 0.6f);
    // Changed while the thread is held at its sixth pause, so the seventh sample is the first to
    // see it: 8192 - 6144 = 2048 MB.
    source.setFile(drm + "card0/device/mem_info_vram_used", std::to_string(6 * GiB));
    pacer.step(*strategy);
    pacer.waitForPauses(7);
    EXPECT_FLOAT_EQ(strategy->getAvailableMemoryMB(), 2048.0f);

    EXPECT_TRUE(strategy->stopThreadNow());
    EXPECT_FALSE(strategy->isThreadRunning());
    // Seven pauses were reached, one after each sample, and each asked for 100 ms. Compared after
    // the thread has stopped, so no further interval can be added.
    EXPECT_EQ(pacer.getIntervals(), std::vector<uint32_t>(7, 100u));
}

TEST(GPUMonitorTest, LinuxThreadRunsOnlyWithSomethingToSample)
{
    FakeSystemSource source;
    addCard(source, "card0", 8 * GiB, -1, -1);
    FakeGPUQueries gl;
    gl.renderer = amd;
    zktest::SteppedPacer pacer;
    const std::unique_ptr<GPUMonitorStrategyLinux> strategy = GPUMonitorStrategyLinux::create(gl, source, pacer);
    ASSERT_TRUE(strategy);
    // Only a total, which is fixed at creation: neither a used nor a busy file exists, so there
    // would be nothing for a thread to refresh.
    EXPECT_EQ(strategy->getCaps(), GPUMonitorStrategy::CAP_TOTAL_MEMORY);
    EXPECT_FALSE(strategy->isThreadRunning());
}

// The monitor's strategy may be replaced by an init on one thread while others ask for the
// pressure (the texture pools do, from the render thread and wherever textures come back).
TEST(GPUMonitorTest, QueriesWhileAnotherThreadReplacesTheStrategy)
{
    FakeSystemSource source;
    setSystemMemory(source, 16384, 8192);
    addCard(source, "card0", 8 * GiB, 2 * GiB, 40);
    FakeGPUQueries intel;
    intel.intel = true;
    FakeGPUQueries radeon;
    radeon.renderer = amd;
    zktest::HoldingPacer pacer;

    // A monitor makes this replacement only once, so a new one is built per round to give the race
    // 20 chances.
    for (int round = 0; round < 20; ++round)
    {
        zk::GPUMonitor monitor(source, pacer);
        // Must succeed before the reader starts; with no strategy the pressure would be 0, which
        // the reader does not accept.
        ASSERT_TRUE(monitor.init(intel));
        std::atomic<bool> done{ false };
        std::thread reader([&] {
            while (!done.load())
            {
                const float pressure = monitor.getMemoryPressure();
                // Intel gives 8192 / 16384 = 0.5 and the card 2 / 8 = 0.25, both exact in a float.
                // Mixing the two strategies in one answer would show: the card's 6144 MB free
                // against 16384 installed gives 0.625.
                EXPECT_TRUE(pressure == 0.5f || pressure == 0.25f) << pressure;
                (void)monitor.canDoNonEssentialAllocation();
                (void)monitor.getGpuUsage();
            }
        });
        ASSERT_TRUE(monitor.init(radeon));
        done.store(true);
        // Joined before the name is read and before the monitor goes out of scope, as the reader
        // holds a reference to it.
        reader.join();
        EXPECT_EQ(monitor.getStrategyName(), "Linux");
    }
}

// The standard answers come from the context current on the calling thread.
class GPUMonitorContextTest : public zktest::GLContextTest
{
};

TEST_F(GPUMonitorContextTest, CurrentContextAnswers)
{
    const zk::GPUQueries& gl = zk::GPUQueries::currentContext();
    EXPECT_FALSE(gl.getRenderer().empty());
    EXPECT_EQ(gl.getRenderer(), zk::GfxInfo::ZK_GL_RENDERER);
    EXPECT_TRUE(gl.isExtensionAvailable("GL_EXT_texture_compression_s3tc"));
    EXPECT_FALSE(gl.isExtensionAvailable("GL_ZK_made_up"));
    const std::optional<int32_t> maxSize = gl.getInteger(GL_MAX_TEXTURE_SIZE);
    ASSERT_TRUE(maxSize.has_value());
    EXPECT_GE(*maxSize, 1024);

    // Starts with a value, so an empty result can only come from the query on the other thread.
    // The immediate join makes that write visible here.
    std::optional<int32_t> elsewhere = 1;
    std::thread([&] { elsewhere = gl.getInteger(GL_MAX_TEXTURE_SIZE); }).join();
    EXPECT_FALSE(elsewhere.has_value()) << "no context is current on that thread";
}

TEST_F(GPUMonitorContextTest, LlvmpipeDrawsFromSystemMemory)
{
    // Which renderer answers depends on the machine; the figures expected below hold only when
    // drawing is done in main memory.
    if (zk::GfxInfo::ZK_GL_RENDERER.find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "renderer is " << zk::GfxInfo::ZK_GL_RENDERER;
    // Default-constructed, so it reads the real system, and init without arguments asks the
    // fixture's current context.
    zk::GPUMonitor monitor;
    ASSERT_TRUE(monitor.init());
    EXPECT_EQ(monitor.getStrategyName(), "Linux");
    EXPECT_EQ(monitor.getCaps(), GPUMonitorStrategy::CAP_TOTAL_MEMORY | GPUMonitorStrategy::CAP_AVAILABLE_MEMORY);
    EXPECT_FLOAT_EQ(monitor.getMaxMemoryMB(), zk::SystemMonitor().getMaxMemoryMB());
    EXPECT_GT(monitor.getAvailableMemoryMB(), 0.0f);
    // Free memory changes between calls on a live machine, so only the range is checked; installed
    // memory is stable enough to compare exactly.
    EXPECT_GE(monitor.getMemoryPressure(), 0.0f);
    EXPECT_LT(monitor.getMemoryPressure(), 1.0f);
}

} // namespace
