#include "math/ZKVector.h"

namespace zk {

// The low bound is tested first: with low > high, values below low give low and only values
// from low upwards give high.
char clamp(char low, char high, int value)
{
    if (value < low)
        return low;
    if (value >= high)
        return high;
    return static_cast<char>(value);
}

std::ostream& operator<<(std::ostream& os, const TVec3<float>&) { return os; }
std::istream& operator>>(std::istream& is, TVec3<float>&) { return is; }

} // namespace zk
