#pragma once

#include "params/parameters/ZKParamDuration.h"

#include <cstdint>
#include <memory>

namespace zk {

// Unit, then value, then the trigger that stops the duration following in and out points.
struct DurationChangeUnitAndValueInput
{
    std::shared_ptr<ParamDuration> param;
    int32_t unit = 0;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
