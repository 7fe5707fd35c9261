/*
 * Builds the parameter templates once for the listed value types, as the counterpart of the
 * header's extern template declarations; the two lists must stay in step.
 */
#include "params/parameters/ZKParameter.h"

namespace zk {

template class Parameter<unsigned long>;
template class Parameter<int>;
template class Parameter<File>;
template class Parameter<float>;
template class Parameter<double>;
template class Parameter<CodecFourCC>;
template class Parameter<FrameRate>;
template class Parameter<bool>;
template class Parameter<std::string>;
template class Parameter<Color>;
template class Parameter<YUVColorSpace>;
template class Parameter<YUVColorRange>;
template class Parameter<unsigned long long>;

// bool is absent because Param<bool> is an explicit specialisation, a class of its own derived
// from RangedParam<bool>.
template class Param<float>;
template class Param<double>;
template class Param<int>;
template class Param<unsigned long>;
template class Param<std::string>;
template class Param<File>;
template class Param<FrameRate>;

} // namespace zk
