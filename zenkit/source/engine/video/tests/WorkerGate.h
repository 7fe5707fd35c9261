#pragma once

// Keeps every worker of the task manager busy until released, so that threaded tasks queued
// meanwhile stay in the queue (and run only where a caller takes them back).

#include "core/tasks/ZKTask.h"

#include <condition_variable>
#include <mutex>

namespace zktest {

class WorkerGate
{
public:
    explicit WorkerGate(int workers)
    {
        for (int i = 0; i < workers; ++i)
            zk::TaskManager::Instance(4).fireTask(zk::TTM_THREADED, [this] { hold(); }, false);
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return held == workers; });
    }
    // Opens and waits until every held worker has left.
    ~WorkerGate()
    {
        std::unique_lock<std::mutex> l(lock);
        opened = true;
        changed.notify_all();
        changed.wait(l, [&] { return held == 0; });
    }

    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

private:
    void hold()
    {
        std::unique_lock<std::mutex> l(lock);
        ++held;
        changed.notify_all();
        changed.wait(l, [&] { return opened; });
        --held;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool opened = false;
};

} // namespace zktest
