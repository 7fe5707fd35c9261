/*
 * Draws a quad through a shader to change a picture's pixel layout: one effect decodes and
 * rearranges into RGBA, the other packs RGB into YUV. Callers set the options first; render reads
 * them afresh on each call and hands them to the shader as uniforms. The decoder also picks one of
 * several programs from them and builds it when first needed, while the encoder has a single
 * program that init must load before render. Drawing happens between begin and end.
 */
#include "gfx/effectlibrary/ZKFormatConversion.h"

#include "core/text/ZKHash.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKShaders.h"
#include "gfx/effectlibrary/ZKPassShaders.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderer.h"

#include <string>

namespace zk {

// The unique id is hashed from the class type, so changing that string changes the id as well.
ZK_PASS_STRINGS(FormatConversion, "FormatConversion", "Format Conversion", hashed(classType()))
ZK_PASS_STRINGS(RGBtoYUV, "RGBtoYUV", "RGBtoYUV", hashed(classType()))

FormatConversion::FormatConversion() : Effect(1)
{
    setName(classType(), true);
    description = "Performs YUV conversion, swizzles RGBA and does backflips.";
}

// Repeats the initialisers in the header; a setting added there but not here would survive a
// reset.
void FormatConversion::toDefaults()
{
    premultiply = false;
    yuvToRGBA = 0;
    yuvColorSpace = YUVColorSpace::BT709;
    yuvColorRange = YUVColorRange::FullRGB;
    sequentialYUVToRGBA = false;
    planesColorSpace = YUVColorSpace::BT601;
    planesVideoRange = false;
    planesWidth = 0;
    forceOpaque = false;
    swizzleMode = SWIZZLE_NONE;
    verticalFlip = false;
    horizontalFlip = false;
}

bool FormatConversion::needsToBeRendered()
{
    // Lists the settings that change pixels on their own. A new one has to be added here too, or
    // callers will skip the pass and its effect is lost.
    return swizzleMode != SWIZZLE_NONE || verticalFlip || horizontalFlip || sequentialYUVToRGBA || yuvToRGBA != 0 ||
           premultiply || forceOpaque;
}

void FormatConversion::release()
{
    for (ShaderProgram& program : programs)
        program.release();
    Effect::release();
}

int FormatConversion::currentVariant(bool rectangle) const
{
    // The shader's order: a YUV mode first, then the planar layout, else the texel as it is.
    int mode = 0;
    // Values above 3 do not select a YUV mode, which keeps the index inside the program array.
    if (yuvToRGBA >= 1 && yuvToRGBA <= 3)
        mode = yuvToRGBA;
    else if (sequentialYUVToRGBA)
        mode = 4;
    // Even indices are 2D, odd ones rectangle: mode 3 with a rectangle input gives 7, and the
    // highest, mode 4 with a rectangle, gives 9, the last of the ten slots.
    return mode * 2 + (rectangle ? 1 : 0);
}

ShaderProgram* FormatConversion::programFor(int variant)
{
    ShaderProgram& program = programs[size_t(variant)];
    if (!program.isValid())
    {
        // The defines must be set before the load, since they are fixed at compile time. Variant 7
        // splits back into FC_MODE 3 and FC_RECT 1.
        program.getCompiler().setDefine("FC_MODE", std::to_string(variant / 2));
        program.getCompiler().setDefine("FC_RECT", std::to_string(variant % 2));
        if (!program.loadString(vsTransform, fsFormatConversion))
            return nullptr;
    }
    return &program;
}

// Other variants wait for render, so a rectangle input or a changed mode compiles its program
// during the first draw that needs it.
bool FormatConversion::init(Renderer& renderer)
{
    // The 2D program of the current settings, so that a shader that cannot be built shows here.
    return programFor(currentVariant(false)) && Effect::init(renderer);
}

bool FormatConversion::render(Renderer& renderer)
{
    const TextureRef input = getInput(0);
    if (!input || !begin(renderer))
        return false;
    const bool rectangle = input->getTarget() == GL_TEXTURE_RECTANGLE;
    ShaderProgram* chosen = programFor(currentVariant(rectangle));
    // begin has already succeeded here, so this failure must still call end before returning.
    if (!chosen || !renderer.beginShader(*chosen))
    {
        end(renderer);
        return false;
    }
    ShaderProgram& program = *chosen;

    // A flipped coordinate runs from the far edge back to 0.
    TVec4<float> scroll = input->buildScrollVector(0.0f, 0.0f);
    if (verticalFlip)
    {
        // The offset is copied before the scale is negated. A scale of 0.5 with offset 0 becomes
        // -0.5 with offset 0.5, running from 0.5 down to 0; in the other order the offset would be
        // -0.5 and the coordinates would leave the picture.
        scroll.w = scroll.y;
        scroll.y = -scroll.y;
    }
    if (horizontalFlip)
    {
        scroll.z = scroll.x;
        scroll.x = -scroll.x;
    }
    program.setVec4("TexScroll1", scroll.x, scroll.y, scroll.z, scroll.w);
    program.setInt("premultiply", premultiply ? 1 : 0);
    program.setInt("YUVToRGBA", yuvToRGBA);
    program.setInt("YUVColorSpace", int(yuvColorSpace));
    program.setInt("YUVColorRangeFullRGB", yuvColorRange == YUVColorRange::FullRGB ? 1 : 0);
    program.setInt("sequentialYUVToRGBA", sequentialYUVToRGBA ? 1 : 0);
    program.setInt("planesColorSpace", int(planesColorSpace));
    program.setInt("planesVideoRange", planesVideoRange ? 1 : 0);
    program.setInt("forceOpaque", forceOpaque ? 1 : 0);
    program.setInt("swizzleMode", swizzleMode);
    program.setFloat("width", float(getWidth()));
    program.setFloat("height", float(getHeight()));
    program.setFloat("planesWidth", float(planesWidth));
    const TVec2<float> maxUV = input->getMaxUV();
    program.setVec2("maxCoords", maxUV.x, maxUV.y);

    RenderContext& context = renderer.getRenderContext();
    if (rectangle)
    {
        // The state cache tracks 2D bindings only: bind the rectangle straight to the active
        // unit and take it off again after the draw.
        const uint32_t unit = context.getActiveSampler();
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_RECTANGLE, input->getGLName());
        program.setSampler("inputTextureRect", int(unit));
        // GL refuses a draw in which samplers of different types share a unit, so the idle sampler
        // is pointed at a neighbouring one.
        program.setSampler("inputTexture", int(unit) + 1);
    }
    else
    {
        context.bind2DTexture(0, *input, SamplerState::getZKDefault());
        program.setSampler("inputTexture", 0);
        program.setSampler("inputTextureRect", 1);
    }
    program.setInt("useRectTexture", rectangle ? 1 : 0);

