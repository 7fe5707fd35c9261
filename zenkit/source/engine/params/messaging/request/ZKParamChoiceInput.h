#pragma once

#include "params/parameters/ZKParamChoice.h"

#include <cstdint>
#include <memory>

namespace zk {

// Selects the choice at the index when it is enabled; true also when it is not.
struct ParamChoiceIndexInput
{
    std::shared_ptr<GenericParamChoice> param;
    uint64_t index = 0;

    bool apply(double time, ChangeSource source) const;
};

// Back to the previous choice.
struct ParamChoiceReturnInput
{
    std::shared_ptr<GenericParamChoice> param;

    bool apply(double time, ChangeSource source) const;
};

// The next enabled choice, wrapping.
struct ParamChoiceIncrementInput
{
    std::shared_ptr<GenericParamChoice> param;

    bool apply(double time, ChangeSource source) const;
};

// The previous enabled choice, wrapping.
struct ParamChoiceDecrementInput
{
    std::shared_ptr<GenericParamChoice> param;

    bool apply(double time, ChangeSource source) const;
};

struct ParamRandomChoiceInput
{
    std::shared_ptr<GenericParamChoice> param;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
