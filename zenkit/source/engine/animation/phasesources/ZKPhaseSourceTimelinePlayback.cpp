/*
 * Moves a timeline's phase forward one block of values at a time and works out start phases and
 * remaining time from the same state. An update turns elapsed time or beats into a phase delta,
 * spreads it over the block's values, steps a State through the play mode's edge rules, then
 * publishes phase, loop count, direction and finished. The state that carries over between blocks
 * is mainState; splitState is a copy that serves the values from the split index on. onStart
 * leaves requests (jump, randomRestartPending, pendingRandomPhase) that later updates consume, so
 * it has to come before the update that is meant to announce the start.
 */
#include "animation/phasesources/ZKPhaseSourceTimeline.h"

#include "animation/phasesources/ZKPhaseSteps.h"
#include "animation/time/ZKDurationSource.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace zk {

namespace {

// Builds a new engine per call from the low 32 bits of the steady clock's count, so callers share
// no generator state and need no lock.
std::mt19937 seededTwister()
{
    const auto count = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::mt19937(static_cast<uint32_t>(count));
}

} // namespace

// Joins two 32-bit draws into one 64-bit number, w2 as the high half, and scales it by 2^-64 to a
// fraction of the span from a to b. With w2 = 2^31 and w1 = 0 the fraction is 0.5, so a range of
// -2 to 2 gives 0.
double RandomGenerator::getDouble(double a, double b)
{
    std::mt19937 twister = seededTwister();
    const double w1 = twister();
    const double w2 = twister();
    return a + (b - a) * (w2 * 4294967296.0 + w1) * 5.421010862427522e-20;
}

// Both ends are included, which getBeatQuantisedPhase relies on to reach its furthest step either
// way.
int RandomGenerator::getInt(int a, int b)
{
    std::mt19937 twister = seededTwister();
    return std::uniform_int_distribution<int>(a, b)(twister);
}

// Picks a phase near the given one. Outside beats the shift is drawn evenly from plus or minus
// maxDistance, in the duration's own unit: phase 0.5 of a duration of 4 with a shift of 1 gives (2
// + 1) / 4 = 0.75.
double PhaseSourceTimeline::RandomPart::getPhase(double phase, const Duration& d) const
{
    if (d.type == Duration::Beats)
        return getBeatQuantisedPhase(phase, d.value);
    const double distance = maxDistance->getValue();
    const double u = RandomGenerator::getDouble(-distance, distance);
    double result = (phase * d.value + u) / d.value;
    PhaseSource::wrap(result);
    return result;
}

// Shifts the phase by a whole number of interval steps, so a random jump lands on the step grid.
// For phase 0.6 of 4 beats, interval 1 and maxDistance 2: k is 2, position 2.4 drops to 2, and a
// draw of j = 3 moves it one step up to 3, which is phase 0.75.
double PhaseSourceTimeline::RandomPart::getBeatQuantisedPhase(double phase, double beatCount) const
{
    const double whole = std::floor(beatCount);
    // Below one whole beat there is no room for a step, so the phase comes back unchanged.
    if (whole < 1.0)
        return phase;
    auto current = getIntervalParam();
    const double intervalValue = current ? current->getValue() : 1.0;
    // The step is capped at a quarter beat for a length under two beats and at one beat above
    // that, so short timelines still have several places to land.
    const double step = whole < 2.0 ? std::min(intervalValue, 0.25) : std::min(intervalValue, 1.0);
    // An interval of 0 (seconds' range left on a beat timeline) has no steps to count.
    if (!(step > 0.0))
        return phase;
    // The reach stays one step short of the whole length. If maxDistance is smaller than a step, k
    // becomes 0 and the position is only rounded down to the grid.
    const double m = std::min(maxDistance->getValue(), whole - step);
    if (!(m > 0.0))
        return phase;
    const int k = static_cast<int>(m / step);
    // j - k runs from -k to k, so moves in both directions and staying put are equally likely.
    const int j = RandomGenerator::getInt(0, 2 * k);
    double position = phase * beatCount;
    position -= std::fmod(position, step);
    double result = (position + (j - k) * step) / beatCount;
    PhaseSource::wrap(result);
    return result;
}

// Deltas ------------------------------------------------------------------------------------------

