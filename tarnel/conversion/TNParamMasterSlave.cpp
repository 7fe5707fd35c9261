/*
 * Carries a master parameter's changes to a slave through two snapshot slots guarded by a spin
 * lock. The listener callbacks gather the master's values and its timeline's play settings, then
 * publish them as the newest slot. Applying copies that slot under the lock and writes to the
 * slave after releasing it. Snapshots are not queued: of several recorded between two applies, the
 * last one counts.
 */
#include "tarnel/conversion/TNParamMasterSlave.h"

#include "animation/behaviour/ZKAnimator.h"
#include "core/threads/ZKSpinLock.h"
#include "params/parameters/ZKParamChoice.h"

namespace tarnel {

ParamMasterSlave::ParamMasterSlave(zk::RangedParam<double>& m, zk::RangedParam<double>& s) : master(m), slave(s)
{
    master.addListener(*this, false);
    masterTimeline = zk::Animator::getTimelinePhaseSource(master.getAnimator());
    slaveTimeline = zk::Animator::getTimelinePhaseSource(slave.getAnimator());
    if (masterTimeline)
    {
        masterTimeline->getPlayDirectionParam()->addListener(*this, false);
        masterTimeline->getPlayModeParam()->addListener(*this, false);
    }
}

ParamMasterSlave::~ParamMasterSlave()
{
    if (masterTimeline)
    {
        masterTimeline->getPlayDirectionParam()->removeListener(*this);
        masterTimeline->getPlayModeParam()->removeListener(*this);
    }
    master.removeListener(*this);
    masterTimeline.reset();
    slaveTimeline.reset();
}

void ParamMasterSlave::lock()
{
    zk::SpinBackoff backoff;
    uint32_t expected = 0;
    while (!spin.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    {
        // A failed exchange stores the value it saw, 1, in expected; without this reset the next
        // try would match 1 against 1 and enter a lock another thread still holds.
        expected = 0;
        backoff.pause();
    }
}

void ParamMasterSlave::record(const zk::ChangeInfo& info)
{
    // Everything is read from the parameters first: the lock never spans a parameter call.
    Snapshot snapshot;
    if (masterTimeline)
    {
        snapshot.playMode = masterTimeline->getPlayModeParam()->getValue();
        snapshot.playDirection = masterTimeline->getPlayDirectionParam()->getValue();
    }
    snapshot.value = master.getValueNormalized();
    snapshot.range = master.getStartStopRangeNormalized();
    snapshot.change = info;
    snapshot.newData = true;

    lock();
    // Flips between the slots: 0 ^ 1 is 1, 1 ^ 1 is 0. Relaxed order is enough because the lock's
    // acquire and release order both the index and the slots.
    const uint32_t next = newest.load(std::memory_order_relaxed) ^ 1u;
    buffers[next] = snapshot;
    newest.store(next, std::memory_order_relaxed);
    unlock();
}

// Also runs for the timeline's direction and mode, so such a change records the master's current
// value too.
void ParamMasterSlave::valueChanged(zk::ParamBase&, zk::ChangeInfo info)
{
    record(info);
}

void ParamMasterSlave::stateChanged(zk::ParamBase& param, zk::ChangeInfo info)
{
    // Only the master's range and user state are worth a snapshot; animation notices come every
    // frame and would push a pending value change out before apply sees it.
    if (&param != static_cast<zk::ParamBase*>(&master))
        return;
    if (info.stateChange == zk::StateChange_Ranges || info.isStateChange_UserState())
        record(info);
}

void ParamMasterSlave::apply()
{
    time.incrementFromDesiredInterval(0.0);
    apply(time);
}

void ParamMasterSlave::apply(const zk::TimeInfo& info)
{
    lock();
    Snapshot& latest = buffers[newest.load(std::memory_order_relaxed)];
    const Snapshot snapshot = latest;
    // Cleared in the slot after the copy, so this call still sees the flag while the next one,
    // with nothing recorded between, just updates the slave.
    latest.newData = false;
    unlock();

    if (!snapshot.newData)
    {
        slave.update(info);
        return;
    }
    if (slaveTimeline)
    {
        slaveTimeline->getPlayDirectionParam()->setValue(snapshot.playDirection, zk::ValueChangeInfo());
        slaveTimeline->getPlayModeParam()->setValue(snapshot.playMode, zk::ValueChangeInfo());
    }
    switch (snapshot.change.stateChange)
    {
    case zk::StateChange_Ranges: slave.setStartStopRangeNormalized(snapshot.range, zk::ValueChangeInfo()); break;
    case zk::StateChange_Value:
        slave.setValueNormalized(snapshot.value, zk::ValueChangeInfo());
        slave.update(info);
        break;
    // A user-state change ends here, having passed on just the timeline settings above.
    default: break;
    }
}

} // namespace tarnel
