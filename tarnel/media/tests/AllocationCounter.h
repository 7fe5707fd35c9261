#pragma once

#include <cstdint>

// Counts the global operator new calls of the calling thread while it is armed; inert on every
// other thread and while disarmed, so other tests in the program are not touched. Defined in
// AllocationCounter.cpp, which replaces the program's global operator new and delete.
namespace mediatest {

class AllocationCounter
{
public:
    // Arms the calling thread's counter at 0. withMalloc counts malloc, calloc and realloc as well
    // (JUCE's audio buffers take theirs there), where AddressSanitizer's allocator tells of them;
    // in other builds only operator new is seen.
    static void arm(bool withMalloc = false);
    // Disarms it and returns what it counted.
    static uint64_t disarm();
};

} // namespace mediatest
