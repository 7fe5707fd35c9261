#include "animation/time/ZKTimeUnitEventHandler.h"

#include "animation/time/ZKTimeInfo.h"

#include <algorithm>

namespace zk {

void TimeUnitEventHandler::set(const TimeUnitEvent& event)
{
    ScopedSpinLock guard(lock);
    pending = event;
}

TimeUnitEvent TimeUnitEventHandler::get() const
{
    ScopedSpinLock guard(lock);
    return pending;
}

bool TimeUnitEventHandler::isWaitingForStartOrRestart() const
{
    const TimeUnitEvent event = get();
    if (event.kind == TimeUnitEvent::Stop)
        return true;
    return event.at.getValue() != 0.0;
}

TimeUnitEventResult TimeUnitEventHandler::update(const TimeInfo& info)
{
    return updateAt(info, false);
}

TimeUnitEventResult TimeUnitEventHandlerAudio::update(const TimeInfo& info)
{
    return updateAt(info, true);
}

TimeUnitEventResult TimeUnitEventHandler::updateAt(const TimeInfo& info, bool audioRate)
{
    ScopedSpinLock guard(lock);
    const TimeUnit::Type type = pending.at.getType();
    if (type != TimeUnit::Immediately && type != TimeUnit::Timestamp && type != TimeUnit::Position)
        return {};

    // Where the event falls: at the first sample when it is due now or overdue; inside an audio
    // block at the sample of its time; else not in this update.
    const int32_t split = info.splitSampleIndex;
    int32_t sample = 0;
    bool clear = true;
    if (type != TimeUnit::Immediately)
    {
        const double t = pending.at.asTimestamp(info);
        const double begin = info.getTime();
        const double delta = info.getDeltaTime();
        if (t < begin)
            clear = split == -1 || split > 0;
        else if (audioRate && t < begin + delta)
        {
            const int32_t count = std::max(info.getValueCount(), 1);
            // Inside the block, so the quotient lies in [0, count); the limits only guard rounding.
            const double position = count * (t - begin) / delta;
            sample = std::clamp(static_cast<int32_t>(std::min(position, double(count))), 0, count - 1);
            clear = split == -1 || sample < split;
        }
        else
            return {};
    }
    const TimeUnitEventResult result{ sample, pending.startPhase, pending.end.asTimestamp(info), pending.kind };
    if (clear)
        pending = TimeUnitEvent();
    return result;
}

} // namespace zk
