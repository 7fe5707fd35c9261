/*
 * A clone is built from the same TextureRef, and accept hands the visitor the concrete type.
 */
#include "tarnel/coreext/passes/ZKAffectableUVTexture.h"

namespace zk {

std::unique_ptr<Affectable> AffectableUVTexture::clone() const
{
    return std::make_unique<AffectableUVTexture>(texture);
}

void AffectableUVTexture::accept(VisitorAffectable& visitor)
{
    visitor.visit(*this);
}

} // namespace zk
