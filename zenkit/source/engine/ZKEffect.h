#pragma once

#include "ZKRenderPass.h"

namespace zk {

// A pass that processes its input(s); written with "baseType" "Effect".
class Effect : public RenderPass
{
public:
    explicit Effect(int numInputs) : RenderPass(numInputs) {}

    std::string getClassType() const override { return "Effect"; }
    std::string getClassUniqueId() const override { return "Effect"; }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override
    {
        return addBaseType(pool, RenderPass::writeStateDerived(pool, force), "Effect");
    }
};

} // namespace zk
