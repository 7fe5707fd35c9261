#include "animation/phasesources/ZKPhaseSourceFFT.h"

namespace zk {

const std::string PhaseSourceFFT::name = "PhaseSourceFFT";

PhaseSourceFFT::PhaseSourceFFT(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started)
    : PhaseSourceLinkBase(std::move(durationSource), std::string(), startPhase, started)
{
    setupName(name);
}

PhaseSourceFFT::~PhaseSourceFFT()
{
    PhaseSourceLinkBase::unlink(true);
}

bool PhaseSourceFFT::link(std::string id, bool registerListener)
{
    return linkInternal(std::move(id), registerListener);
}

bool PhaseSourceFFT::updateAndApply(const TimeInfo&, double*, int*)
{
    return false;
}

} // namespace zk
