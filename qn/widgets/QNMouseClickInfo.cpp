/*
 * Keeps the time and modifiers of a click; a time of -1 means none is recorded, and getTime then
 * reads the clock afresh on each call.
 */
#include "qn/widgets/QNMouseClickInfo.h"

#include "animation/ZKTime.h"
#include "qn/output/QNEventTime.h"

namespace qn {

void MouseClickInfo::update(const juce::MouseEvent& event)
{
    time = getCurrentEventTime(event);
    modifiers = event.mods;
}

void MouseClickInfo::resetTime()
{
    time = zk::getTickCount();
}

double MouseClickInfo::getTime() const
{
    return time == -1.0 ? zk::getTickCount() : time;
}

bool MouseClickInfo::isPopupMenu() const
{
    return modifiers.isRightButtonDown() || modifiers.isCtrlDown();
}

} // namespace qn
