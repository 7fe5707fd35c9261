#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace zk {

// A shared pointer that may be replaced while other threads read it; readers get the old or the
// new object, and the old one lives until its last reader lets go.
//
// Reading never waits: it counts itself in, copies the pointer of the current holder and counts
// itself out (the audio callback reads phase sources and buffers through these, where the
// library's atomic shared pointer functions take a mutex from a pool shared by the whole
// process). A writer swaps in a new holder and frees the old one only once it has seen no reader
// in between; it may yield meanwhile, so writers belong on threads that may wait.
template <typename T>
class atomic_shared_ptr
{
public:
    atomic_shared_ptr() = default;
    explicit atomic_shared_ptr(std::shared_ptr<T> initial) : current(hold(std::move(initial))) {}
    ~atomic_shared_ptr() { delete current.load(std::memory_order_acquire); }

    atomic_shared_ptr(const atomic_shared_ptr&) = delete;
    atomic_shared_ptr& operator=(const atomic_shared_ptr&) = delete;

    std::shared_ptr<T> load() const
    {
        // Counted in before the holder is read: a writer that swapped it out afterwards sees the
        // count and keeps it (both sides sequentially consistent, so one of them sees the other).
        readers.fetch_add(1, std::memory_order_seq_cst);
        std::shared_ptr<T> copy;
        if (const Holder* holder = current.load(std::memory_order_seq_cst))
            copy = holder->value;
        readers.fetch_sub(1, std::memory_order_release);
        return copy;
    }
    void store(std::shared_ptr<T> pointer) { exchange(std::move(pointer)); }
    std::shared_ptr<T> exchange(std::shared_ptr<T> pointer)
    {
        Holder* old = current.exchange(hold(std::move(pointer)), std::memory_order_seq_cst);
        if (!old)
            return nullptr;
        // Readers that may have read old have counted themselves in before this load; once none
        // is counted, none can reach old any more.
        while (readers.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
        std::shared_ptr<T> previous = std::move(old->value);
        delete old;
        return previous;
    }

private:
    struct Holder
    {
        std::shared_ptr<T> value;
    };
    static Holder* hold(std::shared_ptr<T> pointer) { return pointer ? new Holder{ std::move(pointer) } : nullptr; }

    std::atomic<Holder*> current{ nullptr };
    mutable std::atomic<uint32_t> readers{ 0 };
};

} // namespace zk
