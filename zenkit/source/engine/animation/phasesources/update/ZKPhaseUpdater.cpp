/*
 * Turns scheduled start and stop events into calls on a phase source and collects the resulting
 * phases. Scheduling puts an event into the handler, and each update first asks the handler
 * whether it has fired. The control path then applies the event whole and reads a single phase,
 * while the audio path splits the block at the event's sample and fills its buffer part by part.
 * The audio path needs prepareToPlay first, with a count no smaller than the blocks that follow.
 */
#include "animation/phasesources/update/ZKPhaseUpdater.h"

#include "animation/phasesources/ZKPhaseSource.h"

#include <algorithm>
#include <cmath>

namespace zk {

PhaseBuffer::PhaseBuffer(uint32_t n)
    : count(n), phases(std::make_unique<double[]>(n)), flags(std::make_unique<int32_t[]>(n))
{
}

void PhaseUpdater::scheduleStart(double startPhase, const TimeUnit& at, const TimeUnit& end)
{
    TimeUnitEvent event;
    // NaN is not below 0: it counts as a given phase.
    event.kind = startPhase < 0.0 ? TimeUnitEvent::Start : TimeUnitEvent::StartAtPhase;
    event.at = at;
    event.end = end;
    event.startPhase = startPhase;
    getHandler().set(event);
    setStartScheduled(true);
}

void PhaseUpdater::scheduleStop(const TimeUnit& at)
{
    if (at.isImmediately())
    {
        source.stop();
        setStartScheduled(false);
        return;
    }
    TimeUnitEvent event;
    event.kind = TimeUnitEvent::Stop;
    event.at = at;
    event.end = TimeUnit::empty();
    event.startPhase = 0.0;
    getHandler().set(event);
}

// Serves the control path; the audio updater starts its source itself, because it has to pass a
// snapshot that begins at the event's sample.
void PhaseUpdater::fire(const TimeInfo& info, const TimeUnitEventResult& event)
{
    if (event.kind == TimeUnitEvent::Stop)
    {
        source.stop();
        setStartScheduled(false);
    }
    else
    {
        source.start(info, event.startPhase, event.endTime);
        setStartScheduled(true);
    }
}

bool ControlPhaseUpdater::update(const TimeInfo& info)
{
    // Handled before the source is read, so a start or stop already shows in this update's phase.
    const TimeUnitEventResult event = handler.update(info);
    if (event.fired())
        fire(info, event);
    if (!source.consumeIsDirty())
        return event.fired();
    // The results go into single locals, so the copy asks for at most one value; a larger count
    // would let the source write past them.
    TimeInfo one(info);
    if (one.valueCount > 1)
        one.valueCount = 1;
    double phase = 0.0;
    int flags = 0;
    const bool changed = source.updateAndApply(one, &phase, &flags);
    return event.fired() || changed;
}

void AudioPhaseUpdater::prepareToPlay(unsigned count)
{
    // Replaces the buffer instead of resizing it, so a holder of the earlier shared pointer keeps
    // valid arrays.
    buffer = std::make_shared<PhaseBuffer>(count);
}

bool AudioPhaseUpdater::partialUpdate(const TimeInfo& info, unsigned offset)
{
    return source.updateAndApply(info, buffer->getPhases() + offset, buffer->getFlags() + offset);
}

TimeInfo AudioPhaseUpdater::makePart(const TimeInfo& info, int32_t begin, int32_t end)
{
    TimeInfo part(info);
    const double n = static_cast<double>(info.valueCount);
    // For the part 128 to 512 of a 512-value, 10 ms block the share is 0.75, giving a delta of 7.5
    // ms; the lead below is 0.25, moving the time by 2.5 ms.
    const double share = static_cast<double>(end - begin) / n;
    part.valueCount = end - begin;
    part.deltaTime = info.deltaTime * share;
    part.tempoInfo.beatDelta = info.tempoInfo.beatDelta * share;
    const int32_t split = info.splitSampleIndex;
    if (begin > 0)
    {
        const double lead = static_cast<double>(begin) / n;
        part.time = info.time + info.deltaTime * lead;
        part.tempoInfo.beatPosition = info.tempoInfo.beatPosition + static_cast<long double>(info.tempoInfo.beatDelta * lead);
        // Rebased to the part: with begin 128, a split at 300 becomes 172, and one at 100 has
        // passed and becomes -1.
        if (split >= 0)
            part.splitSampleIndex = std::max(split - begin, -1);
    }
    else if (split >= end)
    {
        // The split falls after this leading part, so it is left to the later one.
        part.splitSampleIndex = -1;
    }
    return part;
}

bool AudioPhaseUpdater::update(const TimeInfo& info)
{
    const int32_t n = info.valueCount;
    // A block of no samples (hosts send them) has no sample to flag.
    if (!buffer || n <= 0 || static_cast<uint32_t>(n) > buffer->getNumValues())
        return false;
    double* phases = buffer->getPhases();
    int32_t* flags = buffer->getFlags();
    std::fill(flags, flags + n, 0);

    const TimeUnitEventResult event = handler.update(info);
    if (!event.fired())
        return source.updateAndApply(info, phases, flags);

    // Keeps the index inside the block, as flags[k] is written below whatever path is taken.
    const int32_t k = std::min(event.sampleIndex, n - 1);
    const bool isStop = event.kind == TimeUnitEvent::Stop;
    auto startAt = [&] {
        const TimeInfo part = makePart(info, k, n);
        source.start(part, event.startPhase, event.endTime);
        setStartScheduled(true);
        source.updateAndApply(part, phases + k, flags + k);
    };
    if (!source.isStarted())
    {
        // Stopped: the samples before the event (all of them for a stop) hold.
        std::fill(flags, flags + (isStop ? n : k), PhaseFlag_NotAdvancing);
        if (!isStop)
            startAt();
    }
    else if (event.kind == TimeUnitEvent::Start)
    {
        // A start without a given phase does not restart a running source: the block plays through
        // unsplit and only gains the start flag.
        source.updateAndApply(info, phases, flags);
    }
    else
    {
        // An event on the first sample has no samples before it, so there is no head to compute.
        if (k > 0)
        {
            const TimeInfo head = makePart(info, 0, k);
            source.updateAndApply(head, phases, flags);
        }
        if (isStop)
        {
            source.stop();
            setStartScheduled(false);
            // For 8 values and a stop at 3, samples 3 to 7 repeat the phase of sample 2, samples 4
            // to 7 are marked as not advancing, and sample 3 carries the stop flag.
            std::fill(flags + k + 1, flags + n, PhaseFlag_NotAdvancing);
            if (k > 0)
                std::fill(phases + k, phases + n, phases[k - 1]);
        }
        else
        {
            startAt();
        }
    }
    // Comes after the source has filled its flags and is or-ed in, so the event mark and the
    // source's own flags are both kept.
    flags[k] |= isStop ? PhaseFlag_Stop : PhaseFlag_Start;
    return true;
}

void AudioPhaseUpdater::apply(const TimeInfo& info)
{
    const int32_t n = info.valueCount;
    if (!buffer || n <= 0 || static_cast<uint32_t>(n) > buffer->getNumValues())
        return;
    std::fill(buffer->getPhases(), buffer->getPhases() + n, source.getPhase());
    std::fill(buffer->getFlags(), buffer->getFlags() + n, PhaseFlag_NotRunning);
}

} // namespace zk
