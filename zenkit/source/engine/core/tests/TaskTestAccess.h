#pragma once

// Test-only access to the task manager's and task handle's insides.

#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"

#include <string>
#include <vector>

namespace zk {

struct TaskManagerTestAccess
{
    // The clock of the time budgets.
    static void setClock(TaskManager& manager, TaskManager::TickSource source) { manager.tickSource = source; }
    static const PoolAllocator& taskPool(const TaskManager& manager) { return manager.taskPool; }
    static std::vector<std::string> workerNames(const TaskManager& manager)
    {
        std::vector<std::string> names;
        for (const auto& thread : manager.threads)
            names.push_back(thread->getThreadName());
        return names;
    }
    // Set once the manager's destructor has begun.
    static bool isShuttingDown(const TaskManager& manager) { return manager.shuttingDown.load(); }
    // How often a priority change asked this queue to re-sort.
    static uint32_t priorityChanges(const TaskManager& manager, TaskThreadMode mode)
    {
        return manager.queues[mode].priorityChanges.load();
    }
};

struct TaskHandleTestAccess
{
    // What stop does once it has seen the task pending: as when the task ends (and its slot is
    // reused) between that check and the removal.
    static int stopAfterThePendingCheck(TaskHandle& handle, bool runNow) { return handle.stopPending(runNow); }
};

} // namespace zk
