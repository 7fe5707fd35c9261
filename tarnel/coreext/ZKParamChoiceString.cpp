/*
 * Instantiates the string choice parameter that the header declares extern.
 */
#include "tarnel/coreext/ZKParamChoiceString.h"

namespace zk {

template class ParamChoice<std::string>;

} // namespace zk
