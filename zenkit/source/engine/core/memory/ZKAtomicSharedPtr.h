#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zk {

// A shared pointer that may be replaced while other threads read it; readers get the old or the
// new object, and the old one lives until its last reader lets go.
//
// Reading never waits: it counts itself in under the current epoch, copies the pointer of the
// current holder and counts itself out (the audio callback reads phase sources and buffers through
// these, where the library's atomic shared pointer functions take a mutex from a pool shared by
// the whole process). A writer swaps in a new holder, moves the epoch on and frees the old holder
// once the readers of the epoch before have left; readers that come meanwhile count under the new
// epoch, so a stream of readers cannot keep a writer waiting. Writers take turns and may yield, so
// they belong on threads that may wait.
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
        // Counted in under an epoch that is still current once counted: a writer that moves the
        // epoch on afterwards waits for this count, and one that moved it before made this reader
        // count again (all sequentially consistent, so one side sees the other).
        std::atomic<uint32_t>* count;
        for (;;)
        {
            const uint64_t epoch = epochs.load(std::memory_order_seq_cst);
            count = &readers[epoch & 1];
            count->fetch_add(1, std::memory_order_seq_cst);
            if (epochs.load(std::memory_order_seq_cst) == epoch)
                break;
            count->fetch_sub(1, std::memory_order_release);
        }
        std::shared_ptr<T> copy;
        if (const Holder* holder = current.load(std::memory_order_seq_cst))
            copy = holder->value;
        count->fetch_sub(1, std::memory_order_release);
        return copy;
    }
    void store(std::shared_ptr<T> pointer) { exchange(std::move(pointer)); }
    std::shared_ptr<T> exchange(std::shared_ptr<T> pointer)
    {
        Holder* fresh = hold(std::move(pointer));
        std::lock_guard<std::mutex> turn(writing);
        Holder* old = current.exchange(fresh, std::memory_order_seq_cst);
        if (!old)
            return nullptr;
        // Readers that may have read old were counted under this epoch (the one before was
        // drained by the writer before): once they have left, none can reach old any more.
        const uint64_t epoch = epochs.fetch_add(1, std::memory_order_seq_cst);
        while (readers[epoch & 1].load(std::memory_order_seq_cst) != 0)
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
    std::atomic<uint64_t> epochs{ 0 };
    mutable std::atomic<uint32_t> readers[2] = { 0, 0 };
    std::mutex writing;
};

} // namespace zk
