#include "math/ZKVector.h"

namespace zk {

char clamp(char low, char high, int value)
{
    if (value >= high)
        return high;
    if (value < low)
        return low;
    return static_cast<char>(value);
}

std::ostream& operator<<(std::ostream& os, const TVec3<float>&) { return os; }
std::istream& operator>>(std::istream& is, TVec3<float>&) { return is; }

} // namespace zk