struct PhaseSourceTimeline::UpdateDeltas
{
    UpdateDeltas(double d, const Duration& dur, const TimeInfo& info)
    {
        timeline = d;
        // Uses the plain duration without speed or multiplier, so the random interval keeps its
        // pace when the playback speed changes.
        random = dur.type == Duration::Beats ? info.tempoInfo.beatDelta / dur.value
                                             : info.deltaTime / dur.asMilliseconds(info.tempoInfo.tempo);
        const double ratio = info.alternativeDeltaTime / info.deltaTime;
        alternativeTimeline = ratio * timeline;
        alternativeRandom = ratio * random;
        split = info.splitSampleIndex;
        // Without a split the block's delta is shared out: 0.08 over 4 values is 0.02 each. With a
        // split every value moves by a whole delta, so nothing is divided.
        if (info.valueCount >= 2 && split == -1)
        {
            timeline /= info.valueCount;
            random /= info.valueCount;
        }
    }

    double pick(int32_t i, bool jumped, double plain, double alternative) const
    {
        // The first value after a start does not move, so it shows the start phase itself.
        if (jumped)
            return 0.0;
        return split == -1 || i < split ? plain : alternative;
    }
    double getTimelineSliceDelta(int32_t i, bool jumped) const { return pick(i, jumped, timeline, alternativeTimeline); }
    double getRandomSliceDelta(int32_t i, bool jumped) const { return pick(i, jumped, random, alternativeRandom); }

    double timeline = 0.0;
    double random = 0.0;
    double alternativeTimeline = 0.0;
    double alternativeRandom = 0.0;
    int32_t split = -1;
};

// Gives the block's movement as a fraction of one turn, before direction is applied. Durations
// under 0.0001 are flagged as not advancing, which also keeps the divisions below away from zero.
PhaseDelta PhaseSourceTimeline::getDelta(const TimeInfo& info) const
{
    PhaseDelta result;
    const Duration dur = getDuration();
    if (dur.value < 0.0001)
    {
        result.flags = PhaseFlag_NotAdvancing;
    }
    else
    {
        // Only the size of the global speed scales the delta; direction arrives separately through
        // the event flags added at the end.
        const double g = getGlobalSpeedEnabled() ? std::fabs(info.speedInfo.speed) : 1.0;
        switch (dur.type)
        {
        case Duration::Seconds:
            // deltaTime is in milliseconds, hence the factor 1000: 10 ms at speed 1 on a 2 second
            // duration is 0.005 of a turn.
            result.delta = info.deltaTime * speed->getValue() * g / (dur.value * 1000.0);
            break;
        case Duration::Milliseconds:
            result.delta = info.deltaTime * speed->getValue() * g / dur.value;
            break;
        default:
            result = getDeltaForBeats(info, dur.value);
            break;
        }
    }
    result.flags |= getDirectionEventFlags(info.speedInfo);
    return result;
}

PhaseDelta PhaseSourceTimeline::getDeltaForBeats(const TimeInfo& info, double beatCount) const
{
    PhaseDelta result;
    const TempoInfo& tempo = info.tempoInfo;
    if (!tempo.positionJumped)
    {
        if (beatCount < 0.0001)
            result.flags = PhaseFlag_NotAdvancing;
        else
            result.delta = tempo.beatDelta * multiplier->getValue() / beatCount;
    }
    else
    {
        // After a position jump the phase is taken from the absolute beat position. The correction
        // lifts negative positions into range: beat -5 of 4 is -1.25, and adding 1 + 1 gives 0.75.
        long double p = tempo.beatPosition / beatCount;
        if (p < 0)
            p += 1.0L - std::trunc(p);
        result.startPhase = static_cast<double>(std::fmod(p, 1.0L));
        result.flags = PhaseFlag_BeatJump | PhaseFlag_Jump;
    }
    if (tempo.beatsStopped)
        result.flags |= PhaseFlag_NotAdvancing;
    return result;
}

// For beats this is the ratio of the reference length, in milliseconds, to the timeline's own
// length: a reference of 4000 against a duration lasting 2000 ms gives 2 at multiplier 1.
double PhaseSourceTimeline::getSpeed(const TimeInfo& info, double reference) const
{
    const Duration dur = getDuration();
    const double g = getGlobalSpeedEnabled() ? std::fabs(info.speedInfo.speed) : 1.0;
    switch (dur.type)
    {
    case Duration::Seconds:
    case Duration::Milliseconds:
        return speed->getValue() * g;
    case Duration::Beats:
        return multiplier->getValue() * reference / dur.asMilliseconds(info.tempoInfo.tempo);
    default:
        return 1.0;
    }
}

