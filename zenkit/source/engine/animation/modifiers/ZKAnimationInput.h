#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "core/signals/ZKSignal.h"
#include "params/parameters/ZKAnimationTargetDescription.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// The value type that flows through an animation input or output.
enum class AnimationType : int32_t
{
    Double = 0,
    String = 1,
    Color = 2,
};

class Color;

template <typename T>
constexpr AnimationType get_animation_type();

template <>
constexpr AnimationType get_animation_type<double>()
{
    return AnimationType::Double;
}

template <>
constexpr AnimationType get_animation_type<std::string>()
{
    return AnimationType::String;
}

template <>
constexpr AnimationType get_animation_type<Color>()
{
    return AnimationType::Color;
}

// What a stage gets besides the values: the update's time snapshot. It refers to the snapshot,
// which outlives the pass.
class AnimationContext
{
public:
    explicit AnimationContext(const TimeInfo& info) : timeInfo(&info) {}
    const TimeInfo& getTimeInfo() const { return *timeInfo; }

private:
    const TimeInfo* timeInfo;
};

// The receiving end of an animation: a parameter, a chain or a stage. Carries a description of
// what it takes, which its owner changes in place (never replaces) before firing
// descriptionChanged.
class AnimationInputBase
{
public:
    AnimationInputBase() : description(std::make_shared<AnimationTargetDescription>()) {}
    virtual ~AnimationInputBase() = default;

    AnimationInputBase(const AnimationInputBase&) = delete;
    AnimationInputBase& operator=(const AnimationInputBase&) = delete;

    virtual AnimationType getType() const = 0;

    std::shared_ptr<AnimationTargetDescription> getDescription() const { return description; }

protected:
    std::shared_ptr<AnimationTargetDescription> description;

public:
    Signal<> descriptionChanged{ TTM_IMMEDIATE };
};

// An input of T values, one per channel.
template <typename T>
class AnimationInput : public AnimationInputBase
{
public:
    AnimationType getType() const override { return get_animation_type<T>(); }
    virtual void animate(const AnimationContext& context, const std::vector<T>& values) = 0;
    // The output feeding this input now carries that many channels.
    virtual void connectedOutputChannelCountUpdated(size_t channels) {}
};

} // namespace zk
