#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskProfiler.h"
#include "gfx/fonts/ZKFont.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk;

// A clock the test moves by hand (milliseconds).
struct ManualClock
{
    std::shared_ptr<std::atomic<double>> ms = std::make_shared<std::atomic<double>>(1000.0);
    Graph::Clock clock() const
    {
        auto now = ms;
        return [now] { return now->load(); };
    }
    void advance(double by) { ms->store(ms->load() + by); }
};

// What the profiler is told and when: lengths per queue (render, threaded, message, input,
// control) with a snapshot after each row, the clock moved before it.
struct Row
{
    double advanceMs;
    uint64_t lengths[kNumTaskQueues];
};

TEST(TaskProfilerTest, GraphsSpanTenOrTheLargestLengthStillInTheirHistory)
{
    const struct
    {
        const char* name;
        std::vector<Row> rows;
        double advanceBeforeDrawMs;
        float top;
    } cases[] = {
        { "nothing sampled yet", {}, 0, 10.0f },
        { "all queues empty", { { 0, { 0, 0, 0, 0, 0 } } }, 0, 10.0f },
        { "lengths below ten", { { 0, { 3, 7, 0, 9, 1 } } }, 0, 10.0f },
        { "a message queue of 40", { { 0, { 0, 0, 40, 0, 0 } } }, 0, 40.0f },
        { "a control queue of 40", { { 0, { 0, 0, 0, 0, 40 } } }, 0, 40.0f },
        { "the largest of several", { { 0, { 12, 40, 0, 0, 0 } }, { 20, { 0, 33, 0, 0, 0 } } }, 0, 40.0f },
        { "40 emptied, still in the window", { { 0, { 0, 40, 0, 0, 0 } }, { 9000, { 0, 0, 0, 0, 0 } } }, 900,
          40.0f },
        { "40 emptied, gone with its window", { { 0, { 0, 40, 0, 0, 0 } }, { 9000, { 0, 0, 0, 0, 0 } } }, 1100,
          10.0f },
        { "a newer 25 outlives an expired 40", { { 0, { 40, 0, 0, 0, 0 } }, { 5000, { 0, 0, 25, 0, 0 } } }, 6000,
          25.0f },
    };
    for (const auto& c : cases)
    {
        ManualClock clock;
        TaskProfiler profiler(0, clock.clock());
        ASSERT_FALSE(profiler.hasTimer());
        uint64_t events = 0;
        for (const Row& row : c.rows)
        {
            clock.advance(row.advanceMs);
            ++events;
            for (uint32_t q = 0; q < kNumTaskQueues; ++q)
                profiler.taskExecuted(static_cast<TaskThreadMode>(q), row.lengths[q], events);
            profiler.makeSnapshot();
        }
        clock.advance(c.advanceBeforeDrawMs);
        EXPECT_EQ(profiler.updateRange(), c.top) << c.name;
        for (uint32_t q = 0; q < kNumTaskQueues; ++q)
        {
            float low = -1.0f, high = -1.0f;
            profiler.getGraph(static_cast<TaskThreadMode>(q)).getMinMax(low, high);
            EXPECT_EQ(low, 0.0f) << c.name << ", graph " << q;
            EXPECT_EQ(high, c.top) << c.name << ", graph " << q;
        }
    }
}

// Arrivals and departures report into separate slots; the report that has seen more of the
// queue's events gives the length, whichever side it came from and in whatever order.
TEST(TaskProfilerTest, TheNewerReportGivesTheLength)
{
    struct Report
    {
        bool arrival;
        uint64_t length;
        uint64_t events;
    };
    const struct
    {
        const char* name;
        std::vector<Report> reports;
        uint64_t length;
    } cases[] = {
        { "none yet", {}, 0 },
        { "an arrival", { { true, 1, 1 } }, 1 },
        { "40 queued, one taken", { { true, 40, 40 }, { false, 39, 41 } }, 39 },
        { "taken, then one more queued", { { true, 40, 40 }, { false, 39, 41 }, { true, 40, 42 } }, 40 },
        // A picker that read the queue before the last arrival reports after it.
        { "a late report of an older state", { { true, 40, 42 }, { false, 38, 41 } }, 40 },
        { "a late arrival report", { { false, 0, 80 }, { true, 1, 79 } }, 0 },
        { "drained", { { true, 5, 5 }, { false, 4, 6 }, { false, 0, 10 } }, 0 },
    };
    for (const auto& c : cases)
    {
        TaskProfiler profiler(0);
        for (const Report& r : c.reports)
        {
            if (r.arrival)
                profiler.taskQueued(TTM_THREADED, r.length > 0 ? r.length - 1 : 0, r.length, r.events);
            else
                profiler.taskExecuted(TTM_THREADED, r.length, r.events);
        }
        EXPECT_EQ(profiler.getQueueLength(TTM_THREADED), c.length) << c.name;
        profiler.makeSnapshot();
        float low = 0, high = 0;
        profiler.getGraph(TTM_THREADED).getMinMaxEntryValues(low, high);
        EXPECT_EQ(high, static_cast<float>(c.length)) << c.name;
        EXPECT_EQ(profiler.getQueueLength(TTM_RENDER), 0u) << c.name;
    }
}

