/*
 * Adds noise to channels and fans one value out to several, as two stages of an animation chain.
 * Channel counts come first: connectedOutputChannelCountUpdated sizes a stage's output, and
 * animate then fills the buffer it is given without resizing it. The jitter moves a noise position
 * per channel by elapsed time, while the expander sizes its output again when the input channel
 * count or Count changes.
 */
#include "animation/modifiers/ZKAnimationModifiers.h"

#include "core/ZKLogger.h"
#include "math/ZKNoise.h"

#include <cmath>

namespace zk {

double wrapPhase(double v)
{
    if (!std::isfinite(v))
        return 0.0;
    v -= std::floor(v);
    // A tiny negative value can round up to exactly 1.
    return v >= 1.0 ? 0.0 : v;
}

// NaN fails both comparisons and passes through unchanged.
void fold(double& v)
{
    if (v > 1.0)
        v = 1.0;
    else if (v < -1.0)
        v = -1.0;
}

namespace {

uint32_t seedOnce()
{
    std::random_device device("/dev/urandom");
    return device();
}

} // namespace

AnimationJitter::AnimationJitter()
    : Animation<double, double>("Jitter"), speed(params.addParamRange("Speed", 0.1, false)),
      smooth(params.addParamRange("Smooth", 0.1, false)), range(params.addParamRange("Range", 0.1, false)),
      generator(seedOnce())
{
}

AnimationJitter::~AnimationJitter() = default;

void AnimationJitter::connectedOutputChannelCountUpdated(size_t channels)
{
    // Channels that remain keep their noise position; added ones start at 0.
    positions.resize(channels, 0.0);
    getTypedOutput().setNumChannels(channels);
}

void AnimationJitter::animate(const AnimationContext& context, const std::vector<double>& in, std::vector<double>& out)
{
    if (in.empty())
        return;
    // Delta time is in milliseconds: 20 ms at speed 0.5 advances a position by 0.01.
    const double step = context.getTimeInfo().getDeltaTime() / 1000.0 * speed->getValue();
    // Smooth 0 weights the four noise layers 1, 0.5, 0.25 and 0.125; smooth 1 leaves only the
    // first.
    const double persistence = (1.0 - smooth->getValue()) * 0.5;
    const double amount = range->getValue();
    // The three sizes may differ; output channels past the shortest keep their previous contents.
    const size_t n = std::min({ out.size(), in.size(), positions.size() });
    for (size_t i = 0; i < n; ++i)
    {
        double sum = 0.0;
        double a = 1.0;
        for (int k = 1; k <= 4; ++k)
        {
            // The offset per channel makes channels at equal positions read different stretches of
            // the noise.
            sum += a * ZKMath::noise1(static_cast<float>(k * positions[i] + static_cast<double>(i) * 10000.0));
            a *= persistence;
        }
        out[i] = wrapPhase(sum * amount + in[i]);
        positions[i] += step;
    }
}

double AnimationJitter::random()
{
    const uint64_t low = generator();
    const uint64_t high = generator();
    // Rounding the 64-bit value to double can make the fraction exactly 1, so the result is capped
    // just below 1.
    const double fraction = static_cast<double>((high << 32) | low) / 18446744073709551616.0;
    return fraction * 2.0 - 1.0 >= 1.0 ? std::nextafter(1.0, 0.0) : fraction * 2.0 - 1.0;
}

AnimationExpander::AnimationExpander()
    : Animation<double, double>("Expander"), spread(params.addParamRange("Spread", 0.1, false)),
      count(params.addParam(std::make_shared<Param<int>>("Count", 16), false))
{
    count->enableAnimation(false);
    count->addListener(*this, false);
}

AnimationExpander::~AnimationExpander()
{
    // The parameter is shared and may outlive this stage, so it must not keep a listener that is
    // gone.
    count->removeListener(*this);
}

size_t AnimationExpander::clampedCount() const
{
    const int n = count->getValue();
    if (n < 0 || n > kMaxCount)
    {
        logPrint(WARNING, "Expander: Count %d is outside 0..%d and is clamped.", n, kMaxCount);
        return n < 0 ? 0 : static_cast<size_t>(kMaxCount);
    }
    return static_cast<size_t>(n);
}

void AnimationExpander::connectedOutputChannelCountUpdated(size_t channels)
{
    inputChannels = channels;
    // Two input channels with Count 16 make 32 output channels; Count 0 makes none, and animate
    // then returns at once.
    getTypedOutput().setNumChannels(channels * clampedCount());
}

void AnimationExpander::valueChanged(ParamBase& param, ChangeInfo)
{
    if (&param == count.get())
        getTypedOutput().setNumChannels(inputChannels.load() * clampedCount());
}

void AnimationExpander::animate(const AnimationContext&, const std::vector<double>& in, std::vector<double>& out)
{
    if (in.empty() || out.empty())
        return;
    const double width = spread->getValue();
    // The step follows the real buffer size. Four outputs with input 0.5 and spread 1 give 0.5,
    // 0.75, 1 and 0.25; the last stays one step short of the full spread, so it does not repeat
    // the first.
    const double n = static_cast<double>(out.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        double v = in[0] + static_cast<double>(i) * width / n;
        if (!std::isfinite(v))
            v = 0.0;
        else if (v > 1.0)
            v -= std::ceil(v) - 1.0; // into (0, 1]: exactly 1 stays 1
        out[i] = v;
    }
}

} // namespace zk
