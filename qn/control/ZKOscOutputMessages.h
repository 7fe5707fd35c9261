#pragma once

#include "qn/control/ZKSubtarget.h"
#include "tarnel/coreext/ZKOutputMessages.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class ParamBase;

// The largest payload of one UDP datagram over IPv4: an OSC message above it cannot be sent.
constexpr size_t kMaxOscMessageBytes = 65507;

// The path as an OSC 1.0 address: every character outside printable ASCII, and each of
// " #*,?[]{}" (spaces, OSC's own marks and its pattern characters), becomes "_", one for each
// character however many bytes it takes; a leading "/" is added where the path has none.
std::string toOscAddress(const std::string& path);

// The bytes the message takes in OSC 1.0: its address, its type tags and its argument, each
// padded to four bytes.
size_t oscEncodedSize(const BaseOscOutputMessage& message);

// The OSC message that carries the parameter's state for the subtarget at the address (a range
// component's suffix is appended), the address made OSC's (toOscAddress); none for a null
// parameter or one of no known kind.
std::vector<std::unique_ptr<BaseOscOutputMessage>> createOscOutputMessages(const ParamBase* param,
                                                                           const Subtarget& subtarget,
                                                                           const std::string& address);

} // namespace zk
