#pragma once

#include "animation/phasesources/ZKPhaseSource.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zk {

// Where a run of constant phase steps stopped: the phase, the free-running phase and the first
// value not written.
struct PhaseRun
{
    double phase = 0.0;
    double freePhase = 0.0;
    int32_t end = 0;
};

// The timeline's audio-rate run: from values [begin, end), the first steps by first and the rest by
// rest, each adding (or, backwards, taking) its step to the phase and the free-running phase, which
// is wrapped; a step outside [0, 0.9] or one that would leave [windowStart, windowEnd) ends the run.
// Each phase written is phases[j].
//
// The values are those of that sum taken step by step, to the bit. A value v with 2^(e-1) <= v <
// 2^e lies on the grid of its ulp u = 2^(e-53), and so does every value of that range; v + c then
// rounds to v + D, D being c rounded to a whole number of u, as long as c is no half-way case and
// v + D stays a u inside the range (the nearest other value is a u away). Inside the range the
// sum of m steps is therefore v + m D exactly, which is computed for each value independently of
// the one before: the run goes without the one-add-per-value chain wherever the phases allow,
// and step by step at a range's edge, at a wrap and for half-way steps.
class PhaseSteps
{
public:
    static PhaseRun run(double phase, double freePhase, double first, double rest, bool forwards,
                        double windowStart, double windowEnd, double* phases, int32_t begin, int32_t end)
    {
        PhaseSteps s{ phase, freePhase, forwards, windowStart, windowEnd, phases, begin };
        if (s.j < end && !s.step(first))
            return s.result();
        if (!(rest >= 0.0 && rest <= 0.9))
            return s.result();
        while (end - s.j >= chunk)
        {
            Grid grid;
            Grid freeGrid;
            if (!onGrid(s.phase, rest, grid) || !onGrid(s.freePhase, rest, freeGrid))
                break;
            // Wrapping leaves a free phase of [0, 1] alone: inside it no step wraps.
            freeGrid.high = std::fmin(freeGrid.high, 1.0);
            s.chunks(grid, freeGrid, end);
            // A range's edge, the window's or a wrap: the next steps one by one.
            for (int32_t t = 0; t < chunk && s.j < end; ++t)
                if (!s.step(rest))
                    return s.result();
        }
        while (s.j < end && s.step(rest))
        {
        }
        return s.result();
    }

private:
    static constexpr int32_t chunk = 8;

    // The step on the grid of a value's range and the bounds inside which sums stay exact.
    struct Grid
    {
        double step = 0.0;
        double low = 0.0;
        double high = 0.0;
    };

    static bool onGrid(double v, double c, Grid& grid)
    {
        // Zero, tiny, huge or not a number: no range to keep to.
        if (!(v >= 0x1p-900 && v <= 0x1p900))
            return false;
        // frexp's exponent and ldexp's powers of two, read and built from the bits: every value
        // here and every power below is a normal number (the library calls were most of a
        // block's setup).
        const int e = static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7ff) - 1022;
        const double u = powerOfTwo(e - 53);
        // Exact: a division by a power of two.
        const double units = c / u;
        if (!(units < 0x1p52))
            return false;
        const double whole = std::floor(units);
        const double part = units - whole;
        if (part == 0.5)
            return false;
        grid.step = (part < 0.5 ? whole : whole + 1.0) * u;
        grid.low = powerOfTwo(e - 1) + u;
        grid.high = powerOfTwo(e) - u;
        return true;
    }

    // 2^k for a k of a normal number's range.
    static double powerOfTwo(int k) { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

    PhaseSteps(double p, double f, bool fw, double ws, double we, double* out, int32_t b)
        : phase(p), freePhase(f), forwards(fw), windowStart(ws), windowEnd(we), phases(out), j(b)
    {
    }

    PhaseRun result() const { return { phase, freePhase, j }; }

    bool step(double d)
    {
        if (!(d >= 0.0 && d <= 0.9))
            return false;
        const double next = forwards ? phase + d : phase - d;
        if (!(forwards ? next < windowEnd : next >= windowStart))
            return false;
        phase = next;
        freePhase += forwards ? d : -d;
        PhaseSource::wrap(freePhase);
        phases[j++] = next;
        return true;
    }

    // Whole chunks while their last values stay on the grids and in the window; the values rise
    // (or fall) monotonically, so the last ones vouch for the chunk.
    void chunks(const Grid& grid, const Grid& freeGrid, int32_t end)
    {
        const double d = forwards ? grid.step : -grid.step;
        const double fd = forwards ? freeGrid.step : -freeGrid.step;
        // The run's state in locals: stores into the phases could alias the members, which kept
        // every value's sum a load, a multiply and an add of its own.
        double p = phase;
        double f = freePhase;
        int32_t k = j;
        double* const out = phases;
        while (end - k >= chunk)
        {
            const double last = p + double(chunk) * d;
            const double freeLast = f + double(chunk) * fd;
            const bool inside = forwards ? last <= grid.high && last < windowEnd && freeLast <= freeGrid.high
                                         : last >= grid.low && last >= windowStart && freeLast >= freeGrid.low;
            if (!inside)
                break;
            for (int32_t t = 0; t < chunk; ++t)
                out[k + t] = p + double(t + 1) * d;
            p = last;
            f = freeLast;
            k += chunk;
        }
        phase = p;
        freePhase = f;
        j = k;
    }

    double phase;
    double freePhase;
    bool forwards;
    double windowStart;
    double windowEnd;
    double* phases;
    int32_t j;
};

} // namespace zk
