#include "widgets/QNParamContainer.h"

#include "coreext/ZKParamParamLink.h"
#include "params/parameters/ZKParamRange.h"

namespace qn {

ParamContainer::~ParamContainer()
{
    detachParam(false);
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> parameter, std::shared_ptr<zk::ParamBase> source)
{
    detachParam(true);
    if (!parameter)
        return;
    if (auto* link = dynamic_cast<zk::ParamParamLink*>(parameter.get()))
    {
        if (!source)
            source = parameter;
        parameter = link->getLinkedParam(false);
    }
    if (!parameter || owner == nullptr)
        return;
    param = std::move(parameter);
    sourceParam = std::move(source);
    if (listenToParam)
        param->addListener(*this, asyncNotifications);
    beforeParamUpdate();
    updateFromParam();
    attached = true;
    paramAttached();
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> parameter, const zk::Subtarget& subtarget,
                              std::shared_ptr<zk::ParamBase> source)
{
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    setParam(std::move(parameter), std::move(source));
}

void ParamContainer::detachParam(bool notify)
{
    if (param)
    {
        if (param->isListener(*this))
            param->removeListener(*this);
        param.reset();
    }
    if (notify)
        paramDetached();
    attached = false;
}

void ParamContainer::setSubtarget(const zk::Subtarget& subtarget)
{
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

zk::ComponentSubtarget ParamContainer::getSubtarget() const
{
    if (subtargetOverride)
        return *subtargetOverride;
    const zk::ParamBase* basis = sourceParam ? sourceParam.get() : param.get();
    return zk::ComponentSubtarget(
        zk::Subtarget(dynamic_cast<const zk::ParamRange*>(basis) != nullptr ? zk::Subtarget::Phase : zk::Subtarget::Whole));
}

void ParamContainer::listenToAlso(std::shared_ptr<zk::ParamBase>& slot, std::shared_ptr<zk::ParamBase> parameter)
{
    if (slot && slot != param && slot->isListener(*this))
        slot->removeListener(*this);
    slot = std::move(parameter);
    if (slot && !slot->isListener(*this))
        slot->addListener(*this, asyncNotifications);
}

} // namespace qn
