/*
 * Spreads independent jobs over threads and waits for them. run picks one of three ways: a plain
 * loop, a task group, or its own threads when no task manager exists.
 */
#include "codec/ZKSliceJobs.h"

#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"

#include <thread>
#include <vector>

namespace zk::slicejobs {

bool haveTaskThreads()
{
    return TaskManager::InstanceNoCreate() != nullptr;
}

unsigned maxThreads()
{
    if (TaskManager* manager = TaskManager::InstanceNoCreate())
        return manager->getMaxNumTaskThreads() ? manager->getMaxNumTaskThreads() : 1u;
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, where subtracting 2 would wrap around. 4 gives 2 and 8
    // gives 6.
    return hw < 5 ? 2u : hw - 2u;
}

void run(size_t count, const std::function<void(size_t)>& job, bool parallel)
{
    if (!parallel || count < 2)
    {
        for (size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    if (TaskManager::InstanceNoCreate() != nullptr)
    {
        TaskGroup group;
        group.setPriority(TaskPriority::ASAP);
        group.setUncollapseSettings(UncollapseSettings{true, 3});
        group.setUncollapseOnExecute(true);
        // job is captured by reference, which holds because run outlives the sub-tasks; i must be
        // copied.
        for (size_t i = 0; i < count; ++i)
            group.addSubTask([&job, i] { job(i); });
        group.execute();
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back([&job, i] { job(i); });
    job(0);
    // Destroying an unjoined std::thread would terminate the program.
    for (std::thread& t : threads)
        t.join();
}

} // namespace zk::slicejobs
