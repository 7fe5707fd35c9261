#pragma once

#include <cstdint>

// Counts the global operator new calls of the calling thread while it is armed; inert on every
// other thread and while disarmed, so other tests in the program are not touched. Defined in
// AllocationCounter.cpp, which replaces the program's global operator new and delete.
namespace mediatest {

class AllocationCounter
{
public:
    // Arms the calling thread's counter at 0.
    static void arm();
    // Disarms it and returns what it counted.
    static uint64_t disarm();
};

} // namespace mediatest