    renderer.drawQuadVBO();
    context.unbindShader();
    if (rectangle)
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    end(renderer);
    return true;
}

RGBtoYUV::RGBtoYUV() : Effect(1)
{
    setName(classType(), true);
    description = "RGB to YUV effect";
    // The output's alpha channel carries a luma or chroma sample, not coverage, so blending would
    // corrupt the packed values.
    renderState.setBlendPreset(BP_NONE);
}

void RGBtoYUV::toDefaults()
{
    yuvMode = 2;
    colorRange = YUVColorRange::FullRGB;
    colorSpace = YUVColorSpace::BT709;
}

void RGBtoYUV::release()
{
    program.release();
    Effect::release();
}

bool RGBtoYUV::init(Renderer& renderer)
{
    return program.loadString(vsTransform, psRGBAToYUV) && Effect::init(renderer);
}

bool RGBtoYUV::render(Renderer& renderer)
{
    const TextureRef input = getInput(0);
    if (!input || !begin(renderer))
        return false;
    if (renderer.beginShader(program))
    {
        const TVec4<float> scroll = input->buildScrollVector(0.0f, 0.0f);
        program.setVec4("TexScroll1", scroll.x, scroll.y, scroll.z, scroll.w);
        program.setSampler("rgbaTexture", 0);
        program.setInt("yuvMode", yuvMode);
        program.setInt("colorRange", int(colorRange));
        program.setInt("colorSpace", int(colorSpace));
        // One source pixel in texture coordinates (the hardware width, which may exceed the
        // picture's, is what the coordinates span).
        program.setFloat("xstep", input->getHardwareWidth() ? 1.0f / float(input->getHardwareWidth()) : 0.0f);
        RenderContext& context = renderer.getRenderContext();
        // Unfiltered, so that a fetch returns one source pixel; filtering could mix neighbours
        // into the separate Y0 and Y1 samples.
        context.bind2DTexture(0, *input, SamplerState::getZKNoFilter());
        renderer.drawQuadVBO();
        context.unbindAll();
    }
    end(renderer);
    return true;
}

} // namespace zk
