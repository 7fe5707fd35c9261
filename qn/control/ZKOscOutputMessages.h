#pragma once

#include "qn/control/ZKSubtarget.h"
#include "tarnel/coreext/ZKOutputMessages.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class ParamBase;

// The OSC message that carries the parameter's state for the subtarget at the address (a range
// component's suffix is appended); none for a null parameter or one of no known kind.
std::vector<std::unique_ptr<BaseOscOutputMessage>> createOscOutputMessages(const ParamBase* param,
                                                                           const Subtarget& subtarget,
                                                                           const std::string& address);

} // namespace zk
