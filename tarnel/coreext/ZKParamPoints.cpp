#include "tarnel/coreext/ZKParamPoints.h"

#include "animation/ZKTime.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "params/parameters/ZKParamChoice.h"

#include <algorithm>
#include <cmath>

namespace zk {

ParamPoints::ParamPoints(const std::string& name, int32_t count)
    : Param<double>(name, 0.0), numPoints(std::max<int32_t>(count, 0))
{
    nodeName = "ParamPoints" + std::to_string(numPoints);
    for (int32_t i = 1; i <= numPoints; ++i)
    {
        const std::string n = std::to_string(i);
        positions.push_back(std::make_shared<Param<double>>("Position" + n, -1.0));
        auto set = std::make_shared<ParamEventWithState>("Set" + n);
        auto jump = std::make_shared<ParamEvent>("Jump" + n);
        auto state = std::make_shared<Param<bool>>("State" + n, false);
        set->setTriggerType(ParamEvent::TriggerOnTrue);
        set->setDefaultChangeType(ChangeType_AlwaysNotify);
        jump->setTriggerType(ParamEvent::TriggerOnTrue);
        set->setSibling(state);
        setParams.addParam(set, true);
        jumpParams.addParam(jump, true);
        stateParams.addParam(state, true);
        set->addListener(*this, false);
        jump->addListener(*this, false);
        sets.push_back(std::move(set));
        jumps.push_back(std::move(jump));
        states.push_back(std::move(state));
    }
}

ParamPoints::~ParamPoints()
{
    for (size_t i = 0; i < sets.size(); ++i)
    {
        sets[i]->removeListener(*this);
        jumps[i]->removeListener(*this);
    }
}

void ParamPoints::setTargetParam(std::shared_ptr<RangedParam<double>> newTarget)
{
    std::lock_guard<std::mutex> hold(targetLock);
    target = std::move(newTarget);
}

std::shared_ptr<RangedParam<double>> ParamPoints::getTargetParam() const
{
    std::lock_guard<std::mutex> hold(targetLock);
    return target;
}

std::shared_ptr<Param<double>> ParamPoints::getPositionParam(size_t index) const
{
    return index < positions.size() ? positions[index] : nullptr;
}

std::shared_ptr<ParamEventWithState> ParamPoints::getSetParam(size_t index) const
{
    return index < sets.size() ? sets[index] : nullptr;
}

std::shared_ptr<ParamEvent> ParamPoints::getJumpParam(size_t index) const
{
    return index < jumps.size() ? jumps[index] : nullptr;
}

std::shared_ptr<Param<bool>> ParamPoints::getStateParam(size_t index) const
{
    return index < states.size() ? states[index] : nullptr;
}

double ParamPoints::getTargetPosition(double eventTime) const
{
    const std::shared_ptr<RangedParam<double>> current = getTargetParam();
    if (!current)
        return -1.0;
    const auto timeline =
        std::dynamic_pointer_cast<PhaseSourceTimeline>(current->getAnimator().getPhaseSource());
    if (!timeline)
        return current->getValue();
    TimeInfo snapshot;
    {
        std::lock_guard<std::mutex> hold(snapshotLock);
        snapshot = lastUpdate;
    }
    // A time of -1 means the event happened now.
    const double elapsed = eventTime < 0.0 ? 0.0 : std::max(getTickCount() - eventTime, 0.0);
    const double delta = timeline->deltaTimeToDeltaPhase(snapshot, Duration::fromMilliseconds(elapsed));
    double phase = current->getValueNormalized() - delta;
    if (!std::isfinite(phase))
        phase = current->getValueNormalized();
    const auto& mode = timeline->getPlayModeParam();
    if (mode && mode->getValue() == PhaseSourceTimeline::Bounce)
    {
        phase = std::fmod(std::fabs(phase), 2.0);
        if (phase > 1.0)
            phase = 2.0 - phase;
    }
    else
    {
        phase -= std::floor(phase);
    }
    return current->denormalized(std::clamp(phase, 0.0, 1.0));
}

void ParamPoints::store(size_t index, double position, const ChangeInfo& info)
{
    positions[index]->setValue(position, ValueChangeInfo(info));
    setValue(position, ValueChangeInfo(info));
    states[index]->setValue(position > -1.0, ValueChangeInfo(info).withChangeType(ChangeType_AlwaysNotify));
}

void ParamPoints::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (!getTargetParam())
        return;
    for (size_t i = 0; i < sets.size(); ++i)
        if (&param == sets[i].get())
        {
            if (!sets[i]->isTriggered() || info.originator == this)
                return;
            const double position =
                info.source == ChangeSource::GUIRightMouse ? -1.0 : getTargetPosition(info.time);
            store(i, position, info);
            return;
        }
    for (size_t i = 0; i < jumps.size(); ++i)
        if (&param == jumps[i].get())
        {
            if (!jumps[i]->isTriggered())
                return;
            const double stored = positions[i]->getValue();
            if (stored != -1.0)
            {
                setValue(stored, ValueChangeInfo(info).withChangeType(ChangeType_AlwaysNotify));
                jumpPending.store(true, std::memory_order_release);
                return;
            }
            store(i, getTargetPosition(info.time), info);
            sets[i]->setValue(true, ValueChangeInfo(info).withOriginator(this));
            return;
        }
}

bool ParamPoints::update(const TimeInfo& info)
{
    {
        std::lock_guard<std::mutex> hold(snapshotLock);
        lastUpdate = info;
    }
    const bool updated = Param<double>::update(info);
    if (!jumpPending.exchange(false, std::memory_order_acq_rel))
        return updated;
    const std::shared_ptr<RangedParam<double>> current = getTargetParam();
    if (!current)
        return updated;
    const double own = getValue();
    const double low = current->denormalized(0.0), high = current->denormalized(1.0);
    if (own >= std::min(low, high) && own <= std::max(low, high))
        current->setValue(own, ValueChangeInfo());
    return updated;
}

void ParamPoints::resetToDefault(const ValueChangeInfo& info)
{
    for (const auto& position : positions)
        position->resetToDefault(info);
    Param<double>::resetToDefault(info);
}

void ParamPoints::pathChanged()
{
    Param<double>::pathChanged();
    const std::string path = getPath();
    for (ParamContainer* container : { &setParams, &jumpParams, &stateParams })
        container->setPathByParent(path, container->getName());
    for (const auto& position : positions)
        position->setPathByParent(path, position->getName());
}

bool ParamPoints::needsToWriteStateDerived()
{
    return std::any_of(positions.begin(), positions.end(), [](const auto& p) { return p->needsToWriteState(); });
}

XmlNode* ParamPoints::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Param<double>::writeStateDerived(pool, force);
    for (const auto& position : positions)
        position->appendAndWrite(element, pool, force);
    return element;
}

void ParamPoints::readStateDerived(const XmlNode* node)
{
    Param<double>::readStateDerived(node);
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // Positions come from preset files: one that does not read as a number, or lies below
        // -1, leaves the point as it was. The default of a position is fixed (-1), whatever a
        // file says.
        const XmlNode* child = positions[i]->findNode(node);
        double read = 0.0;
        if (child && readAttribute(child->first_attribute("value"), &read) && std::isfinite(read) && read >= -1.0)
            positions[i]->setValue(read, ValueChangeInfo(ChangeSource::XmlState, -1.0));
        states[i]->setValue(positions[i]->getValue() > -1.0, ValueChangeInfo(ChangeType_AlwaysNotify));
    }
}

} // namespace zk
