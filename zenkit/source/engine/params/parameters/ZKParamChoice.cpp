/*
 * Counts the enabled choices and maps a position among them to an index in the whole list, asking
 * the virtual isChoiceEnabled so that one body serves every value type, and instantiates
 * ParamChoice for the value types the header declares extern.
 */
#include "params/parameters/ZKParamChoice.h"

namespace zk {

size_t GenericParamChoice::getNumEnabledChoices() const
{
    size_t enabled = 0;
    for (size_t i = 0; i < getNumChoices(); ++i)
        if (isChoiceEnabled(i))
            ++enabled;
    return enabled;
}

int64_t GenericParamChoice::enabledChoiceIndexToChoiceIndex(size_t k) const
{
    // k drops only on enabled choices: with flags on, off, on and k = 1, index 0 uses up the 1,
    // index 1 is skipped and index 2 is returned.
    for (size_t i = 0; i < getNumChoices(); ++i)
        if (isChoiceEnabled(i) && k-- == 0)
            return static_cast<int64_t>(i);
    return -1;
}

template class ParamChoice<int>;
template class ParamChoice<unsigned long>;
template class ParamChoice<float>;
template class ParamChoice<CodecFourCC>;
template class ParamChoice<unsigned long long>;
template class ParamChoice<Color>;
template class ParamChoice<YUVColorSpace>;
template class ParamChoice<YUVColorRange>;
template class ParamChoice<double>;

} // namespace zk
