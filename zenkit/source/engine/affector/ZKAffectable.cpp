/*
 * Copies frame and mask members and dispatches visitors to them; each class needs its own accept,
 * because the static type of *this selects the visit overload.
 */
#include "affector/ZKAffectable.h"

#include "affector/visitors/ZKVisitorAffectable.h"

namespace zk {

std::unique_ptr<Affectable> AffectableVideoTexture::clone() const
{
    return std::make_unique<AffectableVideoTexture>(texture);
}

void AffectableVideoTexture::accept(VisitorAffectable& visitor)
{
    visitor.visit(*this);
}

std::unique_ptr<Affectable> AffectableMaskTexture::clone() const
{
    return std::make_unique<AffectableMaskTexture>(texture);
}

void AffectableMaskTexture::accept(VisitorAffectable& visitor)
{
    visitor.visit(*this);
}

} // namespace zk
