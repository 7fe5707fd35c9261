#pragma once

#include <atomic>
#include <memory>

namespace zk {

// A shared pointer that may be replaced while other threads read it; readers get the old or the
// new object, and the old one lives until its last reader lets go.
template <typename T>
class atomic_shared_ptr
{
public:
    atomic_shared_ptr() = default;
    explicit atomic_shared_ptr(std::shared_ptr<T> initial) : ptr(std::move(initial)) {}

    atomic_shared_ptr(const atomic_shared_ptr&) = delete;
    atomic_shared_ptr& operator=(const atomic_shared_ptr&) = delete;

    std::shared_ptr<T> load() const { return std::atomic_load(&ptr); }
    void store(std::shared_ptr<T> pointer) { std::atomic_store(&ptr, std::move(pointer)); }
    std::shared_ptr<T> exchange(std::shared_ptr<T> pointer) { return std::atomic_exchange(&ptr, std::move(pointer)); }

private:
    std::shared_ptr<T> ptr;
};

} // namespace zk
