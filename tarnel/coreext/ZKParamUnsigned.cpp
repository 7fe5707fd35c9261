#include "tarnel/coreext/ZKParamUnsigned.h"

#include "params/parameters/ZKParamUtils.h"

#include <string>

namespace zk {

template class Parameter<unsigned int>;
template class Param<unsigned int>;

void registerUnsignedParamNodes()
{
    // Containers write it as a "Param" element with its type word.
    ParamUtils::registerNodeName("Param", [](const XmlNode& node) -> ParamBase* {
        std::string type, name;
        if (!readFactoryTypeAndName(&node, type, name) || type != XmlUtils::getTypeIDName(0u))
            return nullptr;
        auto* made = new Param<unsigned int>(name, 0u);
        made->readState(&node, false);
        return made;
    });
}

} // namespace zk