// Converts a time span to a signed phase change at the current direction: negative when playing
// backwards, 0 when paused.
double PhaseSourceTimeline::deltaTimeToDeltaPhase(const TimeInfo& info, Duration dt) const
{
    if (mainState.direction == Paused)
        return 0.0;
    const Duration dur = getDuration();
    double result;
    if (dur.type == Duration::Beats)
    {
        result = dt.asBeats(info.tempoInfo.tempo) / dur.value;
    }
    else
    {
        const double g = getGlobalSpeedEnabled() ? std::fabs(info.speedInfo.speed) : 1.0;
        result = dt.toType(dur.type, info.tempoInfo.tempo).value * speed->getValue() * g / dur.value;
    }
    return mainState.direction == Backwards ? -result : result;
}

// Update ------------------------------------------------------------------------------------------

bool PhaseSourceTimeline::updateAndApply(const TimeInfo& info, double* phases, int* flags)
{
    return updateAndApplyFlags(info, phases, flags) != 0;
}

// Fills phases and flags for one block and returns the combined flags. In an advancing block the
// flags after the first are only OR'ed into, so whatever the caller left there stays.
int PhaseSourceTimeline::updateAndApplyFlags(const TimeInfo& info, double* phases, int* flags)
{
    // Held for the whole update, which is what lets onStop wait for a running block.
    ScopedLockT<SpinLock> guard(updateLock);
    const int32_t n = info.valueCount;
    if (n <= 0)
        return 0;
    // Has to come before getDelta and getDuration, so that they read this block's parameter
    // values.
    if (ownParamsNeedUpdate())
        params->update(info);
    const PhaseDelta delta = getDelta(info);
    const Duration dur = getDuration();
    const UpdateDeltas deltas(delta.delta, dur, info);

    mainState.mode = playMode->getValue();
    mainState.finished = finished->getValue();
    mainState.direction = playDirection->getValue();
    // Remembered before events and bounces can change the direction, so the end of the update can
    // tell its own change from one made to the parameter meanwhile.
    const int32_t rememberedDirection = mainState.direction;
    flags[0] = handleDirectionEventFlags(delta.flags);
    int result = 0;

    const bool restart = (delta.flags & PhaseFlag_Jump) != 0 && mainState.direction != Paused;
    const bool randomRestart = randomRestartPending;
    randomRestartPending = false;
    // Both a beat jump and a fresh start realign the random interval. The request left by onStart
    // is used up here whether or not the block goes on to advance.
    if (restart || randomRestart)
        resetRandomStart(info.tempoInfo.beatPosition, restart ? delta.startPhase : mainState.phase);

    if (jump && mainState.direction != Paused)
    {
        flags[0] |= PhaseFlag_Start;
        // 0x10 and 0x8 are the bits that handleDirectionEventFlags reads as backwards and
        // forwards, so the start also reports its direction.
        result |= mainState.direction == Backwards ? 0x11 : mainState.direction == Forwards ? 0x9 : 0x1;
    }

    // Must run before the stepping loop: it sets the phase for the block's beginning, and the
    // steps then add the block's delta.
    applyHardSyncIfNeeded(info.tempoInfo, dur);

    const bool advance = delta.flags != PhaseFlag_NotAdvancing && shouldUpdate() && delta.delta > 0.0 &&
                         mainState.direction != Paused && mainState.finished == 0;
    if (!advance)
    {
        // Every value repeats the current phase, and the flags gathered so far are overwritten.
        // jump stays set on this path, so the start is announced by the first block that does
        // advance.
        const int hold = isRunning() ? PhaseFlag_NotAdvancing : PhaseFlag_NotRunning;
        std::fill(phases, phases + n, mainState.phase);
        std::fill(flags, flags + n, hold);
        storePhase(mainState.phase);
        result = PhaseFlag_NotAdvancing;
    }
    else
    {
        if (restart)
        {
            // The start phase is measured from the edge where playback begins: with a window of 0
            // to 1 and a start phase of 0.25, forwards gives 0.25 and backwards 0.75.
            mainState.phase = mainState.direction == Backwards ? beatLoopWindow.max - delta.startPhase
                                                               : beatLoopWindow.min + delta.startPhase;
            wrap(mainState.phase);
            storePhase(mainState.phase);
            result |= PhaseFlag_Jump;
        }
        const int loopFlags = updateBeatloopInternal();
        result |= loopFlags;
        flags[0] |= loopFlags;
        const int32_t split = info.splitSampleIndex;
        // The jump flag holds for the first value only.
        const bool jumped = jump;
        jump = false;
        const bool running = isRunning();
        const double windowStart = beatLoopWindow.min;
        const double windowEnd = beatLoopWindow.max;
        for (int32_t i = 0; i < n; ++i)
        {
            // The copy starts from where the values before the split ended. From here on only
            // splitState moves, so the phase, direction and loop count published below come from
            // the values before the split.
            if (i == split)
                splitState = mainState;
            State& state = split != -1 && i >= split ? splitState : mainState;
            double d = deltas.getTimelineSliceDelta(i, jumped && i == 0);
            double r = deltas.getRandomSliceDelta(i, jumped && i == 0);
            // The common audio-rate case: single steps that stay inside the window, run for as
            // many values of this state as they last. What the step below does, without its calls
            // and, where the phases allow, without a chain of adds (audio blocks run it for every
            // sample).
            if (running && state.finished == 0 && state.mode != Random && state.direction != Paused)
            {
                // The values after the first all step by the same slice delta: the state's run
                // lies on one side of the split.
                const int32_t stateEnd = split > i ? split : n;
                // The first value may have a zero delta after a start, so it is passed apart from
                // the slice delta of those that follow.
                const PhaseRun run =
                    PhaseSteps::run(state.phase, state.freeRunningPhase, d, deltas.getTimelineSliceDelta(i, false),
                                    state.direction == Forwards, windowStart, windowEnd, phases, i, stateEnd);
                const int32_t j = run.end;
                state.phase = run.phase;
                state.freeRunningPhase = run.freePhase;
                // A value that leaves the window (or steps further) takes the full step below.
                if (j > i)
                {
                    // run.end is one past the last value written; the loop's own increment makes
                    // up for the -1.
                    i = j - 1;
                    continue;
                }
            }
            // Once a play-once state has finished within the block, its remaining values hold the
            // edge phase.
            const int stepFlags = state.finished == 0 ? stepValue(d, r, state, dur) : PhaseFlag_NotAdvancing;
            flags[i] |= stepFlags;
            result |= stepFlags;
            phases[i] = state.phase;
        }
        if (restart)
            flags[0] |= PhaseFlag_Jump;
        const int turns = wrap(mainState.phase);
        // turns can be negative. Widening it with its sign first makes the unsigned sum wrap, so
        // adding -1 takes one loop off.
        mainState.loopCount += static_cast<uint64_t>(static_cast<int64_t>(turns));
        storePhase(mainState.phase);
        loopCount = mainState.loopCount;
    }

    // Writes back a direction changed by a bounce or an event, but only if the parameter still
    // holds the value read at the top; a newer setting wins and is picked up by the next block.
    if (mainState.direction != rememberedDirection && playDirection->getValue() == rememberedDirection)
        playDirection->setValue(mainState.direction, ValueChangeInfo(static_cast<void*>(&mainState), -1.0));
    // An unchanged value is no change unless the parameter announces every set: nearly every
    // block would otherwise make a change record, with its clock reading, only to have it ignored.
    if (finished->getValue() != mainState.finished || finished->getDefaultChangeType() == ChangeType_AlwaysNotify)
        finished->setValue(mainState.finished, ValueChangeInfo(static_cast<void*>(&mainState), -1.0));
    return result;
}

