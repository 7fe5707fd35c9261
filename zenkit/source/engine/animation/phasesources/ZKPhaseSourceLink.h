#pragma once

#include "animation/phasesources/ZKPhaseSource.h"

namespace zk {

// A phase source that follows another parameter's phase through its link id. Only the type
// exists so far (parameters ask their animator whether it holds one); linking arrives with the
// link phase sources.
class PhaseSourceLink : public PhaseSource
{
public:
    static const std::string name;

    using PhaseSource::PhaseSource;
};

} // namespace zk
