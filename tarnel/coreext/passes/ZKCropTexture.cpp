/*
 * Draws one quad whose texture coordinates are scaled and shifted to the chosen rectangle, so the
 * crop is done by sampling alone. setCrop fixes both the rectangle and the output size, so it
 * belongs before render, and init must have loaded the program.
 */
#include "tarnel/coreext/passes/ZKCropTexture.h"

#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"

namespace zk {

namespace {

const char* const fsCrop = R"GLSL(#version 410
#include "utils"
uniform sampler2D Texture;
uniform vec2 MaxUV1 = vec2(1.0, 1.0);
in vec2 uv1;
out vec4 fragColor0;
void main()
{
    fragColor0 = texture(Texture, ApplyLinearFilteringUVClampFix(uv1, Texture, MaxUV1));
}
)GLSL";

} // namespace

CropTexture::CropTexture() : Effect(1)
{
}

void CropTexture::setCrop(int32_t x, int32_t y, int32_t w, int32_t h)
{
    cropX = x;
    cropY = y;
    cropWidth = w;
    cropHeight = h;
    setSize(w, h);
}

void CropTexture::release()
{
    program.release();
    Effect::release();
}

bool CropTexture::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsCrop))
        return false;
    return Effect::init(renderer);
}

bool CropTexture::render(Renderer& renderer)
{
    const TextureRef& input = getInput(0);
    if (!input || !begin(renderer))
        return false;
    const float hardwareWidth = float(input->getHardwareWidth());
    const float hardwareHeight = float(input->getHardwareHeight());
    // Guards the divisions below. With a zero hardware size the pass ends with nothing drawn and
    // still returns true.
    if (hardwareWidth > 0.0f && hardwareHeight > 0.0f)
    {
        // The unit quad samples exactly the rectangle, whatever the allocation around the input.
        drawPlanes(renderer, program, { { "Texture", input.get() } }, *input, *input, SamplerState::getZKDefault(),
                   float(width), float(height), [&](ShaderProgram& p) {
                       // Scale, then offset, as shares of the hardware size: 100 texels from x =
                       // 50 in a 200-texel allocation give 0.5 and 0.25, so u runs from 0.25 to
                       // 0.75.
                       p.setVec4("TexScroll1", float(cropWidth) / hardwareWidth, float(cropHeight) / hardwareHeight,
                                 float(cropX) / hardwareWidth, float(cropY) / hardwareHeight);
                   });
    }
    end(renderer);
    return true;
}

} // namespace zk
