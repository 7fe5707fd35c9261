#include "qn/app/QNAppHealth.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "gfx/ZKGraph.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"

#include <limits>

namespace qn {

namespace {

// The application's task manager, as the core library hands it out.
constexpr uint8_t kTaskManagerThreads = 8;
constexpr float kGraphSeconds = 5.0f;
constexpr int kSamplesPerSecond = 10;

} // namespace

AppHealth& AppHealth::getInstance()
{
    static AppHealth instance;
    return instance;
}

AppHealth::AppHealth()
{
    for (int i = 0; i < kNumGraphs; ++i)
        graphs.push_back(std::make_unique<zk::Graph>(kGraphSeconds));
    // Labels of graph entries live in a pool of static storage: one entry made here builds that
    // pool before this instance is complete, so the pool outlives it at exit.
    graphs[0]->addEntry(0.0f);
    graphs[0]->clear();

    graphs[0]->setMinMax(0.0f, 100.0f);
    graphs[1]->setMinMax(0.0f, std::numeric_limits<float>::min());
    graphs[kCpuGraph]->setMinMax(0.0f, 100.0f);
    graphs[kCpuGraph]->setCenterValueType(zk::Graph::CVT_AVERAGE);
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
    {
        graphs[kMemoryGraph]->setMinMax(0.0f, root->getSystemMonitor().getMaxMemoryMB());
        graphs[kGpuMemoryGraph]->setMinMax(0.0f, root->getGPUMonitor().getMaxMemoryMB());
    }
    startTimerHz(kSamplesPerSecond);
}

AppHealth::~AppHealth()
{
    stopTimer();
}

void AppHealth::setEnabled(bool enable)
{
    enabled.store(enable, std::memory_order_release);
    zk::TaskManager& tasks = zk::TaskManager::Instance(kTaskManagerThreads);
    if (enable)
        tasks.enableProfiler();
    else
        tasks.disableProfiler();
}

zk::Graph* AppHealth::getGraph(int index) const
{
    return index >= 0 && index < kNumGraphs ? graphs[size_t(index)].get() : nullptr;
}

void AppHealth::addEntry(int index, float value)
{
    zk::Graph* graph = getGraph(index);
    if (graph && isEnabled())
        graph->addEntry(value);
}

void AppHealth::draw(zk::Renderer& renderer, int index, float x, float y, float width, float height)
{
    zk::Graph* graph = getGraph(index);
    if (graph && isEnabled())
        graph->draw(renderer, x, y, width, height);
}

void AppHealth::timerCallback()
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    if (!root)
        return;
    zk::SystemMonitor& system = root->getSystemMonitor();
    // Read also while disabled: the load is measured since the previous reading.
    const float load = system.getCpuUsage();
    if (isEnabled())
        graphs[kCpuGraph]->addEntry(load * 100.0f);
    const float usedMB = system.getUsedMemoryMB();
    if (isEnabled())
        graphs[kMemoryGraph]->addEntry(usedMB);
}

} // namespace qn
