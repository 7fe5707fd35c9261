/*
 * Turns the flags of the first position into playback calls on the subclass, then hands the tick
 * to the base.
 */
#include "video/sources/ZKPositionableVideoSource.h"

namespace zk {

bool PositionableVideoSource::update(const TimeInfo& info, const Positions& positions)
{
    const uint32_t flags = positions.size() > 0 ? positions.first().flags : 0u;
    if (flags & 0x08)
        setPlaybackDirection(PLAY_DIRECTION_FORWARD);
    else if (flags & 0x10)
        setPlaybackDirection(PLAY_DIRECTION_BACKWARD);
    else if (flags & 0x20)
        setPlaybackDirection(PLAY_DIRECTION_PAUSED);
    // Tested apart from the direction flags, so 0x90 both sets backward and reports the end.
    if (flags & 0x80)
        callListeners(&VideoSourceListener::sourceReachedEnd, *this, CallType::standard);
    // Positions carry no speed here: the snapshot's speed stands for it.
    setPlaybackSpeed(info.getSpeedInfo().speed);
    return VideoSource::update(info, positions);
}

} // namespace zk
