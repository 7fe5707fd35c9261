#include "tarnel/media/tests/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own; g++ ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
#endif

namespace {

// Plain thread-local words: no constructor runs for them, so operator new may touch them on a
// thread that is just starting.
thread_local bool t_armed = false;
thread_local bool t_withMalloc = false;
thread_local uint64_t t_count = 0;

void count()
{
    ++t_count;
    // Run under a debugger with this set to see where a counted allocation comes from.
    if (std::getenv("ZK_TRAP_ALLOC"))
        __builtin_trap();
}

#if defined(__SANITIZE_ADDRESS__)
// JUCE's buffers and the C library take their memory from malloc, not operator new: under
// AddressSanitizer its allocator tells of every allocation, operator new's included.
void countMalloc(const volatile void*, std::size_t)
{
    if (t_armed && t_withMalloc)
        count();
}
void ignoreFree(const volatile void*) {}
[[maybe_unused]] const int mallocHooks = __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree);
constexpr bool mallocSeen = true;
#else
constexpr bool mallocSeen = false;
#endif

void* allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    if (t_armed && !(mallocSeen && t_withMalloc))
        count();
    if (size == 0)
        size = 1;
    for (;;)
    {
        void* p = nullptr;
        if (alignment <= alignof(std::max_align_t))
            p = std::malloc(size);
        else if (posix_memalign(&p, alignment, size) != 0)
            p = nullptr;
        if (p)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
        {
            if (nothrow)
                return nullptr;
            throw std::bad_alloc();
        }
        handler();
    }
}

} // namespace

namespace mediatest {

void AllocationCounter::arm(bool withMalloc)
{
    t_count = 0;
    t_withMalloc = withMalloc;
    t_armed = true;
}

uint64_t AllocationCounter::disarm()
{
    t_armed = false;
    return t_count;
}

} // namespace mediatest

// Every form, so that no allocation pairs one allocator's new with another's delete.
void* operator new(std::size_t size)
{
    return allocate(size, 0, false);
}
void* operator new[](std::size_t size)
{
    return allocate(size, 0, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
