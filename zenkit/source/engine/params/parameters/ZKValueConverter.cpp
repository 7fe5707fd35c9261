/*
 * Turns values into positions and positions back into values on four curves: linear, power, powers
 * of two, and square root of gain. Step rounding sits in the base class and asks the virtual
 * getNumSteps, so it follows the converter in use. The linear and tempo converters round to steps
 * in denormalize but not in normalize, so a value between steps comes back changed.
 */
#include "params/parameters/ZKValueConverter.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// The linear map shared by both denormalising forms.
double linear(const ValueRange<double>& range, double normalized)
{
    if (range.min == range.max)
        return range.max;
    return range.min + normalized * (range.max - range.min);
}

// Not std::clamp: a not-a-number input passes through instead of being undefined.
double clampTo(double x, double low, double high)
{
    return x < low ? low : (x > high ? high : x);
}

// These two are reciprocals and must change together. 10 to the power 0.602 is 4, so the factors
// 0.25 and 4 below put speed 10 at position 1.
constexpr double speedExponent = 0.6020599913279556;
constexpr double speedInverseExponent = 1.6609640474437;
constexpr double lowestDecibels = -192.0;

} // namespace

double ValueConverter::getInterval() const
{
    const uint32_t steps = getNumSteps();
    return steps != 0 ? 1.0 / steps : 0.0;
}

double ValueConverter::quantizeNormalized(double normalized) const
{
    const uint32_t steps = getNumSteps();
    if (steps == 0)
        return normalized;
    const double step = 1.0 / steps;
    // With 4 steps, 0.3 gives floor(1.2 + 0.5) = 1 and so 0.25, while the halfway 0.375 goes up to
    // 0.5.
    return std::floor(normalized / step + 0.5) * step;
}

double RangeConverter::normalize(double value)
{
    if (range.min == range.max)
        return 1.0;
    return (value - range.min) / (range.max - range.min);
}

double RangeConverter::denormalize(double normalized)
{
    return linear(range, quantizeNormalized(normalized));
}

double RangeConverter::denormalizeWithoutQuantisation(double normalized)
{
    return linear(range, normalized);
}

ValueRange<double> RangeConverter::setMinMaxRange(const ValueRange<double>& newRange)
{
    range = newRange;
    return range;
}

double RangeConverter::getInterval() const
{
    // Zero doubles as "not set", so setting an interval of 0 brings the steps back into use.
    if (interval != 0.0)
        return interval;
    return ValueConverter::getInterval();
}

double SpeedValueConverter::normalize(double value)
{
    return 0.25 * std::pow(clampTo(value, 0.0, 10.0), speedExponent);
}

double SpeedValueConverter::denormalize(double normalized)
{
    return std::pow(4.0 * clampTo(normalized, 0.0, 1.0), speedInverseExponent);
}

BpmMultiplierConverter::BpmMultiplierConverter(int p, bool zero)
    : power(p), allowZero(zero), range(zero ? 0.0 : std::pow(2.0, -static_cast<double>(p)), std::pow(2.0, p))
{
}

double BpmMultiplierConverter::normalize(double value)
{
    // With power 2, values below 0.5 go to position 0, and 0.5 itself lands on the first step: -1
    // / 4 + 0.5 = 0.25.
    if (allowZero && value < std::pow(2.0, 1.0 - power))
        return 0.0;
    return std::log2(value) / (2.0 * power) + 0.5;
}

double BpmMultiplierConverter::denormalize(double normalized)
{
    const uint32_t steps = getNumSteps();
    const double quantized = quantizeNormalized(normalized);
    // Position 0 stands for zero here, not for the lowest power: with power 2, 0.1 rounds to 0 and
    // gives 0, while 0.2 rounds to 0.25 and gives 0.5.
    if (allowZero && steps != 0 && quantized < 1.0 / steps)
        return 0.0;
    return std::pow(2.0, power * (2.0 * quantized - 1.0));
}

double BpmMultiplierConverter::denormalizeWithoutQuantisation(double normalized)
{
    return std::pow(2.0, (normalized - 0.5) * 2.0 * power);
}

DecibelConverter::DecibelConverter(double maximumDecibels)
    : range(lowestDecibels, maximumDecibels), maximumGain(std::pow(10.0, maximumDecibels / 20.0))
{
}

double DecibelConverter::normalize(double decibels)
{
    return std::min(1.0, std::sqrt(std::pow(10.0, decibels / 20.0) / maximumGain));
}

double DecibelConverter::denormalize(double normalized)
{
    const double n = clampTo(normalized, 0.0, 1.0);
    const double decibels = 20.0 * std::log10(n * n * maximumGain);
    // Position 0 makes the logarithm minus infinity, which this clamp turns into -192 dB.
    return clampTo(decibels, range.min, range.max);
}

} // namespace zk
