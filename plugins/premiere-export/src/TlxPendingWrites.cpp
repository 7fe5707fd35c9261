#include "TlxPendingWrites.h"

#include "core/tasks/ZKTaskHandle.h"

namespace tlxexport {

namespace {

// How long one wait on a running write blocks before the list is walked again: a queued write
// behind it may have been picked up meanwhile or be runnable here.
constexpr uint32_t kWaitStepMs = 20;

} // namespace

PendingWrites::PendingWrites(std::function<float()> available, unsigned threads)
    : availableMB(std::move(available)), taskThreads(threads)
{
}

PendingWrites::~PendingWrites()
{
    dropQueued();
}

bool PendingWrites::mustWait(float available, double frameMB, size_t pending, unsigned threads)
{
    return available < kMinimumFreeMB || kFramesOfHeadroom * frameMB > static_cast<double>(available) ||
           pending >= threads;
}

void PendingWrites::removeCompleted()
{
    for (auto it = handles.begin(); it != handles.end();) {
        if ((*it)->getCompletionEvent().isTriggered()) {
            (*it)->stop(false); // forgets the finished task
            it = handles.erase(it);
        } else {
            ++it;
        }
    }
}

bool PendingWrites::makeRoom(uint64_t frameBytes, float* availableOut, double* frameMBOut, size_t* pendingOut)
{
    const float available = availableMB ? availableMB() : 1024.0f;
    const double frameMB = static_cast<double>(frameBytes) / 1024.0 / 1024.0;
    if (availableOut)
        *availableOut = available;
    if (frameMBOut)
        *frameMBOut = frameMB;
    if (pendingOut)
        *pendingOut = handles.size();
    if (!mustWait(available, frameMB, handles.size(), taskThreads))
        return false;
    drain(true);
    return true;
}

void PendingWrites::start(std::function<void()> write)
{
    auto handle = std::make_unique<zk::TaskHandle>();
    handle->start(zk::TTM_THREADED, zk::TaskPriority::VIDEO_RECORDING, std::move(write), true);
    handles.push_back(std::move(handle));
}

void PendingWrites::finishAll()
{
    drain(false);
}

void PendingWrites::dropQueued()
{
    while (!handles.empty()) {
        handles.back()->stop(false);
        handles.pop_back();
    }
}

void PendingWrites::drain(bool oldestFirst)
{
    while (!handles.empty()) {
        bool removed = false;
        const size_t n = handles.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = oldestFirst ? k : n - 1 - k;
            // 0: finished, 1: was queued and ran here; 2: a worker runs it.
            if (handles[i]->tryStop(true) != 2) {
                handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                break;
            }
        }
        if (!removed) {
            // Every pending write runs on a worker: block on the oldest.
            handles.front()->getCompletionEvent().waitForTrigger(kWaitStepMs);
        }
    }
}

} // namespace tlxexport
