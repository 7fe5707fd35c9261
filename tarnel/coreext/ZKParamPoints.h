#pragma once

#include "tarnel/coreext/ZKParamComposite.h"

#include "animation/time/ZKTimeInfo.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKRangedParam.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

// Stored positions ("points") of a ranged target parameter. Each point has a "Set" event that
// stores the target's position (a right click empties the point), a "Jump" event that moves the
// target there at the next update (on an empty point it stores, as Set does), a "Position" (-1
// while empty) and a "State" that is true while the point holds a position. Its own value is the
// position last stored or jumped to. Only the positions are saved, as children of the element
// "ParamPoints<N>". Without a target, events and updates do nothing.
//
// Events arrive on the thread that fires them and update runs on the updating thread; they meet
// in the pending jump (atomic) and the last update's time snapshot (under a lock).
class ParamPoints : public Param<double>, public ParamListener
{
public:
    ParamPoints(const std::string& name, int32_t numPoints);
    ~ParamPoints() override;

    void setTargetParam(std::shared_ptr<RangedParam<double>> target);
    std::shared_ptr<RangedParam<double>> getTargetParam() const;

    int32_t getNumPoints() const { return numPoints; }
    // Empty for an index not below the number of points.
    std::shared_ptr<Param<double>> getPositionParam(size_t index) const;
    std::shared_ptr<ParamEventWithState> getSetParam(size_t index) const;
    std::shared_ptr<ParamEvent> getJumpParam(size_t index) const;
    std::shared_ptr<Param<bool>> getStateParam(size_t index) const;

    // The target's position at the event time (milliseconds of the tick clock, -1 for now): on a
    // timeline, where the timeline stood then; otherwise the target's value.
    virtual double getTargetPosition(double eventTime) const;

    void pathChanged() override;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void resetToDefault(const ValueChangeInfo& info) override;
    bool update(const TimeInfo& info) override;

    // The Set and Jump events.
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    using Param<double>::stateChanged;

private:
    void store(size_t index, double position, const ChangeInfo& info);

    const int32_t numPoints;
    std::vector<std::shared_ptr<Param<double>>> positions;
    std::vector<std::shared_ptr<ParamEventWithState>> sets;
    std::vector<std::shared_ptr<ParamEvent>> jumps;
    std::vector<std::shared_ptr<Param<bool>>> states;
    std::shared_ptr<RangedParam<double>> target;
    mutable std::mutex targetLock;
    ParamContainer setParams{ "SetParams", true };
    ParamContainer jumpParams{ "JumpParams", true };
    ParamContainer stateParams{ "StateParams", true };
    // A Jump to a stored point waits here for the next update; a flag of its own, since a change
    // time of -1 means now.
    std::atomic<bool> jumpPending{ false };
    mutable std::mutex snapshotLock;
    TimeInfo lastUpdate{ 0.0 };
};

} // namespace zk
