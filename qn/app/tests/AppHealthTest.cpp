/*
 * Tests the health monitor, a process-wide object whose timer samples CPU and memory into graphs
 * that can be drawn on a canvas. The fixture creates the core library's root before each test and
 * afterwards disables the monitor, clears its graphs and deletes the root. One test follows the
 * monitor from disabled to enabled and back, comparing entry counts and canvas pixels; the other
 * compares each graph's range with a table. Samples arrive through the message loop, so the tests
 * have to run that loop for time to count.
 */
#include "qn/app/QNAppHealth.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "gfx/ZKGraph.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/tests/CanvasTestSupport.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;
using qntest::runLoopUntil;

// A JUCE timer that fires once after the given time: JUCE runs due timers in order, so the
// health timer (every 100 ms) has had its turns by then.
class Marker : public juce::Timer
{
public:
    explicit Marker(int ms) { startTimer(ms); }
    ~Marker() override { stopTimer(); }
    void timerCallback() override
    {
        stopTimer();
        fired = true;
    }
    std::atomic<bool> fired{ false };
};

bool runFor(int ms)
{
    Marker marker(ms);
    return runLoopUntil([&] { return marker.fired.load(); });
}

// The health monitor reads the core library's root (made here, with no managers) and draws into
// a canvas of an offscreen EGL context.
class AppHealthTest : public zktest::FontRendererFixture
{
protected:
    void SetUp() override
    {
        FontRendererFixture::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        // Asked before the root is created, so that TearDown() deletes the task manager only if
        // none existed before this test.
        ownsTasks = zk::TaskManager::InstanceNoCreate() == nullptr;
        root = zk::Zenkit::create(0);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        // The monitor outlives the test: left enabled or with entries, it would break the next
        // test's starting assertions.
        qn::AppHealth::getInstance().setEnabled(false);
        for (int i = 0; i < qn::AppHealth::kNumGraphs; ++i)
            qn::AppHealth::getInstance().getGraph(i)->clear();
        if (ownsTasks)
            zk::TaskManager::DeleteInstance();
        zk::Zenkit::deleteInstance();
        FontRendererFixture::TearDown();
    }

    static size_t entries(int graph) { return qn::AppHealth::getInstance().getGraph(graph)->getNumEntries(); }

    zk::Zenkit* root = nullptr;
    bool ownsTasks = false;
};

TEST_F(AppHealthTest, SamplesAndDrawsOnlyWhileEnabled)
{
    qn::AppHealth& health = qn::AppHealth::getInstance();
    ASSERT_FALSE(health.isEnabled());
    zktest::Canvas canvas(renderer(), 96, 64);
    ASSERT_TRUE(canvas.ok());

    // Disabled: the timer runs, nothing is kept or drawn.
    ASSERT_TRUE(runFor(450));
    for (int i = 0; i < qn::AppHealth::kNumGraphs; ++i)
    {
        health.addEntry(i, 1.0f);
        EXPECT_EQ(entries(i), 0u) << "graph " << i;
    }
    // A known colour gives the reference pixels for the later comparisons.
    zk::gfx::clear(0.25f, 0.5f, 0.75f, 1.0f, false);
    const std::vector<uint8_t> before = canvas.read();
    // Both ends lie just outside the graphs: with six graphs the loop runs from -1 to 6.
    for (int i = -1; i <= qn::AppHealth::kNumGraphs; ++i)
        health.draw(renderer(), i, 0, 0, 96, 64);
    EXPECT_EQ(canvas.read(), before) << "a disabled monitor drew";
    EXPECT_EQ(zk::TaskManager::Instance(8).getProfiler(), nullptr);

    // Enabled: the timer feeds the CPU and memory graphs, and the profiler runs.
    health.setEnabled(true);
    EXPECT_NE(zk::TaskManager::Instance(8).getProfiler(), nullptr);
    // Waiting for three entries instead of a fixed time lets a slow machine take longer, up to the
    // limit.
    ASSERT_TRUE(runLoopUntil([&] { return entries(qn::AppHealth::kCpuGraph) >= 3; }, 30s));
    float lowest = 0, highest = 0;
    health.getGraph(qn::AppHealth::kCpuGraph)->getMinMaxEntryValues(lowest, highest);
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, 100.0f);
    EXPECT_GE(entries(qn::AppHealth::kMemoryGraph), 1u);
    health.getGraph(qn::AppHealth::kMemoryGraph)->getMinMaxEntryValues(lowest, highest);
    EXPECT_GT(lowest, 0.0f);
    health.addEntry(0, 42.0f);
    // Exactly one entry also shows that the 1.0 added while disabled was not kept and that the
    // timer does not feed graph 0.
    EXPECT_EQ(entries(0), 1u);
    // Indices outside the six graphs do nothing.
    for (int index : { -1, 6, 7, 1000 })
    {
        health.addEntry(index, 1.0f);
        health.draw(renderer(), index, 0, 0, 96, 64);
        EXPECT_EQ(health.getGraph(index), nullptr);
    }
    EXPECT_EQ(canvas.read(), before) << "an index outside the graphs drew";
    health.draw(renderer(), qn::AppHealth::kCpuGraph, 0, 0, 96, 64);
    // This also gives the earlier equalities their weight: the canvas does change when something
    // is drawn.
    EXPECT_NE(canvas.read(), before) << "an enabled monitor did not draw";

    // Disabled again: no more entries, no profiler.
    health.setEnabled(false);
    EXPECT_EQ(zk::TaskManager::Instance(8).getProfiler(), nullptr);
    // Counted after disabling; the 450 ms that follow would cover about four turns of a 100 ms
    // timer.
    const size_t cpu = entries(qn::AppHealth::kCpuGraph), memory = entries(qn::AppHealth::kMemoryGraph);
    ASSERT_TRUE(runFor(450));
    EXPECT_EQ(entries(qn::AppHealth::kCpuGraph), cpu);
    EXPECT_EQ(entries(qn::AppHealth::kMemoryGraph), memory);
}

TEST_F(AppHealthTest, GraphRangesComeFromTheTableAndTheMonitors)
{
    qn::AppHealth& health = qn::AppHealth::getInstance();
    const struct
    {
        int graph;
        float minimum, maximum;
    } cases[] = {
        { 0, 0.0f, 100.0f },
        { 1, 0.0f, 1.1754944e-38f },
        { 2, 0.0f, 100.0f },
        { 3, 0.0f, root->getSystemMonitor().getMaxMemoryMB() },
        { 4, 0.0f, root->getGPUMonitor().getMaxMemoryMB() },
        { 5, zk::Graph::kUnsetMinimum, zk::Graph::kUnsetMaximum },
    };
    for (const auto& c : cases)
    {
        // Starting from -1 makes an output that was never written fail in the rows whose minimum
        // is 0.
        float minimum = -1, maximum = -1;
        health.getGraph(c.graph)->getMinMax(minimum, maximum);
        EXPECT_EQ(minimum, c.minimum) << "graph " << c.graph;
        EXPECT_EQ(maximum, c.maximum) << "graph " << c.graph;
    }
    EXPECT_EQ(health.getGraph(2)->getCenterValueType(), zk::Graph::CVT_AVERAGE);
    // Without this, the memory row would also pass if the monitor and the graph both reported 0.
    EXPECT_GT(root->getSystemMonitor().getMaxMemoryMB(), 0.0f);
}

} // namespace
