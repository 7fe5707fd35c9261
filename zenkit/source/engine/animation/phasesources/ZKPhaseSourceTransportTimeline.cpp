/*
 * Drives a timeline's phase from a duration in beats, seconds or milliseconds, scaled by the ratio
 * of the global tempo to the "BPM" parameter when BPM sync is on. Defaults flow in from the
 * duration source or from audio beat marks into the shared beats record, and from there to the
 * duration and "BPM" parameters. Changes to "Syncmode" and "TempoSynced" come back through
 * valueChanged, which switches the duration's unit. The per-update queries then choose their
 * formula from that unit and the two sync parameters. The parameters must exist before durations
 * are synced.
 */
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"

#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKTempoInfo.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <cmath>

namespace zk {

const std::string PhaseSourceTransportTimeline::name = "PhaseSourceTransportTimeline";

PhaseSourceTransportTimeline::PhaseSourceTransportTimeline(std::shared_ptr<DurationSource> source, double startPhase,
                                                           bool isStarted)
    : PhaseSourceTimeline(std::move(source), startPhase, isStarted)
{
    setupName(name);
    // This kind does not follow the global beat from its start, whatever its unit.
    startMode->setDefaultValue(0);
    startMode->setValue(0, ValueChangeInfo());
    addParams();
    // Has to follow addParams: syncDurations returns at once while bpm is null, which would leave
    // the beat count and default durations unset.
    syncDurations();
    setGlobalSpeedEnabled(true);
    disableScalingClearsScalable = false;
}

PhaseSourceTransportTimeline::PhaseSourceTransportTimeline(std::shared_ptr<DurationSource> source,
                                                           const std::map<std::string, double>* defaults,
                                                           double startPhase, bool isStarted)
    : PhaseSourceTransportTimeline(std::move(source), startPhase, isStarted)
{
    setGlobalDirectionEnabled(true);
    enablePlayOnceAndHold();
    enablePlayModeAwayRelative();
    // Defaults go in last, after the calls that extend the play modes and global direction; a null
    // map leaves the built-in defaults.
    if (defaults)
        setupDefaults(*defaults);
}

PhaseSourceTransportTimeline::~PhaseSourceTransportTimeline()
{
    // The getters hand out shared pointers to these parameters, so they can outlive this object;
    // without the removal they would keep a listener that no longer exists.
    syncMode->removeListener(*this);
    tempoSynced->removeListener(*this);
}

void PhaseSourceTransportTimeline::addParams()
{
    bpm = params->addParamRange("BPM", 120.0, ValueRange<double>(20.0, 500.0), true);

    syncMode = std::make_shared<ParamChoice<int>>("Syncmode", 0, 0);
    syncMode->addChoice("Beats", 0, true, true);
    syncMode->addChoice("BPM", 1, true, true);
    params->addParam(syncMode, true);

    tempoSynced = params->addParamBool("TempoSynced", false, true);

    beatLoop = std::make_shared<ParamChoice<double>>("BeatLoop", -1.0, -1.0);
    // The labels "1/6 Beat" and "1/12 Beat" carry a third and a sixth of a beat.
    const std::pair<const char*, double> loops[] = { { "Off", -1.0 },          { "4 Beats", 4.0 },
                                                     { "2 Beats", 2.0 },       { "1 Beats", 1.0 },
                                                     { "1/2 Beat", 0.5 },      { "1/4 Beat", 0.25 },
                                                     { "1/8 Beat", 0.125 },    { "1/16 Beat", 0.0625 },
                                                     { "1/6 Beat", 1.0 / 3.0 }, { "1/12 Beat", 1.0 / 6.0 } };
    for (const auto& loop : loops)
        beatLoop->addChoice(loop.first, loop.second, true, true);
    beatLoop->setSameValueResets(true);
    params->addParam(beatLoop, true);

    catchup = std::make_shared<Param<bool>>("Catchup", false);
    params->addParam(catchup, true);

    syncMode->addListener(*this, false);
    tempoSynced->addListener(*this, false);
    // Replaces the 120 that bpm was created with by the tempo held in the beats record, so it
    // needs bpm to exist already.
    setBpmAndBeatDefaults(true);
}

bool PhaseSourceTransportTimeline::isBpmSynced() const
{
    return syncMode->getValue() == 1 && tempoSynced->getValue();
}

double PhaseSourceTransportTimeline::getNumBeats() const
{
    const double value = duration->getValue();
    // In mode 1 the duration may be a time near zero; the lower bound keeps it usable as the
    // divisor in updateBeatloop.
    return syncMode->getValue() == 1 ? std::max(value, minimumRangeWidth) : value;
}

bool PhaseSourceTransportTimeline::isBpmOrBeatsSynced() const
{
    return getUnit() == Duration::Beats || isBpmSynced();
}

bool PhaseSourceTransportTimeline::getGlobalSpeedEnabled() const
{
    // Mode 1 reports false even if the flag was set in the constructor, and does so whether or not
    // "TempoSynced" is on.
    return syncMode->getValue() == 1 ? false : DirectionSource::getGlobalSpeedEnabled();
}

void PhaseSourceTransportTimeline::setDefaultFollowing(ParamRange& param, double value, bool resetAtDefault)
{
    // Must be read before the default moves, since afterwards the old value would be compared with
    // the new default. With a default of 120 changing to 128, a value of 120 follows to 128 while
    // a user's 100 stays.
    const bool atDefault = param.isAtDefault();
    param.setDefaultValue(value);
    if (atDefault && resetAtDefault)
        param.resetToDefault(ValueChangeInfo());
}

void PhaseSourceTransportTimeline::setFromBeatmarks(const std::shared_ptr<AudioBeatmarks<double>>& beatmarks)
{
    // Rejected or null beat marks leave an earlier detection in place, so the code below still
    // uses the last accepted tempo.
    if (beatmarks && beatmarks->numBeats != 0 && beatmarks->tempo >= 20.0)
    {
        beats.numDetectedBeats = beatmarks->numBeats;
        beats.detectedTempo = beatmarks->tempo;
        beats.detected = true;
    }
    // The detected tempo turns the default length into whole beats: 10000 ms at 500 ms per beat
    // gives 20. Without a detection the manual count is used.
    defaultBeatsDuration =
        beats.detected ? std::round(defaultMillisecondsDuration / TempoInfo::tempoToMilliseconds(beats.detectedTempo))
                       : static_cast<double>(beats.numManualBeats);
    if (getUnit() == Duration::Beats)
        setDefaultFollowing(*duration, defaultBeatsDuration, true);
    setDefaultFollowing(*bpm, beats.detected ? beats.detectedTempo : beats.manualTempo, true);
}

void PhaseSourceTransportTimeline::setBpmAndBeatDefaults(bool resetAtDefault)
{
    // A detected count of -1 means that no count is known, so the manual one stands in even though
    // the detected tempo is still used for bpm.
    const double count = beats.detected && beats.numDetectedBeats != -1 ? static_cast<double>(beats.numDetectedBeats)
                                                                         : static_cast<double>(beats.numManualBeats);
    if (getUnit() == Duration::Beats)
        setDefaultFollowing(*duration, count, resetAtDefault);
    setDefaultFollowing(*bpm, beats.detected ? beats.detectedTempo : beats.manualTempo, resetAtDefault);
}

void PhaseSourceTransportTimeline::updateDefaultDurationFromMilliseconds(double ms)
{
    auto source = getDurationSource();
    if (!source)
        return;
    beats.numManualBeats = static_cast<uint32_t>(getBestNumberOfBeats(ms));
    defaultMillisecondsDuration = ms;
    defaultBeatsDuration = beats.detected ? std::round(ms / TempoInfo::tempoToMilliseconds(beats.detectedTempo))
                                          : static_cast<double>(beats.numManualBeats);
    source->clearUserDuration();
    const Duration::Type unit = source->getUnit();
    // The source takes its default in its own unit: 2500 ms becomes 2.5 for seconds, stays 2500
    // for milliseconds, and is replaced by the beat count for beats.
    const double value = unit == Duration::Seconds ? ms / 1000.0 : unit == Duration::Milliseconds ? ms : defaultBeatsDuration;
    source->setDefaultDuration(Duration(value, unit));
    const bool unscaled = unit == Duration::Beats || !isScalable();
    duration->setDefaultValue(unscaled ? source->getDefaultDuration().value : source->getDuration(true).value);
    duration->resetToDefault(ValueChangeInfo(static_cast<void*>(this), -1.0));
}

void PhaseSourceTransportTimeline::syncDurations()
{
    // Called by the timeline's constructor before this kind's parameters exist.
    if (!bpm)
        return;
    auto source = getDurationSource();
    if (!source)
        return;
    syncDurationParams(*source, source->getDuration(true).value);
    const Duration::Type unit = source->getUnit();
    if (unit == Duration::Seconds || unit == Duration::Milliseconds)
    {
        const double sourceDefault = source->getDefaultDuration().value;
        defaultMillisecondsDuration = unit == Duration::Seconds ? sourceDefault * 1000.0 : sourceDefault;
        beats.numManualBeats = static_cast<uint32_t>(getBestNumberOfBeats(defaultMillisecondsDuration));
    }
    else
    {
        // In beats the source's default already is the count; the cast drops a fraction, so 4.7
        // becomes 4.
        beats.numManualBeats = static_cast<uint32_t>(source->getDefaultDuration().value);
    }
    defaultBeatsDuration = beats.numManualBeats;
}

PhaseDelta PhaseSourceTransportTimeline::getDelta(const TimeInfo& info) const
{
    const Duration dur = getDuration();
    if (dur.type == Duration::Beats || !isBpmSynced())
        return PhaseSourceTimeline::getDelta(info);
    PhaseDelta result;
    // Guards the division below. The limit applies to the value in its own unit, before seconds
    // become milliseconds.
    if (dur.value < 0.0001)
    {
        result.flags = PhaseFlag_NotAdvancing;
    }
    else
    {
        const double perUnit = dur.type == Duration::Seconds ? dur.value * 1000.0 : dur.value;
        // With a 10 ms step, multiplier 1, a duration of 2 s, a global tempo of 150 and bpm 120,
        // this gives 10 / 2000 * 1.25 = 0.00625.
        result.delta = info.deltaTime * multiplier->getValue() / perUnit * (info.tempoInfo.tempo / bpm->getValue());
    }
    // Or-ed in, so that a NotAdvancing flag set above survives.
    result.flags |= getDirectionEventFlags(info.speedInfo);
    return result;
}

double PhaseSourceTransportTimeline::getSpeed(const TimeInfo& info, double reference) const
{
    const double s = PhaseSourceTimeline::getSpeed(info, reference);
    const Duration dur = getDuration();
    if (dur.type == Duration::Beats)
        return s;
    if (isBpmSynced())
        return info.tempoInfo.tempo * multiplier->getValue() / bpm->getValue();
    const double ms = dur.type == Duration::Seconds ? dur.value * 1000.0 : dur.value;
    return s * reference / ms;
}

double PhaseSourceTransportTimeline::deltaTimeToDeltaPhase(const TimeInfo& info, Duration dt) const
{
    const double value = PhaseSourceTimeline::deltaTimeToDeltaPhase(info, dt);
    return isBpmSynced() ? value * bpm->getValue() / info.tempoInfo.tempo : value;
}

void PhaseSourceTransportTimeline::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (&param == syncMode.get())
    {
        // With "TempoSynced" off the mode change leaves the duration alone; it takes effect when
        // the sync is switched on.
        if (tempoSynced->getValue())
            updateSyncMode(ValueChangeInfo(info));
        return;
    }
    if (&param == tempoSynced.get())
    {
        // Switching the sync off returns the duration to seconds, whichever mode was chosen.
        if (!tempoSynced->getValue())
            duration->getDurationType()->setValue(Duration::Seconds,
                                                  ValueChangeInfo(info).withOriginator(static_cast<void*>(this)));
        else
            updateSyncMode(ValueChangeInfo(info));
        return;
    }
    PhaseSourceTimeline::valueChanged(param, info);
}

