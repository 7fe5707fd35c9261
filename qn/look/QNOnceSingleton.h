#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace qn {

// A process-wide object made on first use and never again: once deleted, or while its constructor
// runs (a call from inside it, on the same thread, passes the recursive lock), get() answers null
// and creates nothing. The pointer is published only after the constructor has finished and is read
// without the lock once set. Any thread may call it.
template <typename T>
class OnceSingleton
{
public:
    T* get()
    {
        if (T* existing = instance.load(std::memory_order_acquire))
            return existing;
        const juce::ScopedLock hold(lock);
        if (instance.load(std::memory_order_relaxed) == nullptr && !createdOnce && !constructing)
        {
            createdOnce = true;
            constructing = true;
            T* made = new T();
            constructing = false;
            instance.store(made, std::memory_order_release);
        }
        return instance.load(std::memory_order_relaxed);
    }

    // Clears the pointer first, then deletes the object.
    void destroy()
    {
        const juce::ScopedLock hold(lock);
        if (T* existing = instance.exchange(nullptr, std::memory_order_acq_rel))
            delete existing;
    }

    // For the object's destructor: the instance goes away without a call to destroy().
    void forget(T* object)
    {
        T* expected = object;
        instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

private:
    std::atomic<T*> instance{ nullptr };
    juce::CriticalSection lock;
    bool createdOnce = false;
    bool constructing = false;
};

} // namespace qn
