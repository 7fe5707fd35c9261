#pragma once

// The 32-bit unsigned parameter: the library's typed template for a type that only the
// application's build carries ("Parameter[unsigned int]", T="UINT32"), with its own defaults
// registry under its own "Param Defaults" lock. Its code is built once, in the core extensions;
// include this header wherever it is used.

#include "params/parameters/ZKParameter.h"

namespace zk {

extern template class Parameter<unsigned int>;
extern template class Param<unsigned int>;

} // namespace zk
