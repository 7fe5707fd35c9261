#include "qn/control/QNMidiMonitor.h"

#include "params/parameters/ZKRangedParam.h"

namespace qn {

Cmd makeParamToggleCommand(const std::shared_ptr<zk::Param<bool>>& param)
{
    std::weak_ptr<zk::Param<bool>> weak = param;
    return Cmd({}, [weak] {
        if (const auto p = weak.lock())
            p->setValue(!p->getValue(), zk::ValueChangeInfo());
    });
}

} // namespace qn
