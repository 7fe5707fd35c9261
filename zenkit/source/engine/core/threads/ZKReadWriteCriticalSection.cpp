/*
 * Tracks readers by thread and one writer with its depth, all guarded by a briefly held
 * std::mutex; blocked threads sleep on one shared condition variable. The enter calls wait on the
 * same internal tests that the try calls run once, and a test that passes records the ownership
 * itself. An exit must come from a thread that holds that kind of lock; otherwise it logs an error
 * and changes nothing.
 */
#include "core/threads/ZKReadWriteCriticalSection.h"

#include "core/ZKLogger.h"

#include <algorithm>

namespace zk {

ReadWriteCriticalSection::ReadWriteCriticalSection(bool, const char*)
{
    // Up to 16 threads can read at once before push_back has to allocate under the mutex.
    readers.reserve(16);
}

ReadWriteCriticalSection::~ReadWriteCriticalSection() = default;

bool ReadWriteCriticalSection::tryEnterReadInternal(ThreadID me)
{
    auto it = std::find(readers.begin(), readers.end(), me);
    // Re-entry passes even while a writer waits: that writer needs this reader gone, so blocking
    // here would deadlock both.
    if (it != readers.end())
    {
        ++it->count;
        return true;
    }
    // The writer may read too, and its entry outlives exitWrite, so leaving the write lock first
    // keeps it as a reader.
    if (writeCount + waitingWriters == 0 || writer == me)
    {
        readers.push_back({ me, 1 });
        return true;
    }
    return false;
}

bool ReadWriteCriticalSection::tryEnterWriteInternal(ThreadID me)
{
    const bool noWriterButMe = writer == 0 || writer == me;
    const bool soleReaderIsMe = readers.empty() || (readers.size() == 1 && readers[0].thread == me);
    if (!(noWriterButMe && soleReaderIsMe))
        return false;
    ++writeCount;
    writer = me;
    return true;
}

void ReadWriteCriticalSection::enterRead()
{
    const ThreadID me = currentThreadID();
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [&] { return tryEnterReadInternal(me); });
}

bool ReadWriteCriticalSection::tryEnterRead()
{
    const ThreadID me = currentThreadID();
    std::lock_guard<std::mutex> lock(mutex);
    return tryEnterReadInternal(me);
}

void ReadWriteCriticalSection::exitRead()
{
    const ThreadID me = currentThreadID();
    bool owned = false;
    bool wakeWriters = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find(readers.begin(), readers.end(), me);
        if (it != readers.end())
        {
            owned = true;
            if (--it->count == 0)
            {
                readers.erase(it);
                // Only writers wait for readers to leave.
                wakeWriters = waitingWriters > 0;
            }
        }
    }
    // The guard above has released the mutex on every path; log and wake outside it.
    if (!owned)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "exitRead", 79, "Trying to release a read lock you dont have.");
        return;
    }
    if (wakeWriters)
        condition.notify_all();
}

void ReadWriteCriticalSection::enterWrite()
{
    const ThreadID me = currentThreadID();
    std::unique_lock<std::mutex> lock(mutex);
    // Counted before the wait so that new readers are refused from now on; otherwise overlapping
    // readers could hold the writer off forever.
    ++waitingWriters;
    condition.wait(lock, [&] { return tryEnterWriteInternal(me); });
    --waitingWriters;
}

bool ReadWriteCriticalSection::tryEnterWrite()
{
    const ThreadID me = currentThreadID();
    std::lock_guard<std::mutex> lock(mutex);
    return tryEnterWriteInternal(me);
}

void ReadWriteCriticalSection::exitWrite()
{
    const ThreadID me = currentThreadID();
    bool owned = false;
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (writer == me && writeCount > 0)
        {
            owned = true;
            if (--writeCount == 0)
            {
                writer = 0;
                released = true;
            }
        }
    }
    if (!owned)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "exitWrite", 125, "Trying to release a write lock you dont have.");
        return;
    }
    // Readers and writers sleep on the same condition, so waking just one could pick a reader
    // still barred by a waiting writer.
    if (released)
        condition.notify_all();
}

} // namespace zk
