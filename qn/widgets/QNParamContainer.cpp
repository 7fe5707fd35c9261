#include "widgets/QNParamContainer.h"

namespace qn {

ParamContainer::~ParamContainer()
{
    releaseParam(false);
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> newParam, std::shared_ptr<zk::ParamBase> displayParam)
{
    releaseParam(true);
    if (!newParam || owner == nullptr)
        return;
    param = std::move(newParam);
    sourceParam = std::move(displayParam);
    param->addListener(*this, true);
    paramAttached();
}

void ParamContainer::releaseParam(bool notify)
{
    if (!param)
        return;
    param->removeListener(*this);
    param.reset();
    sourceParam.reset();
    if (notify)
        paramDetached();
}

} // namespace qn
