#pragma once

// The video pass's write tasks, oldest first, and the back-pressure that bounds them: before a
// write starts, the pass waits for every pending write when free memory is below 300 MB or below
// five frames' worth, or when as many writes are pending as there are task threads. Waiting runs
// writes still queued on the calling thread and blocks (timed) on the completion of the oldest
// write running on a worker; it never spins.
//
// Used by one thread, the host's; the writes themselves run on the core's task threads.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace zk {
class TaskHandle;
}

namespace tlxexport {

class PendingWrites
{
public:
    static constexpr float kMinimumFreeMB = 300.0f;
    static constexpr double kFramesOfHeadroom = 5.0;

    // availableMB: free main memory now, in MB. taskThreads: the task manager's worker count.
    PendingWrites(std::function<float()> availableMB, unsigned taskThreads);
    ~PendingWrites();

    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    static bool mustWait(float availableMB, double frameMB, size_t pending, unsigned taskThreads);

    // Forgets writes that have completed.
    void removeCompleted();
    // The decision for a frame of frameBytes (after removing completed writes): when it must
    // wait, every pending write is finished first. Returns whether it waited; the figures it
    // decided on go to the out-parameters when given.
    bool makeRoom(uint64_t frameBytes, float* availableMB = nullptr, double* frameMB = nullptr,
                  size_t* pendingBefore = nullptr);
    // Queues the write on the task threads at video-recording priority.
    void start(std::function<void()> write);
    // Every pending write finished: queued ones run here, running ones are waited for.
    void finishAll();
    // Queued writes are dropped unrun; running ones are waited for.
    void dropQueued();

    size_t size() const { return handles.size(); }
    unsigned getTaskThreads() const { return taskThreads; }

private:
    // Empties the list, walking from the oldest (or newest) handle.
    void drain(bool oldestFirst);

    std::function<float()> availableMB;
    unsigned taskThreads;
    std::deque<std::unique_ptr<zk::TaskHandle>> handles;
};

} // namespace tlxexport
