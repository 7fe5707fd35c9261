#pragma once

#include <deque>
#include <utility>

#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKThread.h"

namespace zk {

// A spin-locked FIFO for handing pointers and shared pointers between threads. Every operation
// holds the lock for a few instructions only.
template <typename T>
class ThreadSafeQueue
{
public:
    ThreadSafeQueue() : lock(false, "ThreadSafeQueue lock") {}

    void push(T value)
    {
        ScopedLockT<SpinLock> guard(lock);
        items.push_back(std::move(value));
    }

    // The front element, removed; an empty value when the queue is empty.
    T peekAndPop()
    {
        ScopedLockT<SpinLock> guard(lock);
        if (items.empty())
            return T{};
        T value = std::move(items.front());
        items.pop_front();
        return value;
    }

    // A copy of the front element, or an empty value.
    T peek()
    {
        ScopedLockT<SpinLock> guard(lock);
        return items.empty() ? T{} : items.front();
    }

    // Drops the front element and returns a copy of the new front, or an empty value.
    T popAndPeek()
    {
        ScopedLockT<SpinLock> guard(lock);
        if (!items.empty())
            items.pop_front();
        return items.empty() ? T{} : items.front();
    }

    size_t size()
    {
        ScopedLockT<SpinLock> guard(lock);
        return items.size();
    }

    bool empty() { return size() == 0; }

private:
    SpinLock lock;
    std::deque<T> items;
};

} // namespace zk
