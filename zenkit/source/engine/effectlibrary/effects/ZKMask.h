#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zk {

class File;
class ParamPixels;
class Pixels;

// Multiplies the group's first video texture by a value taken from a mask: a mask texture
// travelling in the group (used for that frame only) or the image of "Image", uploaded once per
// change. Clip mode takes one channel (or the luminance), optionally inverted; layer-mask mode takes
// the luminance and keeps the content where the mask is transparent.
class Mask : public Effect, public ParamListener
{
public:
    enum Channel : int
    {
        Luminance = 1,
        Red = 2,
        Green = 3,
        Blue = 4,
        Alpha = 5,
    };

    Mask();
    ~Mask() override;

    static std::string classType() { return "Mask"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classType(); }
    std::string getClassUniqueId() const override { return classType(); }

    void setLayerMaskModeEnabled(bool enabled) { layerMaskMode = enabled; }
    void setMask(std::shared_ptr<Pixels> image);
    bool loadMask(const File& file);
    void clearMask();

    void release() override;
    bool init(Renderer& renderer) override;
    bool affect(AffectorContext& context, AffectableGroup& group) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    const std::shared_ptr<ParamPixels>& getImageParam() const { return image; }
    const std::shared_ptr<Param<bool>>& getInvertParam() const { return invert; }
    const std::shared_ptr<ParamChoice<int>>& getChannelParam() const { return channel; }

private:
    void maskChanged();
    // Under the mask lock; empty when there is no mask.
    TextureRef findMaskTexture(Renderer& renderer, AffectableGroup& group);
    void clearMaskUnlocked();

    std::shared_ptr<ParamPixels> image;
    std::shared_ptr<Param<bool>> invert;
    std::shared_ptr<ParamChoice<int>> channel;
    std::mutex maskLock;
    TextureRef cachedMask;
    std::atomic<bool> maskHasChanged{ false };
    ShaderProgram clipMaskProgram;
    ShaderProgram layerMaskProgram;
    bool layerMaskMode = false;
};

} // namespace zk
