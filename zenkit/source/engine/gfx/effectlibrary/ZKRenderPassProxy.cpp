/*
 * Answers for a pass that cannot be created out of its saved XML element, falling back to the base
 * class where an attribute is missing.
 */
#include "gfx/effectlibrary/ZKRenderPassProxy.h"

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "params/xml/ZKXmlTools.h"

namespace zk {

ZK_PASS_STRINGS(RenderPassProxy, "RenderPassProxy", "Missing RenderPass", hashed(classType()))

RenderPassProxy::RenderPassProxy(const XmlNode& node) : RenderPass(0)
{
    kept = cloneNodeWithoutSharingResources(pool, &node);
}

std::string RenderPassProxy::getUniqueId() const
{
    if (auto id = readFirstAttribute(kept, "uniqueId"))
        return *id;
    return RenderPass::getUniqueId();
}

std::string RenderPassProxy::getDisplayName() const
{
    if (auto name = readFirstAttribute(kept, "name"))
        return *name;
    return RenderPass::getDisplayName();
}

bool RenderPassProxy::isFFGLPlugin() const
{
    if (!kept)
        return false;
    if (kept->first_node("FFGLPlugin"))
        return true;
    // The plugin marker may sit one level down, inside a "RenderPass" child; deeper levels are not
    // searched.
    const XmlNode* inner = kept->first_node("RenderPass");
    return inner && inner->first_node("FFGLPlugin");
}

XmlNode* RenderPassProxy::writeStateDerived(XmlPool& target, bool)
{
    // The force flag is ignored: a kept element is written in full at each save.
    return kept ? cloneNodeWithoutSharingResources(target, kept) : nullptr;
}

} // namespace zk
