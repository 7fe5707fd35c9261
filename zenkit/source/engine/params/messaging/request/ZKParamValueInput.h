#pragma once

#include "params/messaging/ZKParamOperation.h"
#include "params/parameters/ZKParameter.h"

#include <memory>

namespace zk {

// Sets a typed parameter's value, or works an operation on it for the numeric types; the other
// types take Set only.
template <typename T>
struct ParamValueInput
{
    std::shared_ptr<Parameter<T>> param;
    T value{};
    ParamOperation operation = ParamOperation::Set;

    bool apply(double time, ChangeSource source) const
    {
        if (!param)
            return false;
        const ValueChangeInfo info(source, time);
        if constexpr (is_numeric<T>::value)
            return apply_param_value_operation<T>(*param, value, operation, info);
        if (operation != ParamOperation::Set)
            return false;
        param->setValue(value, info);
        return true;
    }
};

// Works an operation on the phase of the parameter's phase source.
struct ParamPhaseInput
{
    std::shared_ptr<ParamBase> param;
    double phase = 0.0;
    ParamOperation operation = ParamOperation::Set;

    bool apply(double time, ChangeSource source) const;
};

// Works an operation on a ranged parameter's normalised value.
struct ParamNormalizedValueInput
{
    std::shared_ptr<RangedParamInterface> param;
    double value = 0.0;
    ParamOperation operation = ParamOperation::Set;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
