#pragma once

// The parts of a parameter slider's texts and steps that need no slider: exact fractions for
// fraction-valued parameters, the step between them, and a step rounded to the shown decimals.
#include "core/ZKOptional.h"
#include "params/parameters/ZKParamBase.h"
#include "params/style/ZKStyleSheet.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace qn {

// A view property's value when it holds T; a property of another alternative counts as absent.
template <typename T>
zk::optional<T> getViewValue(const zk::StyleSheet& sheet, const std::string& key)
{
    const auto it = sheet.find(key);
    if (it == sheet.end())
        return {};
    const T* held = std::get_if<T>(&it->second.getValue());
    if (held == nullptr)
        return {};
    return *held;
}

// n / d for 2 <= d <= 128 and 0 < n < d, each value with its smallest denominator. Built once,
// on first use, from any thread.
const std::map<double, std::pair<int64_t, int64_t>>& getFractionTable();

// "n/d" with the sign of v when |v| is a table key and v < 1; empty otherwise.
zk::optional<juce::String> getFractionText(double v);

// The step from f to the next fraction for |f| <= 1, pointing the way asked: towards a larger
// denominator when the magnitude shrinks, a smaller one when it grows, and past 1/1 (also the
// nearest fraction of a value just below 1) on to 2. From 0 it is 1/128 either way.
double getFractionStep(double f, bool increase);

// A signed step cut to g decimals (g > 0) by its magnitude; a non-zero step never becomes 0 but
// at least 10^-g. g <= 0 leaves it.
double roundStepToDecimals(double step, int g);

// The value editor's step for a slider of the parameter with the view's sheet ("framerate",
// "displayunits", "valuemultiplier", "valueincrement", "numdecimals"); the display value is the
// fraction stepped from. Negative when not increasing.
double getSliderIncrement(const zk::StyleSheet& view, const zk::ParamBase* param, double displayValue, bool increase,
                          bool large);

} // namespace qn
