/*
 * Checks that PhaseSteps::run gives the same bits as a plain loop doing one addition per value, so
 * a rounding difference in the last place already fails. A Case holds the inputs of one run;
 * expectSameRun passes it to stepByStep and to PhaseSteps::run, then compares where they stopped,
 * both final phases and the whole output array. One test walks through hand-picked edges, the
 * other draws 20000 cases from a seeded generator.
 */
#include "animation/phasesources/ZKPhaseSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using zk::PhaseRun;
using zk::PhaseSteps;

// Steps are magnitudes and forwards gives their sign. The value at begin uses first and later ones
// use rest; begin and end are indices into the output array, with end excluded.
struct Case
{
    std::string name;
    double phase;
    double freePhase;
    double first;
    double rest;
    bool forwards;
    double windowStart;
    double windowEnd;
    int32_t begin;
    int32_t end;
};

// The run as the timeline took it before, one add per value.
PhaseRun stepByStep(const Case& c, double* phases)
{
    double phase = c.phase;
    double freePhase = c.freePhase;
    int32_t j = c.begin;
    for (; j < c.end; ++j)
    {
        // The first step belongs to index begin, not index 0: a run from 37 uses it for
        // phases[37].
        const double dj = j == c.begin ? c.first : c.rest;
        // The negated test also stops on NaN, for which both comparisons are false. A step of
        // exactly 0.9 is still taken.
        if (!(dj >= 0.0 && dj <= 0.9))
            break;
        const double next = c.forwards ? phase + dj : phase - dj;
        // Only the limit ahead is tested, and the window is half-open. From 0.375 in steps of
        // 1/1024, an end 40 steps ahead is refused when reached, leaving 39 values; a start 40
        // steps behind is accepted, giving 40.
        if (!(c.forwards ? next < c.windowEnd : next >= c.windowStart))
            break;
        // State changes only after both checks, so a refused step leaves both phases as they were
        // at the last written value.
        phase = next;
        // The free phase ignores the window and is wrapped after each step, so it rounds
        // separately from the phase and needs its own comparison.
        freePhase += c.forwards ? dj : -dj;
        zk::PhaseSource::wrap(freePhase);
        phases[j] = next;
    }
    // The index is one past the last value written, or begin if the first step was refused.
    return { phase, freePhase, j };
}

