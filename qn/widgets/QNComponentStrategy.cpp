/*
 * The registry is a function-local static, so callers during static initialisation find it built.
 */
#include "qn/widgets/QNComponentStrategy.h"

namespace ui_strategy {

juce::NamedValueSet& getDefaultStrategies()
{
    static juce::NamedValueSet strategies;
    return strategies;
}

} // namespace ui_strategy
