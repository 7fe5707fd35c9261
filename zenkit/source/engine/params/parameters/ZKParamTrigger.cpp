/*
 * Raises an atomic flag before telling listeners, so one that consumes it within the callback
 * finds it set.
 */
#include "params/parameters/ZKParamTrigger.h"

namespace zk {

ParamTrigger::ParamTrigger(const std::string& name) : ParamBase(name, {})
{
    setDefaultChangeType(ChangeType_AlwaysNotify);
    nodeName = "ParamTrigger";
    setStorage(STORAGE_NEVER);
}

ParamTrigger::~ParamTrigger() = default;

void ParamTrigger::trigger(ValueChangeInfo info)
{
    info.changeType = ChangeType_AlwaysNotify;
    // The previous state is ignored: a trigger while one is pending still notifies.
    triggered.exchange(true, std::memory_order_acq_rel);
    stateChanged(ChangeInfo(info));
}

const std::string& ParamTrigger::getParamNodeName() const
{
    static const std::string param_name = "ParamTrigger";
    return param_name;
}

} // namespace zk
