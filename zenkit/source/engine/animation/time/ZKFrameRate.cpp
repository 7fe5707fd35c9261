#include "animation/time/ZKFrameRate.h"

namespace zk {

std::ostream& operator<<(std::ostream& os, const FrameRate& rate)
{
    return os << rate.toUInt();
}

std::istream& operator>>(std::istream& is, FrameRate& rate)
{
    // The standard extraction stores 0 for text that is no number and the largest value for one
    // out of range.
    uint32_t packed = 0;
    is >> packed;
    rate = FrameRate::fromUInt(packed);
    return is;
}

} // namespace zk
