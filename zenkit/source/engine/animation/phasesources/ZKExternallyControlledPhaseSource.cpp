/*
 * Keeps a duration parameter and a duration source in step, in both directions, for phase sources
 * driven from outside. Changes on the source side are written to the parameter with this object as
 * originator; edits of the parameter come back through the listener calls and become the source's
 * user duration. The originator is what stops the two sides from feeding each other. Nothing is
 * mirrored until createDurationParam has run.
 */
#include "animation/phasesources/ZKExternallyControlledPhaseSource.h"

#include "animation/time/ZKDurationSource.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

namespace zk {

ExternallyControlledPhaseSource::ExternallyControlledPhaseSource(std::shared_ptr<DurationSource> source,
                                                                 double startPhase, bool isStarted)
    : PhaseSource(std::move(source), startPhase, isStarted)
{
}

ExternallyControlledPhaseSource::~ExternallyControlledPhaseSource()
{
    // The parameter is shared through getDurationParam and can outlive this object, so the
    // listener has to be taken off here.
    if (durationParam)
        durationParam->removeListener(*this);
}

std::shared_ptr<ParamRange> ExternallyControlledPhaseSource::createDurationParam()
{
    auto source = getDurationSource();
    const double initial = source ? source->getDefaultDuration().value : Duration::defaultSecondsDuration.value;
    durationParam = params->addParamRange("Duration", initial, ValueRange<double>(0.001, 604800.0), true);
    durationParam->setStorage(STORAGE_NEVER);
    durationParam->addListener(*this, false);
    return durationParam;
}

void ExternallyControlledPhaseSource::durationSourceChanged()
{
    auto source = getDurationSource();
    if (!source || !durationParam)
        return;
    durationParam->setDefaultValue(source->getUnit() == Duration::Beats ? source->getDefaultDuration().value
                                                                         : source->getScaledDefaultDuration().value);
    // Names this object as originator, so valueChanged skips the call instead of storing the
    // source's own duration as a user duration.
    durationParam->setValue(source->getDuration(true).value, ValueChangeInfo(static_cast<void*>(this), -1.0));
}

void ExternallyControlledPhaseSource::readStatePost()
{
    // The parameter is never saved, so after loading it is filled again from the duration source.
    durationSourceChanged();
}

void ExternallyControlledPhaseSource::setDurationSource(std::shared_ptr<DurationSource> source)
{
    if (source)
        PhaseSource::setDurationSource(std::move(source));
}

void ExternallyControlledPhaseSource::updateDefaultDurationFromMilliseconds(double ms)
{
    auto source = getDurationSource();
    if (!source || !durationParam)
        return;
    // The value is written in the source's own unit: 1500 ms becomes 1.5 for Seconds and stays
    // 1500 for Milliseconds. With another unit the parameter is left alone.
    const Duration::Type unit = source->getDuration(true).type;
    if (unit == Duration::Seconds)
        durationParam->setValue(ms / 1000.0, ValueChangeInfo());
    else if (unit == Duration::Milliseconds)
        durationParam->setValue(ms, ValueChangeInfo());
}

void ExternallyControlledPhaseSource::rangesChanged(ValueChangeInfo info, double a, double b)
{
    if (durationParam)
        setDurationScale(info, a, b, *durationParam, true);
}

void ExternallyControlledPhaseSource::valueChanged(ParamBase& param, ChangeInfo info)
{
    auto source = getDurationSource();
    if (&param != durationParam.get() || !source || info.originator == this)
        return;
    const bool beats = source->getUnit() == Duration::Beats;
    // Beats are taken as they are; other units are stored without the scale, so at scale 0.5 a
    // parameter value of 2 gives 4.
    const double d = beats ? durationParam->getValue() : durationParam->getValue() / source->getScale();
    const double r = beats ? source->getDefaultDuration().value : source->getScaledDefaultDuration().value;
    if (d == r)
        source->clearUserDuration();
    else
        source->setUserDuration(d);
}

void ExternallyControlledPhaseSource::stateChanged(ParamBase& param, ChangeInfo info)
{
    if (&param != durationParam.get() || info.stateChange != StateChange_Reset)
        return;
    if (auto source = getDurationSource())
        source->clearUserDuration();
}

} // namespace zk
