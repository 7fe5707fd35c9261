/*
 * Converts a scheduling instant between milliseconds and beats by its distance from the snapshot's
 * time and beat position, taking the snapshot's tempo as constant over that distance.
 */
#include "animation/time/ZKTimeUnit.h"

#include "animation/time/ZKTimeInfo.h"

namespace zk {

double TimeUnit::asTimestamp(const TimeInfo& info) const
{
    const TempoInfo& tempo = info.getTempoInfo();
    switch (type)
    {
    case Immediately: return info.getTime();
    case Timestamp: return value;
    // At 120 bpm, 2 beats past a snapshot at 1000 ms give 1000 + 2 * 500 = 2000.
    case Position:
        return info.getTime() +
               TempoInfo::beatsToMilliseconds(static_cast<double>(value - tempo.beatPosition), tempo.tempo);
    default: return 0.0;
    }
}

double TimeUnit::asPosition(const TimeInfo& info) const
{
    const TempoInfo& tempo = info.getTempoInfo();
    switch (type)
    {
    case Immediately: return static_cast<double>(tempo.beatPosition);
    case Position: return value;
    // A timestamp before the snapshot has a negative distance and gives an earlier beat.
    case Timestamp:
        return static_cast<double>(tempo.beatPosition +
                                   TempoInfo::millisecondsToBeats(value - info.getTime(), tempo.tempo));
    default: return 0.0;
    }
}

} // namespace zk
