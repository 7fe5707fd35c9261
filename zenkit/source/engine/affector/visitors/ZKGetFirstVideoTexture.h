#pragma once

#include "affector/visitors/ZKVisitorAffectable.h"

namespace zk {

class AffectableGroup;

// The first video texture of a group, found at construction: most affectors want only that.
// Masks and UV maps are skipped. A video member holding an empty texture still counts as found.
class GetFirstVideoTexture : public VisitorAffectable
{
public:
    explicit GetFirstVideoTexture(AffectableGroup& group);

    void visit(AffectableVideoTexture& affectable) override;
    using VisitorAffectable::visit;

    bool HasTexture() const { return found; }
    TextureRef getTexture() const { return texture; }

private:
    bool found = false;
    TextureRef texture;
};

} // namespace zk
