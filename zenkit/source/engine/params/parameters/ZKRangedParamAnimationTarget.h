#pragma once

#include "animation/modifiers/ZKAnimationInput.h"

#include <type_traits>
#include <vector>

namespace zk {

template <typename T>
class RangedParam;

// The end of a ranged parameter's animation chain: maps the chain's phase into the parameter's
// start/stop sub-range and sets its normalised value, as an animation (source Animation, the
// update's time). Runs on the animating thread and takes no lock of its own.
template <typename T>
class RangedParamAnimationTargetBase : public AnimationInput<double>
{
public:
    explicit RangedParamAnimationTargetBase(RangedParam<T>& owner) : param(owner) {}

    // Defined with RangedParam (ZKRangedParam.h).
    void animate(const AnimationContext& context, const std::vector<double>& values) override;

protected:
    RangedParam<T>& param;
};

// A member of its parameter. The bool target describes its parameter as a grid of two choices
// from the start; every other owner sets the description's kind itself.
template <typename T>
class RangedParamAnimationTarget : public RangedParamAnimationTargetBase<T>
{
public:
    explicit RangedParamAnimationTarget(RangedParam<T>& owner) : RangedParamAnimationTargetBase<T>(owner)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            this->description->template emplaceRange<ChoiceGrid>(2ul);
            this->descriptionChanged();
        }
    }
    ~RangedParamAnimationTarget() override = default;
};

} // namespace zk
