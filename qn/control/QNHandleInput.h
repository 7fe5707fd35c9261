#pragma once

#include "tarnel/coreext/ZKInputBehaviour.h"
#include "qn/control/ZKSubtarget.h"
#include "params/parameters/ZKChangeInfo.h"
#include "params/parameters/ZKValueRange.h"

#include <cstdint>
#include <memory>

namespace zk {
class ParamBase;
}

namespace qn {

// Turns one input event on a parameter into parameter input messages for the root's input
// controller, chosen by the parameter's class, the subtarget and the behaviour's effective word.
// Every event's messages sit between a user state of editing and one of none; a link stands for
// the parameter it links to and a link to nothing pushes nothing at all. Only a range's in and out
// points are set directly, on the calling thread.
//
// steps is the resolution of the learned input, messageGroup the event's place in a group
// (1 alone, 4 first, 2 middle, 8 last), time its time stamp in milliseconds, value normally 0..1
// (a signed step for relative input) and range the part of the normalised scale it covers. A value
// that is not finite pushes nothing.
void handle_input(std::shared_ptr<zk::ParamBase> param, zk::ChangeSource source, const zk::Subtarget& subtarget,
                  const zk::InputBehaviour& behaviour, int32_t messageGroup, int32_t steps, double time, double value,
                  zk::ValueRange<double> range);

// x inside lo..hi as it is; outside, moved by whole widths into it (onto hi when the width is 0).
double wrapIntoRange(double x, double lo, double hi);

} // namespace qn
