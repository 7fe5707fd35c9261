#include "effectlibrary/effects/ZKReduce.h"

#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"

#include <algorithm>

namespace zk {

// Output pixel i covers source [i, i + 1) * Ratio along the axis; the tent is centred there with
// a half-width of Ratio, so neighbouring footprints overlap by half and the weights of a flat
// picture sum to one everywhere.
const char* const Reduce::fsReduce = R"GLSL(#version 410
uniform sampler2D Texture1;
uniform int Vertical;
uniform float Ratio;
// The picture's own size; the texture may be larger.
uniform ivec2 Extent;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    ivec2 size = textureSize(Texture1, 0);
    int along = Vertical != 0 ? 1 : 0;
    int last = Extent[along] - 1;
    vec2 position = uv1 * vec2(size);
    float centre = position[along];
    ivec2 texel = ivec2(floor(position));
    texel[1 - along] = clamp(texel[1 - along], 0, Extent[1 - along] - 1);
    int first = int(ceil(centre - Ratio - 0.5));
    int end = int(floor(centre + Ratio - 0.5));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = first; j <= end; ++j)
    {
        float w = 1.0 - abs(float(j) + 0.5 - centre) / Ratio;
        if (w <= 0.0)
            continue;
        texel[along] = clamp(j, 0, last);
        sum += w * texelFetch(Texture1, texel, 0);
        total += w;
    }
    fragColor0 = total > 0.0 ? sum / total : texelFetch(Texture1, texel, 0);
}
)GLSL";

Reduce::Reduce(Axis axisToReduce) : Effect(1), axis(axisToReduce)
{
    setName(classType(), true);
    description = "Reduces with a filter over the whole footprint";
}

TextureFormat Reduce::getTextureFormat() const
{
    const TextureRef& input = getInput(0);
    if (!input)
        return Effect::getTextureFormat();
    const TextureFormat& format = input->getFormat();
    return format.isCompressed() ? Texture::RGBA8 : format;
}

bool Reduce::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsReduce))
        return false;
    return Effect::init(renderer);
}

bool Reduce::render(Renderer& renderer)
{
    const TextureRef& input = getInput(0);
    if (!input || !begin(renderer))
        return false;
    const double from = double(axis == Vertical ? input->getHeight() : input->getWidth());
    const double to = double(axis == Vertical ? height : width);
    // Never narrower than one texel: an enlargement along the axis is a plain tent of one texel.
    const float ratio = float(std::max(1.0, to > 0.0 ? from / to : 1.0));
    drawPlanes(renderer, program, { { "Texture1", input.get() } }, *input, *input, SamplerState::getZKDefault(),
               float(width), float(height), [this, ratio, &input](ShaderProgram& bound) {
                   bound.setInt("Vertical", axis == Vertical ? 1 : 0);
                   bound.setFloat("Ratio", ratio);
                   bound.setVec2i("Extent", int(input->getWidth()), int(input->getHeight()));
               });
    end(renderer);
    return true;
}

} // namespace zk
