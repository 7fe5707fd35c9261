#pragma once

#include <cstddef>

namespace zk {

// Small operations on sample arrays, in place.
class AudioUtils
{
public:
    // Every value into [low, high] (NaN becomes low).
    static void clip(float* values, size_t count, float low, float high);
    // Every value divided by the largest magnitude among them; all zeros stay.
    static void normalize(float* values, size_t count);
};

} // namespace zk
