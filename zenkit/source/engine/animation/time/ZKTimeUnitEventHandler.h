#pragma once

#include "animation/time/ZKTimeUnit.h"
#include "core/threads/ZKSpinLock.h"

#include <cstdint>

namespace zk {

class TimeInfo;

// A pending start, restart or stop at a scheduling instant.
struct TimeUnitEvent
{
    enum Kind : int32_t
    {
        Start = 0,        // start without a given start phase
        StartAtPhase = 1, // start at startPhase
        Stop = 2,
    };

    int32_t kind = Start;
    TimeUnit at = TimeUnit::empty();
    // An end time passed on with the event.
    TimeUnit end = TimeUnit::empty();
    double startPhase = 0.0;
};

// What an update found: the sample at which the event fell (-1 when none fired, 0 at control
// rate), its start phase, its end as a timestamp for the snapshot, and its kind.
struct TimeUnitEventResult
{
    int32_t sampleIndex = -1;
    double startPhase = 0.0;
    double endTime = 0.0;
    int32_t kind = 0;

    bool fired() const { return sampleIndex >= 0; }
};

// Holds one pending event and decides per control-rate update whether it falls into it.
//
// Events are set from any thread while updates run on the animating thread; both sides hold the
// handler's spin lock only to copy a few fields.
class TimeUnitEventHandler
{
public:
    virtual ~TimeUnitEventHandler() = default;

    // Replaces the pending event.
    void set(const TimeUnitEvent& event);
    TimeUnitEvent get() const;
    // A stop is pending, or a start at an instant whose value is not 0 (a start at now is not
    // waiting).
    bool isWaitingForStartOrRestart() const;

    // An event at now or at a time before the snapshot's fires and is cleared; it stays pending
    // (and fires again) when the snapshot's split sample index is set and at most 0.
    virtual TimeUnitEventResult update(const TimeInfo& info);

protected:
    // The one decision of both rates; at control rate an event inside the update waits for the
    // next one.
    TimeUnitEventResult updateAt(const TimeInfo& info, bool audioRate);

    mutable SpinLock lock{ false, "TimeUnitEventHandler" };
    TimeUnitEvent pending;
};

// The same at audio rate: the event fires at the sample of the block where its time falls, from
// the snapshot time over its delta across the value count.
class TimeUnitEventHandlerAudio : public TimeUnitEventHandler
{
public:
    // Before the block: sample 0, cleared unless the split index is set and at most 0. Inside
    // it: sample k, cleared unless the split index is set and not above k. After it: nothing.
    TimeUnitEventResult update(const TimeInfo& info) override;
};

} // namespace zk
