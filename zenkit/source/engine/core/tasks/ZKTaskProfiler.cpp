#include "core/tasks/ZKTaskProfiler.h"

#include "core/threads/ZKThread.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>
#include <string>

namespace zk {

const Color QUEUE_COLORS[kNumTaskQueues] = {
    Color(1.0f, 1.0f, 0.0f, 1.0f), // render: yellow
    Color(0.0f, 1.0f, 0.0f, 1.0f), // threaded: green
    Color(1.0f, 1.0f, 1.0f, 1.0f), // message: white
    Color(1.0f, 0.0f, 1.0f, 1.0f), // input: magenta
    Color(0.0f, 0.5f, 1.0f, 1.0f), // control: blue
};

const char* const QUEUE_NAMES[kNumTaskQueues] = { "Renderer", "Threaded", "Message", "Input", "Control" };

class TaskProfiler::TimerThread : public Thread
{
public:
    TimerThread(TaskProfiler& owner, uint32_t intervalMs)
        : Thread("Task Profiler Timer"), profiler(owner), interval(intervalMs)
    {
    }
    ~TimerThread() override { stopThreadNow(); }

protected:
    void run() override
    {
        while (!threadShouldStop())
        {
            profiler.makeSnapshot();
            // Woken at once by a stop.
            wait(interval);
        }
    }

private:
    TaskProfiler& profiler;
    const uint32_t interval;
};

TaskProfiler::TaskProfiler(uint32_t snapshotIntervalMs, Graph::Clock clockMs)
{
    const Color none(0.0f, 0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
    {
        GraphStyle style;
        style.setLineColor(QUEUE_COLORS[i]);
        style.setPointColor(none);
        // Only the first graph draws the background, frame and text; the others lie over it.
        if (i > 0)
        {
            style.setBGColor(none);
            style.setOutlineColor(none);
            style.setTextColor(none);
        }
        graphs[i] = std::make_unique<Graph>(kGraphSeconds, clockMs);
        graphs[i]->setStyle(style);
        graphs[i]->setMinMax(0.0f, 50.0f);
    }
    if (snapshotIntervalMs > 0)
    {
        timer = std::make_unique<TimerThread>(*this, snapshotIntervalMs);
        // A diagnostic: normal priority, like every thread of the library.
        timer->startThread(5);
    }
}

TaskProfiler::~TaskProfiler()
{
    // The timer reads the graphs: it ends before they go.
    timer.reset();
}

uint64_t TaskProfiler::getQueueLength(TaskThreadMode mode) const
{
    if (mode >= kNumTaskQueues)
        return 0;
    const Report& in = arrivals[mode];
    const Report& out = departures[mode];
    const bool outIsNewer =
        out.events.load(std::memory_order_relaxed) >= in.events.load(std::memory_order_relaxed);
    return (outIsNewer ? out : in).length.load(std::memory_order_relaxed);
}

void TaskProfiler::makeSnapshot()
{
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        graphs[i]->addEntry(static_cast<float>(getQueueLength(static_cast<TaskThreadMode>(i))), nullptr);
}

float TaskProfiler::updateRange()
{
    float top = kLowestTop;
    for (const auto& graph : graphs)
    {
        // Drawing drops the expired entries anyway: done first, they no longer widen the range.
        graph->removeExpired();
        float lowest = 0.0f, highest = 0.0f;
        graph->getMinMaxEntryValues(lowest, highest);
        top = std::max(top, highest);
    }
    for (const auto& graph : graphs)
        graph->setMinMax(0.0f, top);
    return top;
}

std::array<TaskProfiler::LegendPosition, kNumTaskQueues> TaskProfiler::layoutLegend(float x, float y, float width,
                                                                                    const TextWidth& textWidth)
{
    std::array<LegendPosition, kNumTaskQueues> positions{};
    float lineY = y + kLegendLineHeight;
    float cursor = x;
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
    {
        const float w = textWidth ? textWidth(QUEUE_NAMES[i]) : Fonts::small14.getStringSize(QUEUE_NAMES[i]);
        // A name wider than the whole rectangle goes on the line it starts: moving it down would
        // only leave an empty line above it.
        if (cursor > x && cursor + w > x + width)
        {
            cursor = x;
            lineY += kLegendLineHeight;
        }
        positions[i] = { cursor, lineY };
        cursor += w + kLegendGap;
    }
    return positions;
}

void TaskProfiler::render(Renderer& renderer, float x, float y, float width, float height)
{
    updateRange();
    for (const auto& graph : graphs)
        graph->draw(renderer, x, y, width, height);
    renderer.pushRenderState(RenderState().withBlendPreset(BP_PREMULTIPLIED));
    const auto positions = layoutLegend(x, y, width);
    for (uint32_t i = 0; i < kNumTaskQueues; ++i)
        renderer.drawText(Fonts::small14, positions[i].x, positions[i].y, QUEUE_COLORS[i], std::string(QUEUE_NAMES[i]));
    renderer.popRenderState();
}

} // namespace zk