// Moves one value's state by d and r in bounded steps and combines the flags of the steps.
int PhaseSourceTimeline::stepValue(double d, double r, State& state, const Duration& dur)
{
    // A delta of many turns (a long stall, a tiny duration or scale from saved state) first drops
    // whole bounce periods, which leaves phase and direction as they were; stepping through each
    // turn would never end for a huge one.
    if (!(d <= 8.0))
    {
        // With a width of 1 the period is 2, so a delta of 20.5 becomes 2 + 0.5 = 2.5. The added
        // period keeps the reduced delta at least one full bounce long. A NaN or infinite delta
        // becomes 0.
        const double period = 2.0 * windowWidth();
        d = std::isfinite(d) && period > 0.0 ? period + std::fmod(d, period) : 0.0;
    }
    // Steps of at most 0.9, so that a bounce or wrap never skips a whole turn.
    int stepFlags = 0;
    do
    {
        const double stepD = std::min(d, 0.9);
        const double stepR = std::min(r, 0.9);
        stepFlags |= updateInternal(stepD, stepR, state, dur);
        d -= stepD;
        r -= stepR;
    } while (d > 1.0);
    return stepFlags;
}

// Applies a direction event to mainState. The shift brings bit 0x8 down to 1 (forwards), 0x10 to 2
// (backwards) and 0x20 to 4 (pause); combinations of these are ignored. The event bits are
// returned only when the direction really turned, and a pause returns 0.
int PhaseSourceTimeline::handleDirectionEventFlags(int eventFlags)
{
    int target;
    switch ((eventFlags >> 3) & 0xF)
    {
    case 1:
        target = Forwards;
        break;
    case 2:
        target = Backwards;
        break;
    case 4:
        mainState.direction = Paused;
        return 0;
    default:
        return 0;
    }
    if (mainState.direction == target)
        return 0;
    mainState.direction = target;
    return eventFlags & 0x78;
}

