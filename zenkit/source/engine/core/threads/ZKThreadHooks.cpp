#include "core/threads/ZKThreadHooks.h"

#include <atomic>

namespace zk {

namespace {

std::atomic<ThreadHook> startHook{ nullptr };
std::atomic<ThreadHook> endHook{ nullptr };
// The end hook that goes with the start hook this thread ran, so a change of hooks while it runs
// never ends what it did not start.
thread_local ThreadHook startedEndHook = nullptr;

} // namespace

void setThreadHooks(ThreadHook onStart, ThreadHook onEnd)
{
    startHook.store(nullptr, std::memory_order_release);
    endHook.store(onEnd, std::memory_order_release);
    startHook.store(onStart, std::memory_order_release);
}

void runThreadStartHook()
{
    if (const ThreadHook hook = startHook.load(std::memory_order_acquire))
    {
        startedEndHook = endHook.load(std::memory_order_acquire);
        hook();
    }
}

void runThreadEndHook()
{
    if (const ThreadHook hook = startedEndHook)
    {
        startedEndHook = nullptr;
        hook();
    }
}

} // namespace zk
