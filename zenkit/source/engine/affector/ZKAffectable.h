#pragma once

#include "gfx/texture/ZKTexture.h"

#include <memory>

namespace zk {

class VisitorAffectable;

// A member of an affectable group: a frame or a mask. Visitors tell the kinds apart.
class Affectable
{
public:
    virtual ~Affectable() = default;
    // A deep copy: a new member holding the same texture.
    virtual std::unique_ptr<Affectable> clone() const = 0;
    // Calls the visitor's overload for this kind.
    virtual void accept(VisitorAffectable& visitor) = 0;
};

// A frame handed from one affector to the next.
class AffectableVideoTexture : public Affectable
{
public:
    AffectableVideoTexture() = default;
    explicit AffectableVideoTexture(TextureRef texture) : texture(std::move(texture)) {}

    std::unique_ptr<Affectable> clone() const override;
    void accept(VisitorAffectable& visitor) override;
    TextureRef getTexture() const { return texture; }

private:
    TextureRef texture;
};

// A mask that the mask pass reads; other affectors pass it through.
class AffectableMaskTexture : public Affectable
{
public:
    AffectableMaskTexture() = default;
    explicit AffectableMaskTexture(TextureRef texture) : texture(std::move(texture)) {}

    std::unique_ptr<Affectable> clone() const override;
    void accept(VisitorAffectable& visitor) override;
    TextureRef getTexture() const { return texture; }

private:
    TextureRef texture;
};

// A UV map; visitors may ask for it, though the library makes none.
class AffectableUVTexture;

} // namespace zk
