#include "animation/phasesources/ZKAudioUtils.h"

#include <algorithm>
#include <cmath>

namespace zk {

void AudioUtils::clip(float* values, size_t count, float low, float high)
{
    // Written so that NaN lands on low too: every value ends inside the bounds.
    for (size_t i = 0; i < count; ++i)
        values[i] = values[i] > low ? std::min(values[i], high) : low;
}

void AudioUtils::normalize(float* values, size_t count)
{
    float largest = 0.0f;
    for (size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::fabs(values[i]));
    if (largest == 0.0f)
        return;
    for (size_t i = 0; i < count; ++i)
        values[i] /= largest;
}

} // namespace zk
