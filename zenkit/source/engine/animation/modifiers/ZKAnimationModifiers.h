#pragma once

#include "animation/modifiers/ZKAnimation.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParameter.h"

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace zk {

// Wraps into [0, 1); a non-finite value becomes 0. Exactly 1 wraps to 0.
double wrapPhase(double v);

// Adds smooth noise to every channel.
class AnimationJitter : public Animation<double, double>, public ParamListener
{
public:
    AnimationJitter();
    ~AnimationJitter() override;

    void connectedOutputChannelCountUpdated(size_t channels) override;
    void animate(const AnimationContext& context, const std::vector<double>& in, std::vector<double>& out) override;

    // Uniform in [-1, 1) from two 32-bit draws.
    double random();

    const std::shared_ptr<ParamRange> speed;
    const std::shared_ptr<ParamRange> smooth;
    const std::shared_ptr<ParamRange> range;

private:
    std::vector<double> positions;
    std::mt19937 generator;
};

// Into [-1, 1]: a value outside goes to the nearer bound.
void fold(double& v);

// Fans the first input channel out to Count channels spread over Spread.
class AnimationExpander : public Animation<double, double>, public ParamListener
{
public:
    // Counts beyond this are clamped (and logged): the count sizes the output.
    static constexpr int kMaxCount = 1024;

    AnimationExpander();
    ~AnimationExpander() override;

    void connectedOutputChannelCountUpdated(size_t channels) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    void animate(const AnimationContext& context, const std::vector<double>& in, std::vector<double>& out) override;

    const std::shared_ptr<ParamRange> spread;
    const std::shared_ptr<Param<int>> count;

private:
    size_t clampedCount() const;

    std::atomic<size_t> inputChannels{ 0 };
};

} // namespace zk
