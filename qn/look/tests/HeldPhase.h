#pragma once

#include "animation/phasesources/ZKPhaseSource.h"

namespace looktest {

// A phase source that stays where it is put: a parameter slider's thumb stands at the phase,
// away from the parameter's value.
class HeldPhase : public zk::PhaseSource
{
public:
    explicit HeldPhase(double phase) : zk::PhaseSource(nullptr, phase, true) {}
    bool updateAndApply(const zk::TimeInfo&, double*, int*) override { return false; }
};

} // namespace looktest
