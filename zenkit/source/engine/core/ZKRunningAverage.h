#pragma once

#include <cstdint>

namespace zk {

// The average of the last N samples, kept with an incrementally updated sum.
template <uint32_t N>
class RunningAverage
{
    static_assert(N > 0, "a running average needs a window");

public:
    double add(double sample)
    {
        if (count == N)
            sum -= samples[next];
        else
            ++count;
        samples[next] = sample;
        next = (next + 1) % N;
        sum += sample;
        return sum / count;
    }

    // 0 while empty.
    double getAverage() const { return count == 0 ? 0.0 : sum / count; }

private:
    uint32_t next = 0;
    uint32_t count = 0;
    double samples[N] = {};
    double sum = 0.0;
};

} // namespace zk
