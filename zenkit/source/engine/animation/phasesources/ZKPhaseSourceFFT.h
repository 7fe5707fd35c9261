#pragma once

#include "animation/phasesources/ZKPhaseSourceLink.h"

#include <memory>
#include <string>

namespace zk {

// Follows the level of a band of an audio spectrum, a float vector parameter linked by path: the
// level (after gain, held at its peaks and falling back over time) drives the phase.
class PhaseSourceFFT : public PhaseSourceLinkBase
{
public:
    static const std::string name;

    PhaseSourceFFT(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started);
    ~PhaseSourceFFT() override;

    bool link(std::string id, bool registerListener) override;
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override;
};

} // namespace zk
