#pragma once

#include "ZKGenerator.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamChoice.h"

#include <array>
#include <memory>
#include <string>

namespace zk {

// A grey checkerboard of 8 x 8-pixel squares at any output size: the backdrop that shows
// transparency. "Mode" picks the dark or the light pair of greys.
class CheckerBoard : public Generator
{
public:
    enum Mode : int
    {
        Dark = 0,
        Light = 1,
    };

    CheckerBoard();
    ~CheckerBoard() override;

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

    const std::shared_ptr<ParamChoice<int>>& getModeParam() const { return mode; }
    // The pattern of a mode, 16 x 16 texels repeated over the GPU's smallest texture; made by init.
    const Texture& getPattern(int index) const { return patterns[size_t(index)]; }

    // RGBA8 texels: level a (percent) where bit 3 of x xor y is clear, else level b.
    static void fillTexture(Texture& texture, float levelA, float levelB);
    // The texture repeated over width x height pixels, one texel per pixel.
    static void drawTiled(Renderer& renderer, const Texture& texture, int width, int height);

private:
    std::shared_ptr<ParamChoice<int>> mode;
    std::array<Texture, 2> patterns;
};

} // namespace zk
