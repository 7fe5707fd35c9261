#pragma once

// The 32-bit unsigned parameter: the library's typed template for a type that only the
// application's build carries ("Parameter[unsigned int]", T="UINT32"), with its own defaults
// registry under its own "Param Defaults" lock. Its code is built once, in the core extensions;
// include this header wherever it is used.

#include "params/parameters/ZKParameter.h"

namespace zk {

extern template class Parameter<unsigned int>;
extern template class Param<unsigned int>;

// Lets every container's XML build the unsigned kind (a "Param" element with T="UINT32", which
// state parameters write too) when it meets one it does not hold, so a preset that carries one
// keeps it through a round trip. A state parameter comes back as a plain unsigned one with its value: its
// state names are not saved. The application calls it at start-up, before any preset is read.
void registerUnsignedParamNodes();

} // namespace zk
