/*
 * Turns incoming SMPTE timecode into a phase: the selected timecode minus "Offset", divided by the
 * duration, is clamped or wrapped and written for each value of the update. The offset is kept in
 * terms of the shared frame rate, so it is converted again when that rate changes or state is
 * loaded. The inside, wasInside and finished states carry over between updates and decide when the
 * start and finish flags are raised.
 */
#include "animation/phasesources/ZKPhaseSourceSMPTE.h"

#include "animation/phasesources/ZKPhaseSourceManager.h"
#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKFrameTime.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>

namespace zk {

const std::string PhaseSourceSMPTE::name = "PhaseSourceSMPTE";

namespace {

// The root's frame rate; a private one where no root was set up.
std::shared_ptr<Param<FrameRate>> findFrameRateParam()
{
    // Sources using the root's parameter all see a change of rate, while a private one belongs to
    // a single source.
    if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
        if (PhaseSourceManager* manager = root->getPhaseSourceManager())
            return manager->getSmpteFrameRateParam();
    return std::make_shared<Param<FrameRate>>("SmpteFrameRate", FrameRate(25, 1));
}

} // namespace

PhaseSourceSMPTE::PhaseSourceSMPTE(std::shared_ptr<DurationSource> source, SourceSelect select, double startPhase,
                                   bool isStarted)
    : ExternallyControlledPhaseSource(source ? std::move(source) : std::make_shared<DurationSource>(), startPhase,
                                      isStarted),
      sourceSelect(select), frameRate(findFrameRateParam())
{
    offset = params->addParam(std::make_shared<Param<double>>("Offset", 0.0), true);
    incOffset = params->addParam(std::make_shared<ParamEvent>("IncOffset"), true);
    incOffset->setTriggerType(ParamEvent::TriggerOnTrue);
    decOffset = params->addParam(std::make_shared<ParamEvent>("DecOffset"), true);
    decOffset->setTriggerType(ParamEvent::TriggerOnTrue);
    incOffset->addListener(*this, false);
    decOffset->addListener(*this, false);
    frameRate->addListener(*this, false);
    createDurationParam();
    setupName(name);
    frameRateChanged();
    // New timecode arrives with the update itself and no parameter change announces it.
    setAlwaysDirty(true);
}

PhaseSourceSMPTE::~PhaseSourceSMPTE()
{
    incOffset->removeListener(*this);
    decOffset->removeListener(*this);
    // The shared frame rate can outlive this source and must not keep it as a listener.
    frameRate->removeListener(*this);
}

void PhaseSourceSMPTE::onStart(const TimeInfo&, double, double)
{
    // With both cleared, the next update that lands inside the duration raises the start flag
    // again.
    inside = false;
    wasInside = false;
}

void PhaseSourceSMPTE::onStop()
{
    inside = false;
    wasInside = false;
}

void PhaseSourceSMPTE::frameRateChanged()
{
    const FrameTime at(offset->getValue(), frameRate->getValue());
    offset->setValue(at.asMilliseconds(), ValueChangeInfo(ChangeType_AlwaysNotify, ChangeSource::XmlState, -1.0));
}

void PhaseSourceSMPTE::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (&param == incOffset.get() || &param == decOffset.get())
    {
        const ParamEvent& event = static_cast<const ParamEvent&>(param);
        // Only the triggered state counts, so an event falling back does not step the offset a
        // second time.
        if (!event.isTriggered())
            return;
        // The step goes through FrameTime, so its size follows the frame rate; a frame at 25/1
        // lasts 40 ms.
        FrameTime at(offset->getValue(), frameRate->getValue());
        if (&param == incOffset.get())
            ++at;
        else
            --at;
        offset->setValue(at.asMilliseconds(), ValueChangeInfo());
        return;
    }
    if (&param == frameRate.get())
    {
        frameRateChanged();
        return;
    }
    ExternallyControlledPhaseSource::valueChanged(param, info);
}

bool PhaseSourceSMPTE::updateAndApply(const TimeInfo& info, double* phases, int* flags)
{
    const int32_t n = info.valueCount;
    if (n <= 0)
        return false;
    const TimeInfo::Smpte& selected = info.smpte[sourceSelect == 0 ? 0 : 1];
    if (!selected.valid)
    {
        // Without valid timecode the last phase is held. wasInside keeps its value, so a short
        // dropout inside the duration does not raise the start flag again.
        std::fill(phases, phases + n, getPhase());
        std::fill(flags, flags + n, 0);
        return false;
    }
    auto source = getDurationSource();
    const double t = selected.time.asMilliseconds() - offset->getValue();
    const double d = source->getDuration(true).asMilliseconds(info.tempoInfo.tempo);
    // Timecode at 12000 ms with an offset of 10000 and a duration of 4000 gives 0.5. At 17000 it
    // gives 1.75, which becomes 1 when wrapping is off.
    const double p = t / d;
    double phase;
    if (!wrapEnabled)
    {
        // The end itself is already outside, so jumping back from there into the duration counts
        // as a new start.
        inside = p >= 0.0 && p < 1.0;
        phase = p < 0.0 ? 0.0 : std::min(p, 1.0);
    }
    else
    {
        // Each position from the offset on is inside, so later loops do not raise the start flag
        // again.
        inside = p >= 0.0;
        phase = p;
        const int turns = wrap(phase);
        loopCount = turns > 0 ? static_cast<uint64_t>(turns) : 0;
    }
    int result = inside && !wasInside ? PhaseFlag_Start : 0;
    flags[0] = result;
    wasInside = inside;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!wrapEnabled && phase >= 1.0)
        {
            // The finish flag goes to the first value only and is not repeated until the phase has
            // dropped below 1 or wrapping is on.
            if (!finished)
            {
                flags[i] |= PhaseFlag_FinishedClear;
                result |= PhaseFlag_FinishedClear;
                finished = true;
            }
        }
        else
        {
            finished = false;
        }
        phases[i] = phase;
    }
    // This is the phase that an update without valid timecode holds.
    storePhase(phase);
    return result != 0;
}

XmlNode* PhaseSourceSMPTE::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = ExternallyControlledPhaseSource::writeStateDerived(pool, force);
    element->append_attribute(createAttribute(pool, "source", sourceSelect));
    return element;
}

void PhaseSourceSMPTE::readStateDerived(const XmlNode* node)
{
    ExternallyControlledPhaseSource::readStateDerived(node);
    readAttribute(node->first_attribute("source"), &sourceSelect);
}

void PhaseSourceSMPTE::readStatePost()
{
    durationSourceChanged();
    // The frame rate is not saved, so a loaded offset is passed through the one in force now.
    frameRateChanged();
}

} // namespace zk
