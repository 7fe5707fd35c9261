#pragma once

#include "ZKGenerator.h"
#include "animation/time/ZKTimeInfo.h"
#include "gfx/ZKShaderProgram.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamRange.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class TextureManager;

// An audio spectrum as thin vertical bars, mirrored about the middle line and coloured by height
// with a cosine palette. The values arrive through setFftData as one row of 32-bit floats.
class Waves : public Generator
{
public:
    Waves();
    ~Waves() override;

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    bool update(const TimeInfo& info) override;
    void release() override;
    bool init(Renderer& renderer) override;
    // False, with the target cleared, until values have arrived.
    bool render(Renderer& renderer) override;

    // Uploads the values into the FFT texture, acquiring one when the count changed. No values,
    // or more than a texture holds, leave the generator without a texture.
    void setFftData(TextureManager& manager, const std::vector<float>& values);
    const TextureRef& getFftTexture() const { return fftTexture; }
    const std::shared_ptr<ParamRange>& getSpacingParam() const { return spacing; }

private:
    TextureRef fftTexture;
    TimeInfo time;
    std::shared_ptr<ParamRange> spacing;
    ShaderProgram program;
};

} // namespace zk
