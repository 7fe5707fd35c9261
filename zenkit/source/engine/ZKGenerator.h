#pragma once

#include "ZKRenderPass.h"

#include <memory>

namespace zk {

class Pixels;

// A pass that makes images without inputs; written with "baseType" "Generator". Its output is
// premultiplied and it offers no thumbnail unless a derived class says otherwise.
class Generator : public RenderPass
{
public:
    Generator() : RenderPass(0) {}
    // For passes built on a shared base that takes an input count (the FFGL generator, with 0).
    explicit Generator(int numInputs) : RenderPass(numInputs) {}

    std::string getClassType() const override { return "Generator"; }
    std::string getClassUniqueId() const override { return "Generator"; }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override
    {
        return addBaseType(pool, RenderPass::writeStateDerived(pool, force), "Generator");
    }

    virtual bool canGenerateThumbnail() { return false; }
    virtual std::shared_ptr<Pixels> getThumbnail() { return {}; }
    virtual bool isPremultiplied() { return true; }
};

} // namespace zk
