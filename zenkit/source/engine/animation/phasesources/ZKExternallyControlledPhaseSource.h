#pragma once

#include "animation/phasesources/ZKPhaseSource.h"
#include "params/parameters/ZKParamBase.h"

#include <memory>

namespace zk {

class ParamRange;

// Base of phase sources whose phase is dictated from outside (a timecode, a device, a host): a
// "Duration" in seconds kept in step with the duration source, and an optional external volume.
class ExternallyControlledPhaseSource : public PhaseSource, public ParamListener
{
public:
    ExternallyControlledPhaseSource(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    ~ExternallyControlledPhaseSource() override;

    virtual bool isInsideRange() const = 0;
    // -1: no external volume.
    virtual double consumeExternalVolume() { return -1.0; }
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    void stateChanged(ParamBase& param, ChangeInfo info) override;

    void readStatePost() override;
    void rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth) override;
    // An empty source is ignored.
    void setDurationSource(std::shared_ptr<DurationSource> source) override;
    void updateDefaultDurationFromMilliseconds(double milliseconds) override;
    void durationSourceChanged() override;

    const std::shared_ptr<ParamRange>& getDurationParam() const { return durationParam; }

protected:
    // "Duration" (0.001..604800 s, never saved) in "Params", listened to.
    std::shared_ptr<ParamRange> createDurationParam();

    std::shared_ptr<ParamRange> durationParam;
};

} // namespace zk