// Comparing bits tells 0.0 from -0.0, which == does not, and memcpy reads them without breaking
// the aliasing rules.
uint64_t bitsOf(double v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every phase written, the values not written, and where the run stopped, to the bit.
void expectSameRun(const Case& c)
{
    SCOPED_TRACE(c.name);
    // Three spare values beyond end, filled with the same marker in both arrays, reveal writes
    // past the end of the run.
    const size_t size = size_t(c.end) + 3;
    std::vector<double> expected(size, -7.0);
    std::vector<double> got(size, -7.0);
    const PhaseRun want = stepByStep(c, expected.data());
    const PhaseRun run = PhaseSteps::run(c.phase, c.freePhase, c.first, c.rest, c.forwards, c.windowStart, c.windowEnd,
                                         got.data(), c.begin, c.end);
    ASSERT_EQ(run.end, want.end);
    ASSERT_EQ(bitsOf(run.phase), bitsOf(want.phase)) << run.phase << " for " << want.phase;
    ASSERT_EQ(bitsOf(run.freePhase), bitsOf(want.freePhase)) << run.freePhase << " for " << want.freePhase;
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << "value " << i << ": " << got[i] << " for " << expected[i];
}

// A 10-minute item at 44100 Hz moves its phase by this much a sample.
const double perSample = 1.0 / (600.0 * 44100.0);

TEST(AnimationPhaseStepsTest, RunsAsStepByStep)
{
    // In units of u the rounding can be chosen: from 0.3, adding 1.5 * u falls half-way between
    // two doubles, 3 * u is exact, and 0.4 * u rounds away so the phase stays put.
    const double u = std::ldexp(1.0, -54); // the ulp of [0.25, 0.5)
    // No results are listed because stepByStep supplies them. Limits such as 300.5 steps away keep
    // accumulated rounding from deciding which value is the last.
    const std::vector<Case> cases = {
        { "a block in the middle of a range", 0.3, 0.7, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "backwards in the middle of a range", 0.3, 0.7, perSample, perSample, false, 0.0, 1.0, 0, 512 },
        { "across a range's upper edge", 0.5 - 100.0 * perSample, 0.2, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "backwards across a range's lower edge", 0.25 + 100.0 * perSample, 0.7, perSample, perSample, false, 0.0,
          1.0, 0, 512 },
        { "from a range's lower edge backwards", 0.25, 0.7, perSample, perSample, false, 0.0, 1.0, 0, 512 },
        { "just below a range's edge", 0.5 - u, 0.3, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the step a half-way case", 0.3, 0.3, 1.5 * u, 1.5 * u, true, 0.0, 1.0, 0, 512 },
        { "the step a half-way case backwards", 0.3, 0.3, 2.5 * u, 2.5 * u, false, 0.0, 1.0, 0, 512 },
        { "the step a whole number of ulps", 0.3, 0.3, 3.0 * u, 3.0 * u, true, 0.0, 1.0, 0, 512 },
        { "the step a hair off a half-way case", 0.3, 0.3, std::nextafter(1.5 * u, 1.0),
          std::nextafter(1.5 * u, 1.0), true, 0.0, 1.0, 0, 512 },
        { "a step below half an ulp", 0.3, 0.3, 0.4 * u, 0.4 * u, true, 0.0, 1.0, 0, 512 },
        { "no step", 0.3, 0.3, 0.0, 0.0, true, 0.0, 1.0, 0, 512 },
        { "the free phase wraps forwards", 0.3, 1.0 - 100.0 * perSample, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the free phase wraps backwards", 0.3, 100.0 * perSample, perSample, perSample, false, 0.0, 1.0, 0, 512 },
        { "the free phase at 1", 0.3, 1.0, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the free phase at 1 after a jump", 0.3, 1.0, 0.0, perSample, true, 0.0, 1.0, 0, 512 },
        { "the free phase past 1", 0.3, 1.25, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the free phase at 0", 0.3, 0.0, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the phase at 0", 0.0, 0.0, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "a tiny phase", 1e-300, 0.5, perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "the window ends in the block", 0.3, 0.3, perSample, perSample, true, 0.0, 0.3 + 300.5 * perSample, 0, 512 },
        { "the window starts in the block backwards", 0.3, 0.3, perSample, perSample, false, 0.3 - 200.5 * perSample,
          1.0, 0, 512 },
        { "the window ends on a value", 0.375, 0.3, 1.0 / 1024.0, 1.0 / 1024.0, true, 0.0, 0.375 + 40.0 / 1024.0, 0,
          512 },
        { "the window starts on a value backwards", 0.375, 0.3, 1.0 / 1024.0, 1.0 / 1024.0, false,
          0.375 - 40.0 / 1024.0, 1.0, 0, 512 },
        { "large steps", 0.1, 0.1, 0.9, 0.9, true, 0.0, 1e6, 0, 64 },
        { "the first step too large", 0.3, 0.3, 0.95, perSample, true, 0.0, 1.0, 0, 512 },
        { "the other steps too large", 0.3, 0.3, perSample, 0.95, true, 0.0, 1.0, 0, 512 },
        { "the other steps not a number", 0.3, 0.3, perSample, std::nan(""), true, 0.0, 1.0, 0, 512 },
        { "a negative first step", 0.3, 0.3, -perSample, perSample, true, 0.0, 1.0, 0, 512 },
        { "a first step of 0 (a jump)", 0.3, 0.3, 0.0, perSample, true, 0.0, 1.0, 0, 512 },
        { "from the middle of a block", 0.3, 0.3, perSample, perSample, true, 0.0, 1.0, 37, 512 },
        { "shorter than a chunk", 0.3, 0.3, perSample, perSample, true, 0.0, 1.0, 0, 5 },
        { "an odd length", 0.3, 0.3, perSample, perSample, true, 0.0, 1.0, 3, 300 },
        { "no values", 0.3, 0.3, perSample, perSample, true, 0.0, 1.0, 4, 4 },
        { "outside the window from the start", 0.3, 0.3, perSample, perSample, true, 0.0, 0.2, 0, 512 },
    };
    // A fatal assertion leaves only expectSameRun, so the remaining named cases still run.
    for (const Case& c : cases)
        expectSameRun(c);
}

// Phases and steps drawn around the places where exact sums end: the edges of the ranges of
// equal ulp, half-way steps, whole-ulp steps and the window's and the wrap's edges.
TEST(AnimationPhaseStepsTest, RunsAsStepByStepForDrawnPhasesAndSteps)
{
    // The fixed seed makes a failing case repeatable with the same standard library; the real
    // distribution's algorithm is left to the implementation.
    std::mt19937_64 random(20261219);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto pick = [&](int n) { return int(random() % uint64_t(n)); };
    auto phaseNearEdge = [&] {
        // Edges are the powers of two from 1 down to 2^-11, where the spacing of doubles changes.
        // The offset is up to 1000 ulps either way, or a million times that.
        const double edge = std::ldexp(1.0, -pick(12));
        const double ulp = std::ldexp(1.0, std::ilogb(edge) - 52);
        return std::fmax(edge + double(pick(2000) - 1000) * ulp * (pick(2) ? 1.0 : 1e6), 0.0);
    };
    for (int n = 0; n < 20000; ++n)
    {
        Case c;
        c.name = "drawn case " + std::to_string(n);
        switch (pick(3))
        {
        case 0:
            c.phase = uniform(0.0, 1.0);
            break;
        case 1:
            c.phase = phaseNearEdge();
            break;
        default:
            // A power of two is the lowest double of its range, so a backward step enters finer
            // spacing at once.
            c.phase = std::ldexp(1.0, -pick(40));
            break;
        }
        // The second draw happens only if the first is not 0: a third of the values lie near an
        // edge, a sixth just below the wrap at 1, and half anywhere.
        c.freePhase = pick(3) == 0 ? phaseNearEdge() : pick(4) == 0 ? 1.0 - double(pick(300)) * 1e-7 : uniform(0.0, 1.0);
        int e = 0;
        // frexp puts the fraction in [0.5, 1), so the ulp is 2^(e - 53): 0.3 gives e = -1 and
        // 2^-54. A zero phase borrows the ulp of 1.
        std::frexp(c.phase > 0.0 ? c.phase : 1.0, &e);
        const double ulp = std::ldexp(1.0, e - 53);
        switch (pick(4))
        {
        case 0:
            c.rest = std::ldexp(uniform(1.0, 2.0), -pick(45) - 1);
            break;
        case 1:
            c.rest = (double(pick(64)) + 0.5) * ulp;
            break;
        case 2:
            c.rest = double(pick(1 << 20)) * ulp;
            break;
        default:
            c.rest = perSample * uniform(0.5, 2.0);
            break;
        }
        c.first = pick(5) == 0 ? 0.0 : c.rest;
        c.forwards = pick(2) == 0;
        // A drawn limit lies 0 to 599 steps away, often inside the run. At 0 steps windowEnd
        // equals the phase, and a forward run writes nothing.
        c.windowStart = pick(3) == 0 ? c.phase - c.rest * double(pick(600)) : 0.0;
        c.windowEnd = pick(3) == 0 ? c.phase + c.rest * double(pick(600)) : 1.0;
        c.begin = pick(4) == 0 ? pick(64) : 0;
        c.end = pick(4) == 0 ? c.begin + pick(16) : c.begin + pick(700);
        if (c.end < c.begin)
            c.end = c.begin;
        expectSameRun(c);
        // The assertion returned only from expectSameRun, so the loop has to stop itself or it
        // would go on through the remaining draws.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
