/*
 * Builds the ranged parameters and their animation targets once per value type; except for bool
 * the parameters are still abstract here, since derived kinds supply the mapping to and from 0..1.
 */
#include "params/parameters/ZKRangedParam.h"

namespace zk {

template class RangedParam<unsigned long>;
template class RangedParam<int>;
template class RangedParam<float>;
template class RangedParam<double>;
template class RangedParam<CodecFourCC>;
template class RangedParam<bool>;
template class RangedParam<Color>;
template class RangedParam<YUVColorSpace>;
template class RangedParam<YUVColorRange>;
template class RangedParam<unsigned long long>;
template class RangedParam<std::string>;

// Built here because animate needs the complete RangedParam: with a sub-range of 0.2 to 0.6, an
// animated 0.5 becomes position 0.4 for setValueNormalized.
template class RangedParamAnimationTargetBase<unsigned long>;
template class RangedParamAnimationTargetBase<int>;
template class RangedParamAnimationTargetBase<float>;
template class RangedParamAnimationTargetBase<double>;
template class RangedParamAnimationTargetBase<CodecFourCC>;
template class RangedParamAnimationTargetBase<bool>;
template class RangedParamAnimationTargetBase<Color>;
template class RangedParamAnimationTargetBase<YUVColorSpace>;
template class RangedParamAnimationTargetBase<YUVColorRange>;
template class RangedParamAnimationTargetBase<unsigned long long>;
template class RangedParamAnimationTargetBase<std::string>;

} // namespace zk
