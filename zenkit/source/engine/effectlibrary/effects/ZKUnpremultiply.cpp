#include "effectlibrary/effects/ZKUnpremultiply.h"

#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"

namespace zk {

const char* const Unpremultiply::fsUnpremultiply = R"GLSL(#version 410
uniform sampler2D Texture1;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    vec4 c = texture(Texture1, uv1);
    fragColor0 = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : c;
}
)GLSL";

Unpremultiply::Unpremultiply() : Effect(1)
{
    setName(classType(), true);
    description = "Unpremultiplies";
}

TextureFormat Unpremultiply::getTextureFormat() const
{
    const TextureRef& input = getInput(0);
    if (!input)
        return Effect::getTextureFormat();
    const TextureFormat& format = input->getFormat();
    if (format.isCompressed())
        return format.getBytesPerPixel() > 1 ? Texture::RGBA16I : Texture::RGBA8;
    return format;
}

bool Unpremultiply::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsUnpremultiply))
        return false;
    return Effect::init(renderer);
}

bool Unpremultiply::render(Renderer& renderer)
{
    const TextureRef& input = getInput(0);
    if (!input || !begin(renderer))
        return false;
    drawPlanes(renderer, program, { { "Texture1", input.get() } }, *input, *input, SamplerState::getZKDefault(),
               float(width), float(height));
    end(renderer);
    return true;
}

} // namespace zk
