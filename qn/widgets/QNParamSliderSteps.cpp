#include "qn/widgets/QNParamSliderSteps.h"

#include "animation/time/ZKFrameRate.h"
#include "params/parameters/ZKParamRange.h"
#include "params/style/ZKStyleConcepts.h"

#include <cmath>
#include <limits>

namespace qn {


const std::map<double, std::pair<int64_t, int64_t>>& getFractionTable()
{
    static const auto table = [] {
        std::map<double, std::pair<int64_t, int64_t>> t;
        for (int64_t d = 2; d <= 128; ++d)
            for (int64_t n = 1; n < d; ++n)
                t.emplace(static_cast<double>(n) / static_cast<double>(d), std::make_pair(n, d));
        return t;
    }();
    return table;
}

zk::optional<juce::String> getFractionText(double v)
{
    if (!(v < 1.0))
        return {};
    const auto& table = getFractionTable();
    const auto it = table.find(std::abs(v));
    if (it == table.end())
        return {};
    const int64_t n = v < 0.0 ? -it->second.first : it->second.first;
    return juce::String(n) + "/" + juce::String(it->second.second);
}

double getFractionStep(double f, bool increase)
{
    if (f == 0.0)
        return increase ? 1.0 / 128.0 : -1.0 / 128.0;
    const double magnitude = std::abs(f);
    // The nearest fraction, 1/1 included; a later entry wins only when strictly nearer.
    int64_t n = 1, d = 1;
    double best = std::abs(1.0 - magnitude);
    for (const auto& [key, fraction] : getFractionTable())
    {
        const double distance = std::abs(key - magnitude);
        if (distance < best)
        {
            best = distance;
            n = fraction.first;
            d = fraction.second;
        }
    }
    // For a negative value an increase shrinks the magnitude.
    const bool grows = (f > 0.0) == increase;
    double next;
    if (!grows)
        next = static_cast<double>(n) / static_cast<double>(d + 1);
    else if (d == 1)
        next = 2.0;
    else
        next = static_cast<double>(n) / static_cast<double>(d - 1);
    if (f < 0.0)
        next = -next;
    return next - f;
}

double roundStepToDecimals(double step, int g)
{
    if (g <= 0 || step == 0.0 || !std::isfinite(step))
        return step;
    double whole = 0.0;
    const double fraction = std::modf(std::abs(step), &whole);
    const double scale = static_cast<double>(g) * 100.0;
    double rounded = whole + std::floor(static_cast<double>(g) * (fraction * 100.0)) / scale;
    if (rounded == 0.0)
        rounded = std::pow(10.0, -g);
    return step < 0.0 ? -rounded : rounded;
}

double getSliderIncrement(const zk::StyleSheet& view, const zk::ParamBase* param, double displayValue, bool increase,
                          bool large)
{
    const auto rate = getViewValue<zk::FrameRate>(view, style::frame_rate::id);
    const auto units = getViewValue<long long>(view, style::display_units::id);
    const double m = getViewValue<double>(view, style::value_multiplier::id).value_or(1.0);
    double step = 0.0;
    bool pointsAlready = false;
    if (rate && rate->isMilliseconds())
        step = large ? 1000.0 : 10.0;
    else if (rate && !rate->isInvalid())
        step = large ? 1000.0 : rate->getFrameMilliseconds();
    else if (!units)
    {
        if (const auto* range = dynamic_cast<const zk::ParamRange*>(param))
        {
            const auto minMax = range->getMinMaxRange();
            double length = minMax.max - minMax.min;
            if (std::isnan(length))
                length = std::ldexp(1.0, -52);
            step = length / 100.0 * m * (large ? 10.0 : 1.0);
        }
        else
            step = large ? 10.0 : 1.0;
    }
    else if (*units == 9 && std::abs(displayValue) <= 1.0)
    {
        step = getFractionStep(displayValue, increase);
        pointsAlready = true;
    }
    else if (*units == 6)
        step = large ? 1000.0 : 10.0;
    else if (*units == 5)
        step = large ? 1000.0 : (rate && !rate->isInvalid() ? *rate : zk::FrameRate(25, 1)).getFrameMilliseconds();
    else
        step = large ? 10.0 : 1.0;

    if (const auto increment = getViewValue<double>(view, style::value_increment::id))
    {
        step = *increment;
        pointsAlready = false;
    }
    if (!increase && !pointsAlready)
        step = -step;
    if (const auto g = getViewValue<long long>(view, style::num_decimals::id))
        return roundStepToDecimals(step, static_cast<int>(*g));
    return step;
}

} // namespace qn
