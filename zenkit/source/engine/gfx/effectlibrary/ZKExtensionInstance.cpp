/*
 * Applies a preset through readState; a null preset leaves the object as it was.
 */
#include "gfx/effectlibrary/ZKExtensionInstance.h"

#include "params/xml/ZKXmlStates.h"

namespace zk {

void ExtensionInstance::linkPreset(std::shared_ptr<XmlState> preset, bool apply)
{
    if (!apply || !preset)
        return;
    readState(preset->getNode(), false);
}

} // namespace zk
