#pragma once

#include "params/parameters/ZKParamRange.h"

#include <memory>

namespace zk {

// The normalised start of the start/stop sub-range, clamped to 0..1 first.
struct ParamRangeStartInput
{
    std::shared_ptr<RangedParamInterface> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

// The normalised stop, passed on as it is.
struct ParamRangeStopInput
{
    std::shared_ptr<RangedParamInterface> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

struct ParamRangeStartStopInput
{
    std::shared_ptr<RangedParamInterface> param;
    double start = 0.0;
    double stop = 1.0;

    bool apply(double time, ChangeSource source) const;
};

// The start/stop sub-range in value units.
struct ParamRangeAbsoluteStartStopInput
{
    std::shared_ptr<ParamRange> param;
    ValueRange<double> range;

    bool apply(double time, ChangeSource source) const;
};

// Held actions of control surfaces: press and release.
struct ParamIncrementInput
{
    std::shared_ptr<ParamRange> param;
    bool pressed = false;

    bool apply(double time, ChangeSource source) const;
};

struct ParamDecrementInput
{
    std::shared_ptr<ParamRange> param;
    bool pressed = false;

    bool apply(double time, ChangeSource source) const;
};

struct ParamMultiplyInput
{
    std::shared_ptr<ParamRange> param;
    bool pressed = false;

    bool apply(double time, ChangeSource source) const;
};

struct ParamDivideInput
{
    std::shared_ptr<ParamRange> param;
    bool pressed = false;

    bool apply(double time, ChangeSource source) const;
};

// Start, stop, minimum and maximum in value units.
struct ParamAbsoluteRangeStartInput
{
    std::shared_ptr<ParamRange> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

struct ParamAbsoluteRangeStopInput
{
    std::shared_ptr<ParamRange> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

struct ParamRangeMinInput
{
    std::shared_ptr<ParamRange> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

struct ParamRangeMaxInput
{
    std::shared_ptr<ParamRange> param;
    double value = 0.0;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
