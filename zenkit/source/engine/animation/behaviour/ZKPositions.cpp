#include "animation/behaviour/ZKPositions.h"

#include "animation/ZKTime.h"

#include <algorithm>

namespace zk {

Positions::Positions(size_t capacity) : entries(std::max<size_t>(capacity, 1)) {}

Positions Positions::fromPhase(double phase)
{
    Positions positions(1);
    positions.entries[0].time = getTickCount();
    positions.entries[0].value = phase;
    return positions;
}

} // namespace zk
