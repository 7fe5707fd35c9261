#pragma once

// Gates that order work on the worker pool in tests: an event with a generous deadline, and a
// hold on every worker, so tasks queued meanwhile stay in the queue until it opens.

#include "core/tasks/ZKTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mediatest {

// An event with a generous deadline on its wait.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> hold(lock);
        opened = true;
        wake.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        return wake.wait_for(hold, std::chrono::seconds(60), [&] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool opened = false;
};

// Holds every worker of the pool on a task until it is opened, so tasks queued meanwhile stay in
// the queue.
class WorkerGate
{
public:
    WorkerGate()
    {
        zk::TaskManager& tasks = zk::TaskManager::Instance(4);
        const int workers = tasks.getMaxNumTaskThreads();
        for (int i = 0; i < workers; ++i)
            tasks.fireTask(
                zk::TTM_THREADED,
                [this] {
                    held.fetch_add(1);
                    {
                        std::lock_guard<std::mutex> hold(startedLock);
                        startedWake.notify_all();
                    }
                    gate.wait();
                    held.fetch_sub(1);
                },
                false, 127);
        std::unique_lock<std::mutex> hold(startedLock);
        allHeld = startedWake.wait_for(hold, std::chrono::seconds(60), [&] { return held.load() == workers; });
    }
    ~WorkerGate()
    {
        open();
        // The tasks refer to this gate: they end before it goes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (held.load() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    void open() { gate.open(); }
    bool holdsAll() const { return allHeld; }

private:
    Gate gate;
    std::atomic<int> held{ 0 };
    std::mutex startedLock;
    std::condition_variable startedWake;
    bool allHeld = false;
};

} // namespace mediatest
