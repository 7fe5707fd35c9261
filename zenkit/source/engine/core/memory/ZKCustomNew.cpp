/*
 * Serves heap requests from posix_memalign and gives them back through free(). CustomNew reports
 * each size to the installed inspector, then allocates; its throwing form retries through the
 * new-handler. The EASTL array forms check alignment and choose a block that the build's delete[]
 * can release. With ZK_REPLACE_GLOBAL_NEW the global operators at the end forward to CustomNew, so
 * the code above must not itself allocate with new.
 */
#include "core/memory/ZKCustomNew.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(ZK_SANITIZER_BUILD)
// Sanitizers bring their own allocator; ours stays out of their way.
#undef ZK_REPLACE_GLOBAL_NEW
#endif

// Initialised at compile time, so allocations made by other static constructors at startup already
// read null or a valid function.
std::atomic<CustomNew::InspectorFunc> newInspectorFunc{ nullptr };

namespace {

constexpr std::size_t kNewAlignment = 16;

void* rawAllocate(std::size_t size) noexcept
{
    // No request above PTRDIFF_MAX can be met; refuse it before the system allocator sees it.
    if (size > static_cast<std::size_t>(PTRDIFF_MAX))
        return nullptr;
    void* p = nullptr;
    // Zero bytes becomes one, because a zero-size request may yield null, which callers would take
    // for exhaustion.
    if (posix_memalign(&p, kNewAlignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}

// Being noexcept, this ends the process if the inspector throws.
void inspect(std::size_t size) noexcept
{
    if (CustomNew::InspectorFunc func = newInspectorFunc.load(std::memory_order_acquire))
        func(static_cast<uint64_t>(size));
}

} // namespace

void CustomNew::SetNewInspectorFunction(InspectorFunc func)
{
    newInspectorFunc.store(func, std::memory_order_release);
}

void* CustomNew::allocateNoThrow(std::size_t size) noexcept
{
    inspect(size);
    return rawAllocate(size);
}

void* CustomNew::allocate(std::size_t size)
{
    // Stands outside the loop so that a request is reported once however often it is retried.
    inspect(size);
    for (;;)
    {
        if (void* p = rawAllocate(size))
            return p;
        // Fetched anew each round, since a handler may free memory, install another handler or
        // remove itself. A handler that does none of these and returns keeps the loop going.
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void CustomNew::release(void* pointer) noexcept
{
    std::free(pointer);
}

bool CustomNew::replacesGlobalNew()
{
#if defined(ZK_REPLACE_GLOBAL_NEW)
    return true;
#else
    return false;
#endif
}

void* AllocAligned(std::size_t size, std::size_t alignment) noexcept
{
    if (alignment < 9)
        alignment = 8;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
    // is refused.
    if ((alignment & (alignment - 1)) != 0 || size > static_cast<std::size_t>(PTRDIFF_MAX))
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}

void FreeAligned(void* pointer) noexcept
{
    std::free(pointer);
}

void* operator new[](std::size_t size, const char*, int, unsigned, const char*, int)
{
    // Goes through the plain array new so that the plain delete[] matches it.
    return ::operator new[](size);
}

void* operator new[](std::size_t size, std::size_t alignment, std::size_t, const char*, int, unsigned, const char*, int)
{
    if (alignment < 9)
        alignment = 8;
    if ((alignment & (alignment - 1)) != 0)
        throw std::bad_alloc();
#if defined(ZK_REPLACE_GLOBAL_NEW)
    // Our delete[] frees with free(), so an aligned block from the system is fine.
    if (void* p = AllocAligned(size, alignment))
        return p;
    throw std::bad_alloc();
#else
    // The plain array delete only pairs with the plain array new here; that new already gives
    // the default new alignment. Larger alignments need the aligned delete[].
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return ::operator new[](size);
    return ::operator new[](size, std::align_val_t(alignment));
#endif
}

#if defined(ZK_REPLACE_GLOBAL_NEW)

void* operator new(std::size_t size)
{
    return CustomNew::allocate(size);
}

void* operator new[](std::size_t size)
{
    return CustomNew::allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CustomNew::allocateNoThrow(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CustomNew::allocateNoThrow(size);
}

void operator delete(void* pointer) noexcept
{
    CustomNew::release(pointer);
}

void operator delete[](void* pointer) noexcept
{
    CustomNew::release(pointer);
}

// The sized forms ignore the size, as free() needs just the pointer.
void operator delete(void* pointer, std::size_t) noexcept
{
    CustomNew::release(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    CustomNew::release(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    CustomNew::release(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    CustomNew::release(pointer);
}

#endif
