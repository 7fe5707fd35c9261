#pragma once

#include "animation/phasesources/ZKExternallyControlledPhaseSource.h"
#include "animation/time/ZKFrameRate.h"

#include <memory>
#include <string>

namespace zk {

template <typename T>
class Param;
class ParamEvent;

// Follows incoming SMPTE timecode: the phase is the position of the snapshot's timecode, minus
// "Offset", within the duration. Without wrap the end is reported once (0x80); with wrap the
// phase loops and the loop count holds the whole turns.
class PhaseSourceSMPTE : public ExternallyControlledPhaseSource
{
public:
    static const std::string name;

    // 0 takes the snapshot's first SMPTE time, any other value the second.
    using SourceSelect = int32_t;

    // Without a duration source a default one is made (saved state may carry none).
    PhaseSourceSMPTE(std::shared_ptr<DurationSource> durationSource, SourceSelect source, double startPhase,
                     bool started);
    ~PhaseSourceSMPTE() override;

    bool isInsideRange() const override { return inside && !finished; }
    void enableWrap(bool wrap) { wrapEnabled = wrap; }
    void setDuration(double) {}
    void onStart(const TimeInfo& info, double startPhase, double endTime) override;
    void onStop() override;
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void readStatePost() override;

    const std::shared_ptr<Param<FrameRate>>& getFrameRateParam() const { return frameRate; }
    const std::shared_ptr<Param<double>>& getOffsetParam() const { return offset; }
    const std::shared_ptr<ParamEvent>& getIncOffsetParam() const { return incOffset; }
    const std::shared_ptr<ParamEvent>& getDecOffsetParam() const { return decOffset; }
    SourceSelect getSourceSelect() const { return sourceSelect; }

private:
    // "Offset" again at the frame rate, so that its listeners hear of it.
    void frameRateChanged();

    bool finished = false;
    bool inside = false;
    bool wasInside = false;
    bool wrapEnabled = false;
    SourceSelect sourceSelect;
    std::shared_ptr<Param<double>> offset;
    std::shared_ptr<ParamEvent> incOffset;
    std::shared_ptr<ParamEvent> decOffset;
    std::shared_ptr<Param<FrameRate>> frameRate;
};

} // namespace zk