// Sets the position within the random interval from which handleRandom counts on to its next jump.
void PhaseSourceTimeline::resetRandomStart(long double beatPosition, double phase)
{
    auto current = random.getIntervalParam();
    if (startMode->getValue() == 1 && getUnit() == Duration::Beats && current)
        mainState.randomIntervalPosition = static_cast<double>(std::fmod(beatPosition, (long double)current->getValue()));
    else
        mainState.randomIntervalPosition = phase;
}

// In start mode 1 on a beat duration, the phase is recomputed from the beat position in each
// block, so it cannot drift from the beat. Random mode is left out because its jumps would be
// overwritten.
void PhaseSourceTimeline::applyHardSyncIfNeeded(const TempoInfo& tempo, const Duration& dur)
{
    if (!isRunning() || dur.type != Duration::Beats || finished->getValue() != 0 || startMode->getValue() != 1 ||
        playDirection->getValue() == Paused || playMode->getValue() == Random)
        return;
    const long double length = dur.value / multiplier->getValue();
    // Subtracting beatDelta gives the beat at which the block begins. With 4 beats at multiplier 2
    // the length is 2; position 4.6 and delta 0.1 give 4.5, so the phase is 0.5 / 2 = 0.25, or
    // 0.75 backwards.
    double p = static_cast<double>(std::fmod(tempo.beatPosition - tempo.beatDelta, length) / length);
    if (mainState.direction == Backwards)
        p = 1.0 - p;
    mainState.phase = p;
    mainState.freeRunningPhase = p;
    storePhase(p);
}

// Refreshes the beat loop window and handles the moments of entering and leaving the loop, found
// by comparing with beatLooping from the previous block.
int PhaseSourceTimeline::updateBeatloopInternal()
{
    const bool looping = updateBeatloop(mainState.phase, beatLoopWindow.min, beatLoopWindow.max);
    int result = 0;
    if (looping && !beatLooping)
    {
        // From here the free phase runs on as if there were no loop, while phase is folded into
        // the window.
        mainState.freeRunningPhase = mainState.phase;
    }
    else if (!looping && beatLooping && catchup && catchup->getValue())
    {
        // With catchup on, leaving the loop jumps to where playback would have been without it.
        // Otherwise, or with no catchup parameter, phase simply continues from its place in the
        // loop.
        const int turns = wrap(mainState.freeRunningPhase);
        mainState.loopCount += static_cast<uint64_t>(static_cast<int64_t>(turns));
        mainState.phase = mainState.freeRunningPhase;
        result = PhaseFlag_Jump;
    }
    beatLooping = looping;
    return result;
}

// Moves a state by one bounded step. The direction handlers report a bounce through their flags,
// and the state's direction is turned here.
int PhaseSourceTimeline::updateInternal(double d, double r, State& state, const Duration& dur)
{
    if (d == -1.0)
        return PhaseFlag_NotAdvancing;
    if (!isRunning())
    {
        // The interval position may grow past the interval here; handleRandom reduces it again.
        if (state.mode == Random)
            state.randomIntervalPosition += r;
        return PhaseFlag_NotRunning;
    }
    int result = 0;
    if (state.direction == Backwards)
        result = handlePlayBackwards(d, r, state, dur);
    else if (state.direction == Forwards)
        result = handlePlayForwards(d, r, state, dur);
    if (result & PhaseFlag_Forwards)
        state.direction = Forwards;
    else if (result & PhaseFlag_Backwards)
        state.direction = Backwards;
    return result;
}

// A NaN width becomes a tiny positive number, but an empty window still gives 0, so callers that
// divide by the width must test for that.
double PhaseSourceTimeline::windowWidth() const
{
    const double width = beatLoopWindow.max - beatLoopWindow.min;
    return std::isnan(width) ? std::numeric_limits<double>::epsilon() : width;
}

