#pragma once

// The choice parameter over strings: the library's template for a value type that only the
// application's build uses (the profiler's "Marker clamp", the UI widgets, the DMX output all
// share this one instance). Its code is built once, in the core extensions; include this header
// wherever it is used.

#include "params/parameters/ZKParamChoice.h"

#include <string>

namespace zk {

extern template class ParamChoice<std::string>;

} // namespace zk
