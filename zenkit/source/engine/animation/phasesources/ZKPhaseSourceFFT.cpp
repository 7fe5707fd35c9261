/*
 * Turns the level of a frequency band in a linked spectrum into a phase. Each update copies the
 * linked vector, applies gain, lets a held copy of the values fall over time and measures the band
 * in that copy. The level then either pushes the phase to a limit from which it drifts back, or
 * sets a target that the phase steps towards. The held values, targetPhase and lastUpdateTime
 * carry over between updates, and onStop clears the first and the last of these.
 */
#include "animation/phasesources/ZKPhaseSourceFFT.h"

#include "animation/phasesources/ZKAudioUtils.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"

#include <algorithm>
#include <cmath>

namespace zk {

const std::string PhaseSourceFFT::name = "PhaseSourceFFT";

namespace {

// A phase carried past 1 (or below 0) by a turning behaviour, back into [0, 1); a phase that is
// not finite becomes 0. (Stepping by 1 would never end for a huge step.)
double wrapTurn(double phase)
{
    if (!std::isfinite(phase))
        return 0.0;
    // 1.3 becomes 0.3 and -0.25 becomes 0.75. Exactly 1 turns into 0 here, whereas
    // PhaseSource::wrap keeps it.
    if (phase >= 1.0 || phase < 0.0)
        phase -= std::floor(phase);
    return phase;
}

} // namespace

PhaseSourceFFT::PhaseSourceFFT(std::shared_ptr<DurationSource> durationSource, double startPhase, bool started)
    : PhaseSourceLinkBase(std::move(durationSource), std::string(), startPhase, started)
{
    frequencyRange = params->addParamRange("FrequencyRange", 0.5, true);
    // The level and the falling values are outputs, made outside the container, so they are not
    // among the parameters that resetToDefault walks.
    amplitude = std::make_shared<ParamRange>("Amplutide", 0.0, ValueRange<double>(0.0, 1.0));
    amplitude->setStorage(STORAGE_NEVER);
    gain = params->addParamRange("Gain", 0.0, ValueRange<double>(-48.0, 48.0), true);
    fallback = params->addParamRange("Fallback", 1000.0, ValueRange<double>(100.0, 2000.0), true);
    valueBehaviour = params->addParamChoice("ValueBehaviour", Above, { ">", "<", "+", "-" }, true);
    fallingData = std::make_shared<ParamVector<float>>("FallingData");
    setupName(name);
    setAlwaysDirty(true);
}

PhaseSourceFFT::~PhaseSourceFFT()
{
    // The qualified name makes plain which unlink runs: during destruction a call cannot reach an
    // override in a further derived class.
    PhaseSourceFFT::unlink(true);
}

bool PhaseSourceFFT::link(std::string id, bool registerListener)
{
    if (linkInternal(std::move(id), registerListener))
    {
        // Only a vector of floats can serve as a spectrum; a master parameter of another type is
        // not stored.
        if (auto vector = std::dynamic_pointer_cast<ParamVector<float>>(getLinkMasterParam()))
        {
            spectrum.store(vector);
            vector->stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
        }
    }
    return spectrum.load() != nullptr;
}

void PhaseSourceFFT::unlink(bool unregisterListener)
{
    PhaseSourceLinkBase::unlink(unregisterListener);
    // An update that is under way holds its own shared pointer, so the vector stays alive until
    // that update ends.
    spectrum.store(nullptr);
}

int PhaseSourceFFT::getLinkType() const
{
    const std::shared_ptr<ParamVector<float>> linked = spectrum.load();
    if (!linked)
        return 1;
    // Exact matches with the two known ids are tested before the looser search for path parts. A
    // path that fits none of them gives the same result as no link.
    const std::string path = linked->getPath();
    if (path == externalFFTId)
        return 6;
    if (path == compositionFFTId)
        return 7;
    if (path.find("/layers") != std::string::npos && path.find("/audio/fft") != std::string::npos)
        return 5;
    return 1;
}

double PhaseSourceFFT::bandLevel() const
{
    // An empty spectrum has no band.
    if (falling.empty())
        return 0.0;
    // Value i stands for the span [i, i + 1) of the n = count - 1 the band is measured in; the
    // band [lo, hi] sums each value weighted by how much of its span lies inside.
    const double n = static_cast<double>(falling.size() - 1);
    const ValueRange<double>& band = frequencyRange->getStartStopRangeNormalized();
    // Band ends from a preset are kept inside the spectrum.
    const auto inside = [n](double fraction) { return std::isnan(fraction) ? 0.0 : std::clamp(fraction * n, 0.0, n); };
    const double lo = inside(band.min);
    // A band whose end lies before its start collapses to no width and is read as a single value.
    const double hi = std::max(inside(band.max), lo);
    if (hi - lo <= 0.0)
    {
        // A band of no width (or a one-value spectrum) reads the value where it lies.
        return falling[std::min(static_cast<size_t>(lo), falling.size() - 1)];
    }
    // With 5 values n is 4, and a band of 0.25 to 0.625 spans 1 to 2.5. Value 1 then counts fully
    // and value 2 by half; if they are 0.2 and 0.8, the result is (0.2 + 0.4) / 1.5 = 0.4. As hi
    // is at most n, the index stays inside the vector.
    double sum = 0.0;
    for (size_t i = static_cast<size_t>(lo); static_cast<double>(i) < hi; ++i)
    {
        const double from = std::max(lo, static_cast<double>(i));
        const double to = std::min(hi, static_cast<double>(i) + 1.0);
        sum += (to - from) * falling[i];
    }
    return std::min(sum / (hi - lo), 1.0);
}

void PhaseSourceFFT::setNewValues(const std::vector<float>& values, double dtMs)
{
    // Gain is in decibels of amplitude: 0 leaves the values alone, 20 multiplies them by 10 and
    // -20 divides them by 10.
    const float factor = static_cast<float>(std::pow(10.0, gain->getValue() / 20.0));
    bandData.assign(values.begin(), values.end());
    for (float& value : bandData)
        value *= factor;
    AudioUtils::clip(bandData.data(), bandData.size(), 0.0f, 1.0f);

    // A spectrum of a new length has no matching history, so the fall starts afresh from the
    // incoming values.
    if (falling.size() != bandData.size())
        falling = bandData;
    // Fallback is the time a full-scale value takes to reach 0: with 1000 and a step of 50, each
    // value drops by 0.05. A louder incoming value replaces the held one at once.
    const float fall = static_cast<float>(dtMs / fallback->getValue());
    for (size_t i = 0; i < falling.size(); ++i)
        falling[i] = std::max(falling[i] - fall, bandData[i]);
    AudioUtils::clip(falling.data(), falling.size(), 0.0f, 1.0f);
    fallingData->setValues(falling);

    const double level = bandLevel();
    amplitude->setValueNormalized(level, ValueChangeInfo());

    const double phase = getPhase();
    switch (valueBehaviour->getValue())
    {
    case Above:
        // The level lifts the phase immediately, and updateAndApply then lets it sink towards 0
        // until a higher level arrives.
        if (level > phase)
            storePhase(level);
        targetPhase = 0.0;
        break;
    case Below:
        // The mirror image: a level of 0.3 pulls a phase of 0.9 down to 0.7, and it then drifts up
        // towards 1.
        if (1.0 - level < phase)
            storePhase(1.0 - level);
        targetPhase = 1.0;
        break;
    case Forwards:
        // The phase itself does not move here; updateAndApply covers part of the way to this
        // target with each value.
        targetPhase = phase + level;
        break;
    case Backwards:
        targetPhase = phase - level;
        break;
    default:
        break;
    }
}

bool PhaseSourceFFT::updateAndApply(const TimeInfo& info, double* phases, int*)
{
    const std::shared_ptr<ParamVector<float>> linked = spectrum.load();
    if (!shouldUpdate() || !linked)
        return false;
    const double now = info.getTime();
    // A negative lastUpdateTime marks the first update after construction or a stop, for which
    // nothing may fall yet.
    const double dt = lastUpdateTime < 0.0 ? 0.0 : now - lastUpdateTime;
    linked->copyValues(spectrumCopy);
    setNewValues(spectrumCopy, dt);
    lastUpdateTime = now;

    const int count = info.getValueCount();
    // The share of the drift that falls to one value: a delta of 20 over 4 values with Fallback
    // 1000 gives 0.005.
    const double e = info.getDeltaTime() / (count * fallback->getValue());
    const int behaviour = valueBehaviour->getValue();
    // Read only after setNewValues, which may just have stored a new phase.
    double phase = getPhase();
    for (int i = 0; i < count; ++i)
    {
        switch (behaviour)
        {
        case Above:
            phase = std::max(phase - e, 0.0);
            break;
        case Below:
            phase = std::min(phase + e, 1.0);
            break;
        case Forwards:
            phase = wrapTurn(phase + (targetPhase - phase) * e);
            break;
        case Backwards:
            phase = wrapTurn(phase - (phase - targetPhase) * e);
            break;
        default:
            break;
        }
        phases[i] = phase;
    }
    storePhase(phase);
    fallingData->stateChanged(ChangeInfo(StateChange_Value, now));
    return false;
}

void PhaseSourceFFT::onStop()
{
    // Without this, the first update after a restart would count the whole pause as elapsed time.
    // The values are zeroed but keep their length, and the phase stays where it was.
    lastUpdateTime = -1.0;
    std::fill(falling.begin(), falling.end(), 0.0f);
    fallingData->setValues(falling);
    fallingData->stateChanged(ChangeInfo(StateChange_Value, -1.0));
    amplitude->setValueNormalized(0.0, ValueChangeInfo());
}

} // namespace zk