void PhaseSourceTransportTimeline::updateSyncMode(const ValueChangeInfo& info)
{
    if (!getDurationSource())
        return;
    duration->getDurationType()->setValue(syncMode->getValue() == 0 ? Duration::Beats : Duration::Seconds, info);
    // Range and duration are read after the unit has been set, so the clamp works on the state
    // that change leaves behind.
    const ValueRange<double> range = duration->getStartStopRange();
    duration->setValue(std::clamp(getDuration().value, range.min, range.max), info.withOriginator(static_cast<void*>(this)));
}

void PhaseSourceTransportTimeline::readStatePost()
{
    PhaseSourceTimeline::readStatePost();
    // Passing false moves only the defaults; with true, a restored value that equals its default
    // would be overwritten.
    setBpmAndBeatDefaults(false);
}

bool PhaseSourceTransportTimeline::updateBeatloop(double phase, double& loopStart, double& loopEnd)
{
    const double length = beatLoop->getValue();
    // The caller's window is also the cache: while the length is unchanged and the phase is inside
    // it, neither the window nor loopCount is touched.
    if (length == lastBeatLoopLength && loopStart <= phase && phase < loopEnd)
        return length != -1.0;
    double wrapped = phase;
    // The signed step lets a negative wrap count subtract from the unsigned counter through modulo
    // arithmetic.
    loopCount += static_cast<uint64_t>(static_cast<int64_t>(wrap(wrapped)));
    if (length == -1.0)
    {
        loopStart = 0.0;
        loopEnd = 1.0;
    }
    else
    {
        const double n = getNumBeats();
        // A loop longer than the timeline shrinks to it: length 4 with 2 beats gives the window 0
        // to 1.
        const double lc = std::min(length, n);
        // Rounds down to the slot holding the phase. For phase 0.4, 8 beats and length 2,
        // floor(1.6) is 1, so the window runs from 0.25 to 0.5.
        loopStart = std::floor(wrapped * n / lc) * lc / n;
        loopEnd = loopStart + lc / n;
    }
    lastBeatLoopLength = length;
    return length != -1.0;
}

} // namespace zk