// Steps towards the window's end. The free phase moves alongside and is untouched by random jumps,
// loops or bounces of phase.
int PhaseSourceTimeline::handlePlayForwards(double d, double r, State& state, const Duration& dur)
{
    state.phase += d;
    state.freeRunningPhase += d;
    // Comes before the edge test, so a phase chosen at random is checked against the window too.
    const int randomFlags = state.mode == Random ? handleRandom(r, state, dur) : 0;
    wrap(state.freeRunningPhase);
    const double end = beatLoopWindow.max;
    // Landing exactly on the end counts as crossing it, whereas the backwards handler still
    // accepts a phase equal to the start.
    if (state.phase < end)
        return randomFlags;
    const double width = windowWidth();
    int result = 0;
    switch (state.mode)
    {
    case Loop:
    case Random:
        // The overshoot is kept: in a window of 0 to 1, 0.95 plus 0.1 gives 1.05, which becomes
        // 0.05. A turn inside a beat loop is a jump but not a counted loop.
        state.phase -= width;
        result = beatLooping ? PhaseFlag_Jump : PhaseFlag_Jump | PhaseFlag_LoopForwards;
        if (!beatLooping)
            ++state.loopCount;
        break;
    case Bounce:
        // Mirrors the overshoot at the end, so 1.05 becomes 0.95. Bit 0x10 in the flags is what
        // makes updateInternal turn the state backwards.
        state.phase = end - (state.phase - end);
        result = beatLooping ? 0x14 : 0x814;
        if (!beatLooping)
            ++state.loopCount;
        break;
    case PlayOnceAndClear:
    case PlayOnceAndHold:
        if (beatLooping)
        {
            // Inside a beat loop a play-once mode keeps looping; it can finish only once the loop
            // is off.
            state.phase -= width;
            result = PhaseFlag_Jump;
        }
        else
        {
            result = finishPlayOnce(state, end);
        }
        break;
    default:
        return 0;
    }
    return result | randomFlags;
}

// The mirror image of handlePlayForwards, working at the window's start: 0.05 minus 0.1 gives
// -0.05, which loops to 0.95 or bounces to 0.05.
int PhaseSourceTimeline::handlePlayBackwards(double d, double r, State& state, const Duration& dur)
{
    state.phase -= d;
    state.freeRunningPhase -= d;
    const int randomFlags = state.mode == Random ? handleRandom(r, state, dur) : 0;
    wrap(state.freeRunningPhase);
    const double start = beatLoopWindow.min;
    if (state.phase >= start)
        return randomFlags;
    const double width = windowWidth();
    int result = 0;
    switch (state.mode)
    {
    case Loop:
    case Random:
        state.phase += width;
        result = beatLooping ? PhaseFlag_Jump : PhaseFlag_Jump | PhaseFlag_LoopBackwards;
        if (!beatLooping)
            ++state.loopCount;
        break;
    case Bounce:
        state.phase = start + (start - state.phase);
        // Bit 0x8 turns the state forwards again in updateInternal.
        result = beatLooping ? 0xc : 0x100c;
        if (!beatLooping)
            ++state.loopCount;
        break;
    case PlayOnceAndClear:
    case PlayOnceAndHold:
        if (beatLooping)
        {
            state.phase += width;
            result = PhaseFlag_Jump;
        }
        else
        {
            result = finishPlayOnce(state, start);
        }
        break;
    default:
        return 0;
    }
    return result | randomFlags;
}

// A play-once mode stops at the window's edge and says it finished once.
int PhaseSourceTimeline::finishPlayOnce(State& state, double edge)
{
    state.phase = edge;
    if (state.finished != 0)
        return PhaseFlag_NotAdvancing;
    const bool hold = state.mode == PlayOnceAndHold;
    // A nonzero value stops further stepping and reaches the finished parameter at the end of the
    // update, so later blocks hold until onStart or reset clears it. The returned flags contain
    // the same bit plus 0x200.
    state.finished = hold ? 256 : 128;
    return hold ? 0x300 : 0x280;
}

// Counts through the random interval and, when it wraps, moves the state to a new random phase.
int PhaseSourceTimeline::handleRandom(double r, State& state, const Duration& dur)
{
    const double n = random.getNormalizedDuration(dur);
    bool crossed = true;
    if (n > 0.0)
    {
        // A remainder smaller than before means the interval's end was passed: with n = 0.25, 0.2
        // plus 0.1 leaves 0.05, so a jump is due. An interval of zero or less makes every step a
        // crossing.
        const double old = std::fmod(state.randomIntervalPosition, n);
        state.randomIntervalPosition = std::fmod(state.randomIntervalPosition + r, n);
        crossed = old > state.randomIntervalPosition;
    }
    else
    {
        state.randomIntervalPosition = 0.0;
    }
    // The position is still counted inside a beat loop, but no jump is made there.
    if (!crossed || beatLooping || state.direction == Paused)
        return 0;
    double next;
    // The phase picked for the split copy is kept, so that mainState takes the same one at its own
    // next crossing instead of drawing another. It is used once; -1 means none is waiting.
    if (&state == &splitState)
    {
        next = random.getPhase(state.phase, dur);
        pendingRandomPhase = next;
    }
    else if (pendingRandomPhase >= 0.0)
    {
        next = pendingRandomPhase;
        pendingRandomPhase = -1.0;
    }
    else
    {
        next = random.getPhase(state.phase, dur);
    }
    wrap(next);
    state.phase = next;
    return PhaseFlag_Jump;
}

