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

void TimeUnitEventHandler::clearPending()
{
    pending = TimeUnitEvent();
}

TimeUnitEventResult TimeUnitEventHandler::firedAt(int32_t sample, const TimeUnitEvent& event, const TimeInfo& info)
{
    return TimeUnitEventResult{ sample, event.startPhase, event.end.asTimestamp(info), event.kind };
}

TimeUnitEventResult TimeUnitEventHandler::update(const TimeInfo& info)
{
    ScopedSpinLock guard(lock);
    switch (pending.at.getType())
    {
    case TimeUnit::Immediately:
    {
        const TimeUnitEventResult result = firedAt(0, pending, info);
        clearPending();
        return result;
    }
    case TimeUnit::Timestamp:
    case TimeUnit::Position:
    {
        if (!(pending.at.asTimestamp(info) < info.getTime()))
            return {};
        const TimeUnitEventResult result = firedAt(0, pending, info);
        const bool keep = info.splitSampleIndex != -1 && info.splitSampleIndex <= 0;
        if (!keep)
            clearPending();
        return result;
    }
    default: return {};
    }
}

TimeUnitEventResult TimeUnitEventHandlerAudio::update(const TimeInfo& info)
{
    ScopedSpinLock guard(lock);
    const int32_t split = info.splitSampleIndex;
    switch (pending.at.getType())
    {
    case TimeUnit::Immediately:
    {
        const TimeUnitEventResult result = firedAt(0, pending, info);
        clearPending();
        return result;
    }
    case TimeUnit::Timestamp:
    case TimeUnit::Position:
    {
        const double t = pending.at.asTimestamp(info);
        const double begin = info.getTime();
        const double delta = info.getDeltaTime();
        if (t < begin)
        {
            const TimeUnitEventResult result = firedAt(0, pending, info);
            if (split == -1 || split > 0)
                clearPending();
            return result;
        }
        if (!(t < begin + delta))
            return {};
        const int32_t count = std::max(info.getValueCount(), 1);
        // Inside the block, so the quotient lies in [0, count); the limits only guard rounding.
        const double position = count * (t - begin) / delta;
        const int32_t sample = std::clamp(static_cast<int32_t>(std::min(position, double(count))), 0, count - 1);
        const TimeUnitEventResult result = firedAt(sample, pending, info);
        if (split == -1 || sample < split)
            clearPending();
        return result;
    }
    default: return {};
    }
}

} // namespace zk
