#pragma once

#include "core/xml/ZKXmlUtils.h"
#include "ZKRenderPass.h"

#include <string>

namespace zk {

// Stands in for a pass whose type no registered extension can create: keeps the pass's saved
// element exactly as it was (a deep copy of its own, so it outlives the source document), shows
// it under its saved name, writes it back unchanged and gives the owner the element to recreate
// the real pass from once an extension of its unique id is added. Draws nothing.
class RenderPassProxy : public RenderPass
{
public:
    explicit RenderPassProxy(const XmlNode& node);

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    // The kept element's "uniqueId", else the class's.
    std::string getUniqueId() const override;
    // The kept element's "name", else the base's answer.
    std::string getDisplayName() const override;
    XmlNode* getXmlNode() const { return kept; }
    // The element, or its "RenderPass" child, holds an "FFGLPlugin" element.
    bool isFFGLPlugin() const;

    // A copy of the kept element in the pool; the proxy's own parameters, view and name are not
    // written.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;

private:
    XmlPool pool;
    XmlNode* kept = nullptr;
};

} // namespace zk
