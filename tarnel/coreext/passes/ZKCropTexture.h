#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"

#include <cstdint>

namespace zk {

// Copies a rectangle of its input, in texels from the input's first row, into an output of that
// rectangle's size. Keeps the effect base's names: it is the converter's own step, not offered
// to users.
class CropTexture : public Effect
{
public:
    CropTexture();
    ~CropTexture() override = default;

    // The rectangle in texels; the pass takes its size.
    void setCrop(int32_t x, int32_t y, int32_t width, int32_t height);

    void release() override;
    bool init(Renderer& renderer) override;
    // False without an input or when the pass cannot begin.
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program;
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
};

} // namespace zk
