#pragma once

#include "params/parameters/ZKValueRange.h"

#include <cstdint>

namespace zk {

// Maps a value of a range parameter to a normalised position and back, optionally in a fixed
// number of steps. Converters do not clamp unless an implementation says so: the owning
// parameter clamps positions to 0..1 on both sides.
class ValueConverter
{
public:
    virtual ~ValueConverter() = default;

    virtual double normalize(double value) = 0;
    // With quantisation to the converter's steps.
    virtual double denormalize(double normalized) = 0;
    virtual double denormalizeWithoutQuantisation(double normalized) { return denormalize(normalized); }
    // Only a linear converter can be re-ranged; the others keep their range and return it.
    virtual ValueRange<double> setMinMaxRange(const ValueRange<double>& range) { return getMinMaxRange(); }
    virtual ValueRange<double> getMinMaxRange() = 0;
    // 0 means continuous.
    virtual uint32_t getNumSteps() const { return 0; }
    virtual double getInterval() const;

    // The nearest step (halves round up); unchanged without steps. Not clamped.
    double quantizeNormalized(double normalized) const;
};

// Linear over a range. A range whose ends are equal normalises everything to 1 and denormalises
// everything to its maximum.
class RangeConverter : public ValueConverter
{
public:
    explicit RangeConverter(const ValueRange<double>& range) : range(range) {}

    double normalize(double value) override;
    double denormalize(double normalized) override;
    double denormalizeWithoutQuantisation(double normalized) override;
    ValueRange<double> setMinMaxRange(const ValueRange<double>& newRange) override;
    ValueRange<double> getMinMaxRange() override { return range; }
    uint32_t getNumSteps() const override { return numSteps; }
    // The interval set, when one is (a not-a-number interval counts as set); else that of the
    // steps.
    double getInterval() const override;

    void setNumSteps(uint32_t steps) { numSteps = steps; }
    void setInterval(double newInterval) { interval = newInterval; }

private:
    ValueRange<double> range;
    uint32_t numSteps = 0;
    double interval = 0.0;
};

// Playback speeds 0..10 on a power curve: normalised 0.25 is speed 1, 1.0 is speed 10.
class SpeedValueConverter : public ValueConverter
{
public:
    double normalize(double value) override;
    double denormalize(double normalized) override;
    ValueRange<double> getMinMaxRange() override { return ValueRange<double>(0.0, 10.0); }
};

// Tempo multipliers 2^-p..2^p (0..2^p when zero is allowed) in 2p steps, one factor of two each.
// The power must be at least 1.
class BpmMultiplierConverter : public ValueConverter
{
public:
    BpmMultiplierConverter(int power, bool allowZero);

    double normalize(double value) override;
    double denormalize(double normalized) override;
    double denormalizeWithoutQuantisation(double normalized) override;
    ValueRange<double> getMinMaxRange() override { return range; }
    uint32_t getNumSteps() const override { return 2u * static_cast<uint32_t>(power); }

private:
    int power;
    bool allowZero;
    ValueRange<double> range;
};

// Gains from -192 dB up to a maximum, normalised as the square root of the linear gain relative
// to the maximum gain.
class DecibelConverter : public ValueConverter
{
public:
    explicit DecibelConverter(double maximumDecibels);

    double normalize(double decibels) override;
    double denormalize(double normalized) override;
    ValueRange<double> getMinMaxRange() override { return range; }

private:
    ValueRange<double> range;
    double maximumGain;
};

} // namespace zk
