#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zk {

class Affector;
class ParamPixels;

// Remaps its input through a UV map: each UV pixel's red and green are the coordinates at which
// the source is sampled. The map is a UV texture travelling in the group (which empties "Image")
// or the image of "Image", uploaded once per change.
class UVMap : public Effect, public ParamListener
{
public:
    enum NoUVAction : int
    {
        Transparent = 0,
        Black = 1,
        Ignore = 2,
    };

    UVMap();
    ~UVMap() override;

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    bool affect(AffectorContext& context, AffectableGroup& group) override;
    void release() override;
    bool init(Renderer& renderer) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    // Any change of "Image": the own texture is uploaded again on next use.
    void imageChanged();

    const std::shared_ptr<ParamPixels>& getImageParam() const { return image; }
    const std::shared_ptr<ParamChoice<int>>& getNoUVActionParam() const { return noUVAction; }
    const std::shared_ptr<Param<bool>>& getFlipUParam() const { return flipU; }
    const std::shared_ptr<Param<bool>>& getFlipVParam() const { return flipV; }
    const std::shared_ptr<ParamRange>& getOffsetXParam() const { return offsetX; }
    const std::shared_ptr<ParamRange>& getOffsetYParam() const { return offsetY; }
    const std::shared_ptr<ParamRange>& getFilterStrengthParam() const { return filterStrength; }
    const std::shared_ptr<ParamColor>& getFilterColorParam() const { return filterColor; }
    const std::shared_ptr<Param<bool>>& getBlackIsTransparentParam() const { return blackIsTransparent; }
    // The texture made from "Image"; empty while none was needed.
    TextureRef getOwnUVTexture();

private:
    // Under the UV lock: the group's first UV texture, else the image's texture, else empty.
    TextureRef getUVTexture(Renderer& renderer, AffectableGroup& group);
    void dropOwnUVTexture();
    bool drawRemapped(Renderer& renderer, const Texture& uv, const Texture& source);

    std::mutex uvLock;
    ShaderProgram program;
    TextureRef ownUVTexture;
    std::atomic<bool> dirty{ false };
    std::shared_ptr<ParamPixels> image;
    std::shared_ptr<ParamChoice<int>> noUVAction;
    std::shared_ptr<Param<bool>> flipU;
    std::shared_ptr<Param<bool>> flipV;
    std::shared_ptr<ParamRange> offsetX;
    std::shared_ptr<ParamRange> offsetY;
    std::shared_ptr<ParamRange> filterStrength;
    std::shared_ptr<ParamColor> filterColor;
    std::shared_ptr<Param<bool>> blackIsTransparent;
};

// Runs the affector over a group of the source frame and the UV texture, with a graphics context
// for the renderer; the group's first video texture afterwards (the source when nothing was done).
TextureRef applyAffectorWithUVTexture(Affector& affector, Renderer& renderer, const TextureRef& source,
                                      const TextureRef& uv);

} // namespace zk
