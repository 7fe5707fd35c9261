/*
 * Keeps a reusable list of timestamped values and estimates from it the value at any time. A
 * driver fills entries and sets how many are in use; extrapolate picks one entry, moves along its
 * step and passes the result through fold before a last wrap into 0..1. Entries past count are
 * leftover storage and are neither copied nor searched. Nothing here locks, so threads that share
 * a list must synchronise outside it.
 */
#include "animation/behaviour/ZKPositions.h"

#include "animation/ZKTime.h"

#include <cmath>

namespace zk {

Positions::Positions(size_t n) : entries(n > 0 ? n : 1) {}

// Delta and duration describe the step that led to an entry, so the first has neither: {0.2, 0.5}
// at interval 40 gives a second entry 40 ms later with delta 0.3 and duration 40.
Positions::Positions(const std::vector<double>& values, double interval) : entries(values.empty() ? 1 : values.size())
{
    count = values.size();
    if (values.empty())
        return;
    entries[0] = Position{ getTickCount(), values[0], 0.0, 0.0, 0 };
    for (size_t i = 1; i < values.size(); ++i)
        entries[i] = Position{ entries[i - 1].time + interval, values[i], values[i] - values[i - 1], interval, 0 };
}

Positions::Positions(const Positions& other) : entries(other.entries.size())
{
    *this = other;
}

Positions& Positions::operator=(const Positions& other)
{
    // On self-assignment the resize below would set count to 0 and so empty the list.
    if (this == &other)
        return *this;
    // Must come before the fields are copied, because it resets count and firstPredicted.
    resize(other.entries.size(), false);
    count = other.count;
    firstPredicted = other.firstPredicted;
    userTag = other.userTag;
    minimum = other.minimum;
    maximum = other.maximum;
    wrapMode = other.wrapMode;
    userFactor = other.userFactor;
    for (size_t i = 0; i < count; ++i)
        entries[i] = other.entries[i];
    return *this;
}

Positions::~Positions() = default;

Positions Positions::fromPhase(double phase)
{
    Positions positions(size_t(1));
    // Duration stays 0, so extrapolate does not move this value with time.
    positions.entries[0].time = getTickCount();
    positions.entries[0].value = phase;
    return positions;
}

bool Positions::resize(size_t n, bool force)
{
    const bool replace = entries.size() < n || force;
    if (replace)
        std::vector<Position>(n).swap(entries);
    count = 0;
    firstPredicted = -1;
    return replace;
}

const Position& Positions::lastUnpredicted() const
{
    // Index 0 has no entry before it and an index past count does not fit the list; both fall back
    // to the last entry.
    if (firstPredicted > 0 && static_cast<size_t>(firstPredicted) <= count)
        return entries[static_cast<size_t>(firstPredicted) - 1];
    return last();
}

void Positions::clearFlags()
{
    for (size_t i = 0; i < count; ++i)
        entries[i].flags = 0;
}

double Positions::fold(double v, double min, double max, int32_t mode, uint32_t& flags)
{
    const double width = max - min;
    // Written as a negation so that a NaN width also ends up here.
    if (!(width > 0.0) || !std::isfinite(width) || !std::isfinite(v))
    {
        if ((mode == Clamp || mode == ClampAlt) && v != min)
            flags |= clampedFlag;
        return min;
    }
    if (v >= min && v <= max)
        return v;
    switch (mode)
    {
    case Bounce:
    {
        // Mirroring at both ends repeats with a period of twice the width.
        double m = std::fmod(v - min, 2.0 * width);
        // fmod keeps the sign of its first operand. In 0..1, -0.25 becomes 1.75 here and is then
        // mirrored to 0.25.
        if (m < 0.0)
            m += 2.0 * width;
        v = m <= width ? min + m : min + (2.0 * width - m);
        break;
    }
    case Clamp:
    case ClampAlt:
        flags |= clampedFlag;
        return v > max ? max : min;
    default:
        // Subtracting the width while above the maximum ends in (min, max]; adding it while
        // below the minimum ends in [min, max).
        if (v > max)
        {
            // In 0..1, 1.25 gives 0.25, but 2 gives 1 and not 0.
            const double r = std::fmod(v - max, width);
            v = r == 0.0 ? max : min + r;
        }
        else
        {
            const double r = std::fmod(min - v, width);
            v = r == 0.0 ? min : max - r;
        }
        break;
    }
    // Rounding of far-away values must not leave the range.
    return v < min ? min : v > max ? max : v;
}

bool Positions::extrapolate(Position& out, double t) const
{
    out.time = t;
    if (count == 0)
        return false;

    const Position* reference = &entries[count - 1];
    // Before the last entry, the first one at or after t is used, which relies on entries being in
    // ascending time.
    if (!(t >= reference->time))
    {
        for (size_t i = 0; i < count; ++i)
            if (entries[i].time >= t)
            {
                reference = &entries[i];
                break;
            }
    }

    double value = reference->value;
    // An entry at 100 ms with value 0.5, delta 0.1 and duration 10 gives 0.55 at 105 and 0.45 at
    // 95.
    if (reference->duration != 0.0 && (reference->flags & holdFlags) == 0)
        value = reference->value + reference->delta * (t - reference->time) / reference->duration;
    out.value = value;
    out.flags = reference->flags;

    value = fold(value, minimum, maximum, wrapMode, out.flags);
    // Then into 0..1 whatever the range: a value below 0 goes up by whole ones into [0, 1), one
    // above 1 down into (0, 1].
    if (value < 0.0)
        value -= std::floor(value);
    else if (value > 1.0)
    {
        const double f = value - std::floor(value);
        value = f == 0.0 ? 1.0 : f;
    }
    out.value = value;
    return true;
}

} // namespace zk
