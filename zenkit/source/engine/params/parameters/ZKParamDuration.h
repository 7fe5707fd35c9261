#pragma once

#include "animation/time/ZKDuration.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamTrigger.h"

#include <memory>
#include <string>

namespace zk {

// A length of time: the number is a range parameter, its unit a choice beside it ("DurationType":
// "S" 0, "mS" 1, "B" 2, the values of Duration::Type). Changing the unit converts nothing; the
// owner sets range and value per unit. The three sub-parameters are not saved with it: whoever
// puts them in a container saves them there.
class ParamDuration : public ParamRange
{
public:
    ParamDuration(const std::string& name, Duration duration, const ValueRange<double>& range);
    ~ParamDuration() override;

    const std::shared_ptr<ParamChoice<int>>& getDurationType() const { return durationType; }
    const std::shared_ptr<Param<bool>>& getDurationIsScalable() const { return durationIsScalable; }
    const std::shared_ptr<ParamTrigger>& getDisableScaling() const { return disableScaling; }

private:
    std::shared_ptr<ParamChoice<int>> durationType;
    std::shared_ptr<Param<bool>> durationIsScalable;
    std::shared_ptr<ParamTrigger> disableScaling;
};

} // namespace zk
