#pragma once

namespace zk {

// Enters the lock for the guard's scope. Works over any lock with enter() and exit().
template <typename Lock>
class ScopedLockT
{
public:
    explicit ScopedLockT(Lock& l) : lock(l) { lock.enter(); }
    ~ScopedLockT()
    {
        if (held)
            lock.exit();
    }

    // Leaves the lock before the end of the scope (once).
    void exit()
    {
        if (held)
        {
            held = false;
            lock.exit();
        }
    }

    ScopedLockT(const ScopedLockT&) = delete;
    ScopedLockT& operator=(const ScopedLockT&) = delete;

private:
    Lock& lock;
    bool held = true;
};

// Tries the lock once; leaves it at the end of the scope only when the try succeeded.
template <typename Lock>
class ScopedTryLockT
{
public:
    explicit ScopedTryLockT(Lock& l) : lock(l), held(l.tryEnter()) {}
    ~ScopedTryLockT()
    {
        if (held)
            lock.exit();
    }

    bool isLocked() const { return held; }

    ScopedTryLockT(const ScopedTryLockT&) = delete;
    ScopedTryLockT& operator=(const ScopedTryLockT&) = delete;

private:
    Lock& lock;
    bool held;
};

} // namespace zk
