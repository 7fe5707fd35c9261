/*
 * Fills in a description's names, type id and flags; its settings, icon and enabled state start
 * from the class defaults.
 */
#include "qn/output/QNOutputDeviceDescription.h"

namespace qn {

OutputDeviceDescription::OutputDeviceDescription(const std::string& node, const std::string& display, uint64_t type,
                                                 int typeFlags)
    : nodeName(node), displayName(display), typeId(type), flags(typeFlags)
{
}

} // namespace qn