// Start, stop and prediction ----------------------------------------------------------------------

double PhaseSourceTimeline::startOffset(const TimeInfo& info, double t, const Duration& dur) const
{
    const double inUnit = Duration(t, Duration::Milliseconds).toType(dur.type, info.tempoInfo.tempo).value;
    const double offset = inUnit / dur.value;
    return std::isnan(offset) ? 0.0 : std::clamp(offset, 0.0, 1.0);
}

// Resets the finished state and loop counts, then chooses the starting phase by playModeAway and
// moves it on by the time t already passed.
void PhaseSourceTimeline::onStart(const TimeInfo& info, double startPhase, double t)
{
    params->start(startPhase, TimeUnit::now(), TimeUnit::withTimestamp(t));
    finished->setValue(0, ValueChangeInfo());
    mainState.finished = 0;
    mainState.mode = playMode->getValue();
    mainState.direction = playDirection->getValue();
    randomRestartPending = true;
    mainState.loopCount = 0;
    loopCount = 0;
    handleDirectionEventFlags(getDirectionEventFlags(info.speedInfo));
    // A paused start keeps its phase, but still asks for the start to be announced.
    if (mainState.direction == Paused)
    {
        jump = true;
        return;
    }
    // A negative start phase leaves the current phase alone and requests no jump.
    if (startPhase < 0.0)
        return;
    pendingRandomPhase = -1.0;
    const bool backwards = mainState.direction == Backwards;
    const Duration dur = getDuration();
    double base = mainState.phase;
    double freeBase = mainState.phase;
    switch (playModeAway->getValue())
    {
    case Continue:
        // Continuing from the far edge would cross it straight away, so playback begins again at
        // the opposite one.
        if (backwards && mainState.phase == 0.0)
            base = freeBase = 1.0;
        else if (!backwards && mainState.phase == 1.0)
            base = freeBase = 0.0;
        break;
    case Relative:
        base = freeBase = startPhase;
        break;
    default:
        base = freeBase = backwards ? beatLoopWindow.max : beatLoopWindow.min;
        if (mainState.mode == Random && !beatLooping)
        {
            const double start = beatLoopWindow.min;
            const double end = beatLoopWindow.max;
            // A random start picks a point inside the window. freeBase stays at the edge, so the
            // remaining time, which follows the free phase in Random mode, does not depend on the
            // pick.
            base = start == end ? end : start + random.getPhase(startPhase, dur) * (end - start);
            // Also held for mainState's next random jump, unless a split value's pick replaces it
            // first.
            pendingRandomPhase = base;
        }
        break;
    }
    double offset = startOffset(info, t, dur);
    if (backwards)
        offset = -offset;
    mainState.phase = base + offset;
    storePhase(mainState.phase);
    mainState.freeRunningPhase = freeBase + offset;
    // Makes the next advancing block flag the start and leave its first value unmoved.
    jump = true;
}

void PhaseSourceTimeline::onStop()
{
    // Returns only after an update that is running now.
    ScopedLockT<SpinLock> guard(updateLock);
}

// Predicts where a restart would begin without changing any state. It returns false, leaving phase
// untouched, when the mode is not Restart or playback would be paused.
bool PhaseSourceTimeline::getStartPhase(const TimeInfo& info, double& phase, double t)
{
    if (playModeAway->getValue() != Restart)
        return false;
    int32_t direction = playDirection->getValue();
    const int events = getDirectionEventFlags(info.speedInfo);
    // A pending direction event takes precedence over the parameter, as it does in onStart.
    if (events & PhaseFlag_Forwards)
        direction = Forwards;
    else if (events & PhaseFlag_Backwards)
        direction = Backwards;
    else if (events & PhaseFlag_Pause)
        direction = Paused;
    if (direction == Paused)
        return false;
    double offset = startOffset(info, t, getDuration());
    if (mainState.direction == Backwards)
        offset = -offset;
    phase = (direction == Backwards ? beatLoopWindow.max : beatLoopWindow.min) + offset;
    return true;
}

// Moves both phases together and clears the finished parameter; mainState.finished follows at the
// next update. The loop count is kept.
void PhaseSourceTimeline::reset(double newPhase)
{
    mainState.phase = newPhase;
    mainState.freeRunningPhase = newPhase;
    storePhase(newPhase);
    finished->setValue(0, ValueChangeInfo());
    phaseSignal(newPhase);
}

