#pragma once

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/time/ZKTimeInfo.h"
#include "params/parameters/ZKValueRange.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKRangedParam.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarnel {

// Makes a slave parameter and its timeline follow a master: the master's changes are recorded
// on the changing thread, apply carries the newest of them over on the slave's side. Value
// changes move the slave's value, start/stop range changes its range, and the master timeline's
// "PlayDirection" and "PlayMode" go to the slave's timeline. Both parameters, and their
// animators, must outlive it.
class ParamMasterSlave : public zk::ParamListener
{
public:
    ParamMasterSlave(zk::RangedParam<double>& master, zk::RangedParam<double>& slave);
    ~ParamMasterSlave() override;

    ParamMasterSlave(const ParamMasterSlave&) = delete;
    ParamMasterSlave& operator=(const ParamMasterSlave&) = delete;

    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    // Range and user-state changes reach listeners here, not through valueChanged.
    void stateChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

    // On the slave's side; the slave updates with the time since the previous apply.
    void apply();
    void apply(const zk::TimeInfo& info);

private:
    struct Snapshot
    {
        int32_t playMode = 0;
        int32_t playDirection = 0;
        zk::ValueRange<double> range{ 0.0, 1.0 };
        double value = 0.0;
        zk::ChangeInfo change;
        bool newData = false;
    };

    void record(const zk::ChangeInfo& info);
    void lock();
    void unlock() { spin.store(0, std::memory_order_release); }

    zk::RangedParam<double>& master;
    zk::RangedParam<double>& slave;
    Snapshot buffers[2];
    std::atomic<uint32_t> newest{ 0 };
    std::atomic<uint32_t> spin{ 0 };
    std::shared_ptr<zk::PhaseSourceTimeline> masterTimeline;
    std::shared_ptr<zk::PhaseSourceTimeline> slaveTimeline;
    zk::TimeInfo time;
};

} // namespace tarnel
