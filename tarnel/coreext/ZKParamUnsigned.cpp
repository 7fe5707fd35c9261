#include "tarnel/coreext/ZKParamUnsigned.h"

namespace zk {

template class Parameter<unsigned int>;
template class Param<unsigned int>;

} // namespace zk