bool PhaseSourceTimeline::isFinished() const
{
    return finished->getValue() != 0;
}

// Measured against the end of the first pass when playing forwards, so it goes negative after
// looping: phase 0.25 after 2 loops gives -1.25. A beat loop has no foreseeable end and reports a
// fixed 0.5.
double PhaseSourceTimeline::getPhaseRemaining() const
{
    if (beatLooping)
        return 0.5;
    // In Random mode phase leaps about, so the free phase is the one that shows steady progress.
    const double x = mainState.mode == Random ? mainState.freeRunningPhase : mainState.phase;
    const double loops = static_cast<double>(mainState.loopCount);
    switch (mainState.direction)
    {
    case Backwards:
        return x + loops;
    case Paused:
        return 0.5;
    default:
        return 1.0 - (x + loops);
    }
}

// Like getPhaseRemaining, but leaves the loop count out, so it covers the current pass alone.
double PhaseSourceTimeline::getPhaseRemainingInLoop() const
{
    if (beatLooping)
        return 0.5;
    const double x = mainState.mode == Random ? mainState.freeRunningPhase : mainState.phase;
    switch (mainState.direction)
    {
    case Backwards:
        return x;
    case Paused:
        return 0.5;
    default:
        return 1.0 - x;
    }
}

namespace {

// Converts a remaining phase to milliseconds, or infinity if the timeline is not started. Speed
// divides only time-based durations, since beat timelines do not use it: 0.25 of 2 seconds at
// speed 2 is 500 / 2 = 250 ms.
double remainingMilliseconds(const PhaseSourceTimeline& timeline, const TimeInfo& info, double remaining,
                             double speedValue, double g)
{
    if (!timeline.isStarted())
        return std::numeric_limits<double>::infinity();
    const Duration dur = timeline.getDuration();
    double ms = remaining * dur.asMilliseconds(info.tempoInfo.tempo);
    if (dur.type == Duration::Seconds || dur.type == Duration::Milliseconds)
        ms /= speedValue * g;
    return ms;
}

} // namespace

double PhaseSourceTimeline::getMillisecondsRemaining(const TimeInfo& info) const
{
    const double g = getGlobalSpeedEnabled() ? std::fabs(info.speedInfo.speed) : 1.0;
    return remainingMilliseconds(*this, info, getPhaseRemaining(), speed->getValue(), g);
}

double PhaseSourceTimeline::getMillisecondsRemainingInLoop(const TimeInfo& info) const
{
    const double g = getGlobalSpeedEnabled() ? std::fabs(info.speedInfo.speed) : 1.0;
    return remainingMilliseconds(*this, info, getPhaseRemainingInLoop(), speed->getValue(), g);
}

// Flag and window are copied together, so the next update does not take an already running loop
// for a newly entered one and reset the free phase.
void PhaseSourceTimeline::copyBeatLoop(const PhaseSourceTimeline& other)
{
    beatLooping = other.beatLooping;
    beatLoopWindow = other.beatLoopWindow;
}

// Folds any finite phase into the beat loop window by the play mode's rule, leaving the timeline's
// state alone. Outside Bounce it shifts by whole widths: in a window of 0.5 to 1, -0.25 needs two
// widths and becomes 0.75.
void PhaseSourceTimeline::adjustPhase(double& phase) const
{
    const double start = beatLoopWindow.min;
    const double end = beatLoopWindow.max;
    const double width = windowWidth();
    // An empty window would mean dividing by zero below, so the phase is left as it is.
    if (!std::isfinite(phase) || !(width > 0.0))
        return;
    if (playMode->getValue() == Bounce)
    {
        // Each reflection folds by less than twice the width: whole periods first.
        const double period = 2.0 * width;
        // fmod keeps the sign of its input, so a phase below the start gets one period added. In a
        // window of 0 to 1, -2.3 becomes -0.3 + 2 = 1.7, which the loop then mirrors to 0.3.
        if (phase < start - period || phase > end + period)
            phase = start + std::fmod(phase - start, period) + (phase < start ? period : 0.0);
        while (phase < start || phase > end)
            phase = phase < start ? start + (start - phase) : end - (phase - end);
        return;
    }
    // Whole widths at once: the same result as adding or taking off one width at a time.
    if (phase < start)
        phase += std::ceil((start - phase) / width) * width;
    else if (phase > end)
        phase -= std::ceil((phase - end) / width) * width;
}

} // namespace zk
