/*
 * Draws input 0 through one fragment shader over the whole target for the four effects, and two
 * inputs through the alpha shader for the mixer. Each class builds its program in init, uses it in
 * render and frees it in release before the base class's own release. The effects share drawInput
 * for the begin, bind, draw, end sequence; the mixer spells the same sequence out because it has
 * two textures and two more uniforms.
 */
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"

#include "core/text/ZKHash.h"
#include "gfx/ZKShaders.h"
#include "gfx/effectlibrary/ZKPassShaders.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderer.h"

namespace zk {

namespace {

// Called between beginShader and the draw, once for each bound texture, so that every input brings
// its own scroll vector; the offsets passed in are zero.
void setScroll(ShaderProgram& program, const char* name, const Texture& texture)
{
    const TVec4<float> scroll = texture.buildScrollVector(0.0f, 0.0f);
    program.setVec4(name, scroll.x, scroll.y, scroll.z, scroll.w);
}

// Input 0 drawn through the program over the whole target. False, with nothing drawn, without
// an input or when begin fails; a program that cannot be bound leaves the cleared target.
bool drawInput(RenderPass& pass, Renderer& renderer, ShaderProgram& program, const char* sampler)
{
    const TextureRef input = pass.getInput(0);
    // The input is tested first, so that begin is not called, and needs no matching end, when
    // there is nothing to draw.
    if (!input || !pass.begin(renderer))
        return false;
    if (renderer.beginShader(program))
    {
        RenderContext& context = renderer.getRenderContext();
        context.bind2DTexture(0, *input, SamplerState::getZKDefault());
        // The 0 is the texture unit bound just above; the two numbers have to stay equal.
        program.setSampler(sampler, 0);
        setScroll(program, "TexScroll1", *input);
        renderer.drawQuadVBO();
        context.unbindAll();
    }
    // Outside the shader branch, since a begun pass has to be ended even when the program did not
    // bind; that case still returns true.
    pass.end(renderer);
    return true;
}

} // namespace

// Four ids are hashed from the class type, so renaming a type changes its id as well. Alpha's id
// is a fixed literal and does not depend on its type string.
ZK_PASS_STRINGS(ToLuminosity, "ToLuminosity", "To Luminosity", hashed(classType()))
ZK_PASS_STRINGS(RedToIntensity, "RedToIntensity", "RedToIntensity", hashed(classType()))
ZK_PASS_STRINGS(AlphaLimiter, "AlphaLimiter", "AlphaLimiter", hashed(classType()))
ZK_PASS_STRINGS(Premultiply, "Premultiply", "Premultiply", hashed(classType()))
ZK_PASS_STRINGS(Alpha, "Alpha", "Alpha", "A006")

ToLuminosity::ToLuminosity() : Effect(1)
{
    setName(classType(), true);
    description = "Converts colors to greyscale.";
}

void ToLuminosity::release()
{
    program.release();
    Effect::release();
}

bool ToLuminosity::init(Renderer& renderer)
{
    // The base init is skipped when the program fails to build, and the whole init then reports
    // false.
    return program.loadString(vsTransform, fsToLuminosity) && Effect::init(renderer);
}

bool ToLuminosity::render(Renderer& renderer)
{
    return drawInput(*this, renderer, program, "Texture");
}

RedToIntensity::RedToIntensity() : Effect(1)
{
    setName(classType(), true);
    description = "Converts Red texture to RGBA intensity texture.";
}

void RedToIntensity::release()
{
    program.release();
    Effect::release();
}

TextureFormat RedToIntensity::getTextureFormat() const
{
    const TextureRef& input = getInput(0);
    if (!input)
        return Effect::getTextureFormat();
    // A 2-byte pixel may hold 16 bits of red, which RGBA8 would cut to 8; an input of 1 or 4 bytes
    // per pixel gets RGBA8.
    return input->getFormat().getBytesPerPixel() == 2 ? Texture::RGBA16I : Texture::RGBA8;
}

bool RedToIntensity::init(Renderer& renderer)
{
    return program.loadString(vsTransform, fsRedToIntensity) && Effect::init(renderer);
}

bool RedToIntensity::render(Renderer& renderer)
{
    return drawInput(*this, renderer, program, "Texture");
}

AlphaLimiter::AlphaLimiter() : Effect(1)
{
    setName(classType(), true);
    description = "Makes sure Alpha component value does not exceed the RGB component values.";
    // With blending off the shader's output lands as computed; blending would mix the raised alpha
    // with what the target already holds.
    renderState.setBlendPreset(BP_NONE);
}

void AlphaLimiter::release()
{
    program.release();
    Effect::release();
}

bool AlphaLimiter::init(Renderer& renderer)
{
    return program.loadString(vsTransform, fsAlphaLimiter) && Effect::init(renderer);
}

bool AlphaLimiter::render(Renderer& renderer)
{
    return drawInput(*this, renderer, program, "Texture1");
}

Premultiply::Premultiply() : Effect(1)
{
    setName(classType(), true);
    description = "Premultiply RGB with Alpha channel.";
    renderState.setBlendPreset(BP_NONE);
}

void Premultiply::release()
{
    program.release();
    Effect::release();
}

bool Premultiply::init(Renderer& renderer)
{
    return program.loadString(vsTransform, fsPremultiply) && Effect::init(renderer);
}

bool Premultiply::render(Renderer& renderer)
{
    return drawInput(*this, renderer, program, "Texture1");
}

Alpha::Alpha() : Mixer(2)
{
    setName(classType(), true);
    description = "Alpha";
}

void Alpha::release()
{
    program.release();
    Mixer::release();
}

bool Alpha::init(Renderer& renderer)
{
    return program.loadString(vsTransform, fsAlphaMixer) && Mixer::init(renderer);
}

bool Alpha::render(Renderer& renderer)
{
    const TextureRef a = getInput(0);
    const TextureRef b = getInput(1);
    // Both inputs are required: with one missing the mixer draws nothing and returns false instead
    // of passing the other through.
    if (!a || !b || !begin(renderer))
        return false;
    if (renderer.beginShader(program))
    {
        RenderContext& context = renderer.getRenderContext();
        context.bind2DTexture(0, *a, SamplerState::getZKDefault());
        context.bind2DTexture(1, *b, SamplerState::getZKDefault());
        program.setSampler("Texture1", 0);
        program.setSampler("Texture2", 1);
        setScroll(program, "TexScroll1", *a);
        setScroll(program, "TexScroll2", *b);
        program.setFloat("opacity", float(opacity->getValue()));
        // Picks the branch in mixAlpha. With an opaque A, an empty B and opacity 0.5, transition
        // mode fades A to half, while the plain "over" leaves A whole.
        program.setInt("transition", isInTransitionMode() ? 1 : 0);
        renderer.drawQuadVBO();
        context.unbindShader();
        context.unbind2DTextures();
    }
    end(renderer);
    return true;
}

} // namespace zk
