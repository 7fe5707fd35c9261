#pragma once

#include "affector/ZKAffectable.h"
#include "affector/visitors/ZKVisitorAffectable.h"

#include <memory>

namespace zk {

// A UV map travelling beside the frames of a group: red and green hold the coordinates at which
// the UV map effect samples its source. Other affectors pass it through.
class AffectableUVTexture : public Affectable
{
public:
    AffectableUVTexture() = default;
    explicit AffectableUVTexture(TextureRef texture) : texture(std::move(texture)) {}

    std::unique_ptr<Affectable> clone() const override;
    void accept(VisitorAffectable& visitor) override;
    TextureRef getTexture() const { return texture; }

private:
    TextureRef texture;
};

} // namespace zk
