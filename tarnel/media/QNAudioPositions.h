#pragma once

#include <cstdint>

namespace qn {

// Brings a sample position into [min, max) by whole lengths, in one modulo step whatever the
// distance, so a 1-sample loop costs what a long one does. Unchanged when the range is empty or
// inverted (no whole length brings it in). Exact over every 64-bit position and range.
inline long long wrapIntoRange(long long position, long long min, long long max)
{
    if (min >= max || (position >= min && position < max))
        return position;
    // The differences are exact in unsigned 64 bits since min < max.
    const uint64_t span = uint64_t(max) - uint64_t(min);
    if (position >= max)
        return (long long)(uint64_t(min) + (uint64_t(position) - uint64_t(min)) % span);
    const uint64_t below = (uint64_t(min) - uint64_t(position)) % span;
    return below == 0 ? min : (long long)(uint64_t(min) + span - below);
}

} // namespace qn
