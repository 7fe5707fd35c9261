/*
 * Saves a pass's view settings as XML attributes, leaving out those at their defaults, and reads
 * them back; the attribute names appear in both the writing and the reading table and have to
 * match.
 */
#include "gfx/effectlibrary/ZKRenderPassView.h"

#include "params/xml/ZKXmlTools.h"

namespace zk {

const std::string RenderPassView::XML_NODE_NAME = "View";

RenderPassView::RenderPassView() : XmlCapable(XML_NODE_NAME, std::string()) {}

bool RenderPassView::needsToWriteStateDerived()
{
    // Has to agree with the isDefault column of the writer. A custom name that is set but empty
    // still counts.
    return folded || hidden || !canDisable || !canRemove || !canPresets || customName.has_value();
}

XmlNode* RenderPassView::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    const struct
    {
        const char* name;
        bool value;
        bool isDefault;
    } flags[] = {
        { "folded", folded, !folded },
        { "hidden", hidden, !hidden },
        { "bCanBeDisabled", canDisable, canDisable },
        { "bCanBeRemoved", canRemove, canRemove },
        { "bCanHavePresets", canPresets, canPresets },
    };
    for (const auto& flag : flags)
        if (!flag.isDefault)
            element->append_attribute(createAttribute(pool, flag.name, flag.value));
    if (customName)
        element->append_attribute(createAttribute(pool, "customName", *customName));
    return element;
}

void RenderPassView::readStateDerived(const XmlNode* node)
{
    // Defaults come first because the writer omits them: a folded view reading a node without
    // "folded" has to end up unfolded.
    folded = false;
    hidden = false;
    canDisable = true;
    canRemove = true;
    canPresets = true;
    const struct
    {
        const char* name;
        bool* value;
    } flags[] = {
        { "folded", &folded },
        { "hidden", &hidden },
        { "bCanBeDisabled", &canDisable },
        { "bCanBeRemoved", &canRemove },
        { "bCanHavePresets", &canPresets },
    };
    for (const auto& flag : flags)
        if (auto value = readFirstAttribute<bool>(node, flag.name))
            *flag.value = *value;
    // The flags are already applied here; a preset skips just the name.
    if (loadingPreset)
        return;
    if (auto text = readFirstAttribute(node, "customName"))
    {
        customName = std::move(*text);
        // Raised after the assignment, so listeners find the new name in place.
        customNameChanged();
    }
}

} // namespace zk
