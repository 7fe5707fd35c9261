#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace zk {

// A vector with room for N elements inside itself; it moves to the heap only when it needs more.
// Kept for trivially copyable elements (pointers), which is all its users store.
template <typename T, size_t N>
class fixed_vector
{
    static_assert(std::is_trivially_copyable_v<T>, "fixed_vector holds trivially copyable elements");

public:
    fixed_vector() = default;
    fixed_vector(const fixed_vector&) = delete;
    fixed_vector& operator=(const fixed_vector&) = delete;

    void reserve(size_t n)
    {
        if (n <= cap)
            return;
        auto grown = std::make_unique<T[]>(n);
        std::copy(data(), data() + count, grown.get());
        heap = std::move(grown);
        cap = n;
    }

    void push_back(const T& value)
    {
        if (count == cap)
            reserve(cap * 2);
        data()[count++] = value;
    }

    bool contains(const T& value) const { return std::find(begin(), end(), value) != end(); }
    // Removes the element at the index, keeping the order of the rest.
    void erase(size_t index)
    {
        if (index >= count)
            return;
        std::copy(begin() + index + 1, end(), begin() + index);
        --count;
    }
    void clear() { count = 0; }
    size_t size() const { return count; }
    size_t capacity() const { return cap; }
    bool empty() const { return count == 0; }
    bool usesHeap() const { return heap != nullptr; }

    T* data() { return heap ? heap.get() : inlineItems; }
    const T* data() const { return heap ? heap.get() : inlineItems; }
    T* begin() { return data(); }
    T* end() { return data() + count; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

private:
    T inlineItems[N];
    std::unique_ptr<T[]> heap;
    size_t count = 0;
    size_t cap = N;
};

} // namespace zk
