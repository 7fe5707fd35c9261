/*
 * Moves a JUCE event's time onto the tick clock through its age: 30 ms old at tick 1000 gives 970.
 */
#include "qn/output/QNEventTime.h"

#include "animation/ZKTime.h"

namespace qn {

double getCurrentEventTime(const juce::MouseEvent& event)
{
    const double age = (juce::Time::getCurrentTime() - event.eventTime).inMilliseconds();
    return zk::getTickCount() - age;
}

} // namespace qn
