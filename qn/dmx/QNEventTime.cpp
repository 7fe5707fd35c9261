#include "qn/dmx/QNEventTime.h"

#include "animation/ZKTime.h"

namespace qn {

double getCurrentEventTime()
{
    // The event's age is 0: there is no time stamp to measure it from.
    return zk::getTickCount();
}

} // namespace qn
