/*
 * Computes the value within an envelope segment from one frame's phase, destination and curve, and
 * keeps the frame tied to its neighbours. Editors work on the parameters, while the animation
 * thread reads atomic copies and an atomic curve pointer. Parameter changes come back through
 * listeners: the copies are refreshed at once, and valueChanged adjusts the bounds or the curve
 * and fires changed.
 */
#include "animation/modifiers/ZKKeyFrame.h"

#include <algorithm>

namespace zk {

KeyFrame::KeyFrame(double phaseValue, double value, AnimationCurve curveValue)
    : phase(std::make_shared<ParamRange>("Phase", phaseValue, ValueRange<double>(0.0, 1.0))),
      destination(std::make_shared<ParamRange>("Destination", value, ValueRange<double>(0.0, 1.0))),
      curve(std::make_shared<Param<int>>("Curve", static_cast<int>(curveValue)))
{
    // The neighbours' phases bound this one: a phase set outside them is clamped, and a
    // neighbour moving only moves the bound.
    phase->setKeepsWithinStartStop(true);
    easingFunction.store(getEasingPointer<double>(curveValue), std::memory_order_release);
    // The owner must be set before the first update, and the copies are filled before any listener
    // can be called.
    values.owner = this;
    values.update();
    phase->addListener(values, false);
    destination->addListener(values, false);
    // The frame does not subscribe itself to its own phase. Neighbours linked to it do, and their
    // valueChanged reports the move.
    curve->addListener(*this, true);
    destination->addListener(*this, true);
}

KeyFrame::~KeyFrame()
{
    // The parameters are shared and can outlive this frame, a phase through the neighbours' links,
    // so each subscription is taken back here.
    curve->removeListener(*this);
    if (minPhaseLink)
        minPhaseLink->removeListener(*this);
    if (maxPhaseLink)
        maxPhaseLink->removeListener(*this);
    destination->removeListener(*this);
    destination->removeListener(values);
    phase->removeListener(values);
    destroyed();
}

void KeyFrame::ValueCopies::update()
{
    phase.store(owner->phase->getValue(), std::memory_order_release);
    destination.store(owner->destination->getValue(), std::memory_order_release);
}

void KeyFrame::setMinPhase(std::shared_ptr<ParamRange> previousPhase)
{
    // The old link is dropped first, so linking the same parameter again still leaves a single
    // subscription.
    if (minPhaseLink)
        minPhaseLink->removeListener(*this);
    minPhaseLink = std::move(previousPhase);
    if (minPhaseLink)
    {
        minPhaseLink->addListener(*this, false);
        phase->setStartValue(minPhaseLink->getValue(), ValueChangeInfo());
    }
    else
        phase->setStartValue(0.0, ValueChangeInfo());
    values.update();
}

void KeyFrame::setMaxPhase(std::shared_ptr<ParamRange> nextPhase)
{
    if (maxPhaseLink)
        maxPhaseLink->removeListener(*this);
    maxPhaseLink = std::move(nextPhase);
    if (maxPhaseLink)
    {
        maxPhaseLink->addListener(*this, false);
        phase->setStopValue(maxPhaseLink->getValue(), ValueChangeInfo());
    }
    else
        phase->setStopValue(1.0, ValueChangeInfo());
    values.update();
}

void KeyFrame::valueChanged(ParamBase& param, ChangeInfo)
{
    if (&param == curve.get())
        easingFunction.store(getEasingPointer<double>(static_cast<AnimationCurve>(curve->getValue())),
                             std::memory_order_release);
    else if (minPhaseLink && &param == minPhaseLink.get())
        phase->setStartValue(minPhaseLink->getValue(), ValueChangeInfo());
    else if (maxPhaseLink && &param == maxPhaseLink.get())
        phase->setStopValue(maxPhaseLink->getValue(), ValueChangeInfo());
    // A destination change matches no branch above and needs just these two steps.
    values.update();
    changed();
}

double KeyFrame::ease(double previousValue, double e) const
{
    const double v = previousValue + (getDestination() - previousValue) * e;
    // Some curves overshoot: BackEaseOut gives 1.375 at t = 0.5, which from 0 towards 0.8 would be
    // 1.1 and becomes 1.
    return std::clamp(v, 0.0, 1.0);
}

double KeyFrame::operator()(double previousValue, double t) const
{
    return ease(previousValue, easingFunction.load(std::memory_order_acquire)(t));
}

double KeyFrame::readWithCurve(double previousValue, double t, AnimationCurve curveValue) const
{
    return ease(previousValue, getEasingPointer<double>(curveValue)(t));
}

double KeyFrame::interpolate(double previousPhase, double previousValue, double x) const
{
    const double span = getPhase() - previousPhase;
    // Frames at the same phase leave no span to divide by and form a jump. From 0.2 at phase 0.25
    // to 0.6 at phase 0.75, a linear curve at x = 0.5 gets t = 0.5 and gives 0.4.
    if (span > 0.0)
        return (*this)(previousValue, (x - previousPhase) / span);
    return getDestination();
}

} // namespace zk
