#include "affector/visitors/ZKGetFirstVideoTexture.h"

#include "affector/ZKAffectableGroup.h"

namespace zk {

GetFirstVideoTexture::GetFirstVideoTexture(AffectableGroup& group)
{
    // During construction the virtual visit calls resolve to this class, and both fields already
    // have their initial values.
    group.acceptAll(*this);
}

void GetFirstVideoTexture::visit(AffectableVideoTexture& affectable)
{
    if (found)
        return;
    found = true;
    texture = affectable.getTexture();
}

} // namespace zk