TEST(TaskProfilerTest, LegendWrapsInFourteenPixelLines)
{
    // Seven pixels a character: Renderer 56, Threaded 56, Message 49, Input 35, Control 49.
    const auto width = [](const char* text) { return 7.0f * static_cast<float>(std::strlen(text)); };
    const struct
    {
        const char* name;
        float width;
        TaskProfiler::LegendPosition expected[kNumTaskQueues];
    } cases[] = {
        { "one line", 400, { { 100, 64 }, { 161, 64 }, { 222, 64 }, { 276, 64 }, { 316, 64 } } },
        // The last name ends exactly at the right edge: no wrap.
        { "one line, exactly", 265, { { 100, 64 }, { 161, 64 }, { 222, 64 }, { 276, 64 }, { 316, 64 } } },
        { "two lines", 260, { { 100, 64 }, { 161, 64 }, { 222, 64 }, { 276, 64 }, { 100, 78 } } },
        { "three lines", 120, { { 100, 64 }, { 161, 64 }, { 100, 78 }, { 154, 78 }, { 100, 92 } } },
        // Narrower than any name: one per line, none on an empty line of its own.
        { "one name a line", 30, { { 100, 64 }, { 100, 78 }, { 100, 92 }, { 100, 106 }, { 100, 120 } } },
    };
    for (const auto& c : cases)
    {
        const auto positions = TaskProfiler::layoutLegend(100, 50, c.width, width);
        for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        {
            EXPECT_EQ(positions[i].x, c.expected[i].x) << c.name << ", " << QUEUE_NAMES[i];
            EXPECT_EQ(positions[i].y, c.expected[i].y) << c.name << ", " << QUEUE_NAMES[i];
        }
    }
}

// With the built-in 14-pixel font, across rectangle widths: names in reading order, lines 14
// apart from y + 14, none past the right edge unless alone on its line, fewer lines as the
// rectangle widens, one line when it is wide enough.
TEST(TaskProfilerTest, LegendInTheBuiltInFontStaysInsideItsRectangle)
{
    float widths[kNumTaskQueues];
    float total = 0;
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
    {
        widths[i] = Fonts::small14.getStringSize(QUEUE_NAMES[i]);
        ASSERT_GT(widths[i], 10.0f) << QUEUE_NAMES[i];
        total += widths[i] + TaskProfiler::kLegendGap;
    }
    int previousLines = kNumTaskQueues + 1;
    for (float width = 1; width <= total + 20; width += 3)
    {
        const float x = 30, y = 200;
        const auto at = TaskProfiler::layoutLegend(x, y, width);
        int lines = 1;
        for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        {
            const float line = (at[i].y - (y + 14)) / 14;
            EXPECT_EQ(line, std::floor(line)) << "width " << width << ", " << QUEUE_NAMES[i];
            const bool startsLine = i == 0 || at[i].y > at[i - 1].y;
            const float expectedX = startsLine ? x : at[i - 1].x + widths[i - 1] + TaskProfiler::kLegendGap;
            EXPECT_FLOAT_EQ(at[i].x, expectedX) << "width " << width << ", " << QUEUE_NAMES[i];
            EXPECT_TRUE(startsLine || at[i].x + widths[i] <= x + width)
                << "width " << width << ", " << QUEUE_NAMES[i];
            if (i > 0)
            {
                EXPECT_TRUE(at[i].y == at[i - 1].y || at[i].y == at[i - 1].y + 14)
                    << "width " << width << ", " << QUEUE_NAMES[i];
                lines += at[i].y > at[i - 1].y ? 1 : 0;
            }
        }
        EXPECT_EQ(at[0].y, y + 14) << "width " << width;
        EXPECT_LE(lines, previousLines) << "width " << width;
        previousLines = lines;
        if (width >= total)
        {
            EXPECT_EQ(lines, 1) << "width " << width;
        }
    }
    EXPECT_EQ(previousLines, 1);
}

class TaskManagerProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = &TaskManager::Instance(2); }
    void TearDown() override { TaskManager::DeleteInstance(); }

    Task* queue(TaskThreadMode mode)
    {
        Task* task = manager->constructTask(mode, TaskPriority::AVERAGE, [] {}, false);
        manager->queueTask(task);
        return task;
    }

    TaskManager* manager = nullptr;
};

