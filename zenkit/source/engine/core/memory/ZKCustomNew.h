#pragma once

// The library's allocation functions. When the build replaces the global allocator
// (ZK_REPLACE_GLOBAL_NEW, never in sanitizer builds), global operator new and delete go through
// CustomNew: every block is 16-byte aligned and a host-installed inspector sees every size.

#include <atomic>
#include <cstddef>
#include <cstdint>

class CustomNew
{
public:
    using InspectorFunc = void (*)(uint64_t size);

    // Installs the inspector (null removes it). It runs on the allocating thread, must be
    // thread-safe and must not allocate through operator new itself. Meant to be installed
    // before other threads allocate.
    static void SetNewInspectorFunction(InspectorFunc func);

    // What the replaced global operator new does: inspect, allocate 16-byte aligned, and on
    // exhaustion run the new-handler or throw std::bad_alloc; it never returns null.
    static void* allocate(std::size_t size);
    // The same without the exception: null on exhaustion, for checked callers.
    static void* allocateNoThrow(std::size_t size) noexcept;
    static void release(void* pointer) noexcept;

    // True when this build replaces the global operator new and delete.
    static bool replacesGlobalNew();
};

extern std::atomic<CustomNew::InspectorFunc> newInspectorFunc;

// Aligned allocation; alignments below 9 become 8. Null on failure (including alignments that
// are not a power of two). Free with FreeAligned.
void* AllocAligned(std::size_t size, std::size_t alignment) noexcept;
void FreeAligned(void* pointer) noexcept;

// The two array forms that EASTL's default allocator calls. Both throw std::bad_alloc rather
// than return null; free their memory with delete[]. (Without the library's global allocator,
// blocks aligned beyond __STDCPP_DEFAULT_NEW_ALIGNMENT__ need the aligned delete[].)
void* operator new[](std::size_t size, const char* name, int flags, unsigned debugFlags, const char* file, int line);
void* operator new[](std::size_t size, std::size_t alignment, std::size_t alignmentOffset, const char* name, int flags,
                     unsigned debugFlags, const char* file, int line);
