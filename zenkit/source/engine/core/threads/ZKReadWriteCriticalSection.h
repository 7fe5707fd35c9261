#pragma once

#include "core/threads/ZKThreadID.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zk {

// Many readers or one writer. Both kinds are re-entrant per thread; a waiting writer keeps
// new readers out (threads that already read may re-enter); the writer may also read; a sole
// reader may upgrade to writing. The name only documents the lock.
class ReadWriteCriticalSection
{
public:
    struct ReentryCount
    {
        ThreadID thread;
        uint32_t count;
        bool operator==(ThreadID id) const { return thread == id; }
    };

    explicit ReadWriteCriticalSection(bool documentary = false, const char* name = nullptr);
    virtual ~ReadWriteCriticalSection();

    ReadWriteCriticalSection(const ReadWriteCriticalSection&) = delete;
    ReadWriteCriticalSection& operator=(const ReadWriteCriticalSection&) = delete;

    void enterRead();
    bool tryEnterRead();
    void exitRead();

    void enterWrite();
    bool tryEnterWrite();
    void exitWrite();

private:
    bool tryEnterReadInternal(ThreadID me);
    bool tryEnterWriteInternal(ThreadID me);

    std::condition_variable condition;
    std::mutex mutex;
    uint32_t waitingWriters = 0;
    ThreadID writer = 0;
    uint32_t writeCount = 0;
    std::vector<ReentryCount> readers;
};

class ScopedReadLock
{
public:
    explicit ScopedReadLock(ReadWriteCriticalSection& l) : lock(l) { lock.enterRead(); }
    ~ScopedReadLock() { lock.exitRead(); }

    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

private:
    ReadWriteCriticalSection& lock;
};

class ScopedWriteLock
{
public:
    explicit ScopedWriteLock(ReadWriteCriticalSection& l) : lock(l) { lock.enterWrite(); }
    ~ScopedWriteLock() { endScope(); }

    // Leaves the write lock before the end of the scope (once).
    void endScope()
    {
        if (held)
        {
            held = false;
            lock.exitWrite();
        }
    }

    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

private:
    ReadWriteCriticalSection& lock;
    bool held = true;
};

} // namespace zk