TEST_F(TaskManagerProfilerTest, QueuesReportTheirLengths)
{
    EXPECT_EQ(manager->getProfiler(), nullptr);
    manager->enableProfiler();
    TaskProfiler* profiler = manager->getProfiler();
    ASSERT_NE(profiler, nullptr);
    EXPECT_TRUE(profiler->hasTimer());

    for (int i = 0; i < 40; ++i)
        queue(TTM_MESSAGE);
    EXPECT_EQ(profiler->getQueueLength(TTM_MESSAGE), 40u);
    profiler->makeSnapshot();
    EXPECT_EQ(profiler->updateRange(), 40.0f);

    // Each run reports what is left.
    EXPECT_TRUE(manager->executeNextTask(TTM_MESSAGE));
    EXPECT_EQ(profiler->getQueueLength(TTM_MESSAGE), 39u);
    manager->executeTasks(TTM_MESSAGE, 0.0);
    EXPECT_EQ(profiler->getQueueLength(TTM_MESSAGE), 0u);

    // Taking tasks back counts too.
    Task* first = queue(TTM_RENDER);
    queue(TTM_RENDER);
    queue(TTM_RENDER);
    queue(TTM_INPUT);
    EXPECT_EQ(profiler->getQueueLength(TTM_RENDER), 3u);
    EXPECT_TRUE(manager->unqueueTask(first, false));
    EXPECT_EQ(profiler->getQueueLength(TTM_RENDER), 2u);
    EXPECT_EQ(profiler->getQueueLength(TTM_INPUT), 1u);

    // A profiler that replaces another starts from the lengths of the moment.
    manager->enableProfiler();
    TaskProfiler* second = manager->getProfiler();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getQueueLength(TTM_RENDER), 2u);
    EXPECT_EQ(second->getQueueLength(TTM_INPUT), 1u);
    EXPECT_EQ(second->getQueueLength(TTM_MESSAGE), 0u);
    manager->clearAllQueues();
    for (uint32_t q = 0; q < kNumTaskQueues; ++q)
        EXPECT_EQ(second->getQueueLength(static_cast<TaskThreadMode>(q)), 0u) << q;

    manager->disableProfiler();
    EXPECT_EQ(manager->getProfiler(), nullptr);
    queue(TTM_MESSAGE); // reports to nobody
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 1u);
}

TEST_F(TaskManagerProfilerTest, TheTimerSamplesOnItsOwn)
{
    manager->enableProfiler();
    TaskProfiler* profiler = manager->getProfiler();
    ASSERT_NE(profiler, nullptr);
    for (int i = 0; i < 7; ++i)
        queue(TTM_CONTROL);
    // Waits for samples, however slow the machine; no time is asserted.
    const Graph& control = profiler->getGraph(TTM_CONTROL);
    float low = 0, high = 0;
    for (;;)
    {
        control.getMinMaxEntryValues(low, high);
        if (high == 7.0f)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (uint32_t q = 0; q < kNumTaskQueues; ++q)
        EXPECT_GT(profiler->getGraph(static_cast<TaskThreadMode>(q)).getNumEntries(), 0u) << q;
    // Destroying the manager with the profiler on ends its timer too.
}

// 32 threads queue into every queue while the profiler is switched on, replaced and off again
// and drawn (its data side); workers and a drainer run the tasks. A report reaching a freed
// profiler shows under AddressSanitizer, unsynchronised counts under ThreadSanitizer.
TEST_F(TaskManagerProfilerTest, ThirtyTwoThreadsQueueWhileTheProfilerIsReplaced)
{
    constexpr int kProducers = 32;
    constexpr int kTasksEach = 600;
    std::atomic<long> ran{ 0 };
    std::atomic<int> producing{ kProducers };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i)
            {
                const auto mode = static_cast<TaskThreadMode>((p + i) % kNumTaskQueues);
                manager->fireTask(mode, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); }, false);
            }
            producing.fetch_sub(1);
        });
    const long total = static_cast<long>(kProducers) * kTasksEach;
    std::thread drainer([&] {
        while (ran.load() < total)
        {
            for (TaskThreadMode mode : { TTM_RENDER, TTM_MESSAGE, TTM_INPUT, TTM_CONTROL })
                manager->executeTasks(mode, 0.0);
            std::this_thread::yield();
        }
    });
    // The switching thread is also the one that draws, as getProfiler's contract asks.
    int switches = 0;
    while (producing.load() > 0 || switches < 50)
    {
        switch (switches++ % 3)
        {
        case 0:
        case 1:
            manager->enableProfiler();
            break;
        default:
            manager->disableProfiler();
            break;
        }
        if (TaskProfiler* profiler = manager->getProfiler())
        {
            profiler->makeSnapshot();
            EXPECT_GE(profiler->updateRange(), TaskProfiler::kLowestTop);
        }
    }
    for (auto& t : producers)
        t.join();
    drainer.join();
    EXPECT_EQ(ran.load(), total);
    // Drained: a profiler now starts from empty queues.
    manager->enableProfiler();
    for (uint32_t q = 0; q < kNumTaskQueues; ++q)
        EXPECT_EQ(manager->getProfiler()->getQueueLength(static_cast<TaskThreadMode>(q)), 0u) << q;
}

} // namespace
