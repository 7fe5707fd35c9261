#pragma once

#include "core/threads/ZKCriticalSection.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zk {

// The pools' short-lived keep: freed objects (textures, pixel buffers) with the time, in
// milliseconds of the monotonic clock, at which they expire, in order of release. Every operation
// takes the list's own lock; the objects are not owned here (the pool destroys what it takes out).
template <typename T>
class ReusableList
{
public:
    explicit ReusableList(const char* lockName) : lock(false, lockName) {}

    void add(int64_t expiry, T* item)
    {
        ScopedLock guard(lock);
        entries.emplace_back(expiry, item);
    }

    // The most recently released item that accept takes, out of the list; null when none.
    template <typename Accept>
    T* takeNewest(Accept accept)
    {
        ScopedLock guard(lock);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (accept(*it->second))
            {
                T* item = it->second;
                entries.erase(std::next(it).base());
                return item;
            }
        return nullptr;
    }

    // The items whose expiry lies before now, out of the list. A busy lock is waited for only
    // when asked; otherwise nothing is taken this time.
    std::vector<T*> takeExpired(int64_t now, bool waitIfBusy)
    {
        std::vector<T*> expired;
        bool locked = lock.tryEnter();
        if (!locked && waitIfBusy)
        {
            lock.enter();
            locked = true;
        }
        if (!locked)
            return expired;
        auto end = entries.begin();
        while (end != entries.end() && end->first < now)
            expired.push_back((end++)->second);
        entries.erase(entries.begin(), end);
        lock.exit();
        return expired;
    }

    std::vector<T*> takeAll()
    {
        ScopedLock guard(lock);
        std::vector<T*> all;
        for (const auto& entry : entries)
            all.push_back(entry.second);
        entries.clear();
        return all;
    }

    // f(expiry, item) for every entry, oldest first, under the lock.
    template <typename F>
    void forEach(F f)
    {
        ScopedLock guard(lock);
        for (const auto& entry : entries)
            f(entry.first, *entry.second);
    }

    size_t size()
    {
        ScopedLock guard(lock);
        return entries.size();
    }

private:
    CriticalSection lock;
    std::vector<std::pair<int64_t, T*>> entries;
};

} // namespace zk
