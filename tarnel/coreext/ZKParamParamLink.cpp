#include "tarnel/coreext/ZKParamParamLink.h"

#include <utility>

namespace zk {

ParamParamLink::ParamParamLink(const std::string& name, std::shared_ptr<ParamBase> linked, ParamLinkChecker* checker)
    : ParamBase(name, {})
{
    // A derived link is not built yet: only this class's (empty) hook runs from here.
    setLinkedParam(std::move(linked), -1, checker);
}

ParamParamLink::~ParamParamLink()
{
    unlink();
}

void ParamParamLink::setLinkedParam(std::shared_ptr<ParamBase> linked, int32_t index, ParamLinkChecker* checker)
{
    if (linked == linkedParam)
    {
        linkIndex = index;
        linkChecker = checker;
        return;
    }
    if (linkedParam)
        linkedParam->removeListener(*this);
    linkedParam = std::move(linked);
    linkIndex = index;
    linkChecker = checker;
    if (linkedParam)
        linkedParam->addListener(*this, false);
    ParamBase::stateChanged(ChangeInfo(StateChange_Value, -1.0));
    linkedParamChanged();
}

void ParamParamLink::unlink()
{
    setLinkedParam(nullptr, -1, nullptr);
}

std::shared_ptr<ParamBase> ParamParamLink::getLinkedParam(bool check) const
{
    if (check && linkChecker && !linkChecker->isLinkValid(*this))
        return nullptr;
    return linkedParam;
}

void ParamParamLink::valueChanged(ParamBase&, ChangeInfo info)
{
    ParamBase::stateChanged(info);
}

void ParamParamLink::stateChanged(ParamBase&, ChangeInfo info)
{
    ParamBase::stateChanged(info);
}

} // namespace zk
