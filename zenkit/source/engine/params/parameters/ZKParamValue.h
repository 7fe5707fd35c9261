#pragma once

#include "core/threads/ZKSpinLock.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace zk {

// Values that fit one lock-free word are stored atomically; the others (texts, files, colours,
// ranges, vectors) under a short spin lock of their own, so that a reader on another thread
// always gets a whole value that some writer stored.
template <typename T>
constexpr bool storesAtomicallyCheck()
{
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= 8)
        return std::atomic<T>::is_always_lock_free;
    else
        return false;
}

template <typename T>
inline constexpr bool storesAtomically = storesAtomicallyCheck<T>();

// The storage of one parameter value, readable and writable from any thread. Reads give a copy.
// Writes publish with release and reads acquire, so what a writer did before storing is seen by
// whoever reads the stored value.
template <typename T, bool Atomic = storesAtomically<T>>
class ParamValue
{
public:
    ParamValue() = default;
    ParamValue(const T& initial) : stored(initial) {}
    ParamValue(const ParamValue& other) : stored(other.load()) {}
    ParamValue& operator=(const ParamValue& other) { return *this = other.load(); }

    T load() const { return stored.load(std::memory_order_acquire); }
    void store(const T& next) { stored.store(next, std::memory_order_release); }

    operator T() const { return load(); }
    ParamValue& operator=(const T& next)
    {
        store(next);
        return *this;
    }

private:
    std::atomic<T> stored{};
};

template <typename T>
class ParamValue<T, false>
{
public:
    ParamValue() = default;
    ParamValue(const T& initial) : stored(initial) {}
    ParamValue(const ParamValue& other) : stored(other.load()) {}
    ParamValue& operator=(const ParamValue& other) { return *this = other.load(); }

    T load() const
    {
        ScopedSpinLock hold(lock);
        return stored;
    }

    // The copy is made before and the old value destroyed after the lock, so the lock covers
    // only the swap.
    void store(const T& next)
    {
        T incoming(next);
        {
            ScopedSpinLock hold(lock);
            std::swap(stored, incoming);
        }
    }

    operator T() const { return load(); }
    ParamValue& operator=(const T& next)
    {
        store(next);
        return *this;
    }

private:
    mutable SpinLock lock;
    T stored{};
};

} // namespace zk
