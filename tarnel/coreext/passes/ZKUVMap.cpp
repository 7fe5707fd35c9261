/*
 * Redraws a group's first video frame by looking up, for each output pixel, the source position
 * stored in the red and green of a UV texture. affect is the entry: getUVTexture takes the UV
 * texture from the group or from the Image parameter, drawRemapped runs the shader, and the output
 * replaces the group's video. Without a UV texture, "No UV Action" decides the result. uvLock
 * guards the uploaded texture, while a change of the image only raises a flag that getUVTexture
 * consumes when it uploads. init must have loaded the program first.
 */
#include "tarnel/coreext/passes/ZKUVMap.h"

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "affector/visitors/ZKVisitorAffectable.h"
#include "core/ZKLogger.h"
#include "core/text/ZKHash.h"
#include "tarnel/coreext/passes/ZKAffectableUVTexture.h"
#include "gfx/ZKShaders.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "math/ZKMatrix4x4.h"
#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParamView.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <vector>

namespace zk {

ZK_PASS_STRINGS(UVMap, "UVMap", "UV Map", hashed(classType()))

namespace {

// Red and green give the lookup position; flips come first, then the offset, wrapped by mod into 0
// to 1. The source colour is divided by its alpha for the edge work and multiplied back at the
// end. The edge filter is a squared Sobel gradient of the UV texture's alpha: an opaque pixel
// beside a hard vertical step has gx = 4 and gy = 0, so at strength 0.25 edge is 16 * 2 * 0.25 =
// 8, clamped to 1. The pixel then turns fully transparent or, with a filter colour set, takes that
// colour.
const char* const fsUVMap = R"GLSL(#version 410
uniform sampler2D textureUV;
uniform sampler2D textureSrc;
uniform int uFlip;
uniform int vFlip;
uniform int blackIsTransparent;
uniform float uvTexWidth;
uniform float uvTexHeight;
uniform float edgeFilter;
uniform vec4 edgeColor;
uniform vec2 uvOffset;
uniform vec2 uvMaxCoords;
uniform vec2 srcMaxCoords;
in vec2 uv1;
out vec4 fragColor0;
// Reads stay half a texel inside the used part of a texture: beyond it lies the texture's padding,
// which linear filtering would blend into the border (and the edge filter take for an edge).
vec2 inside(vec2 at, vec2 texels, vec2 maxCoords)
{
    return clamp(at, vec2(0.5) / texels, vec2(1.0) - vec2(0.5) / texels) * maxCoords;
}
float alphaAt(vec2 position, float dx, float dy)
{
    vec2 size = vec2(uvTexWidth, uvTexHeight);
    return texture(textureUV, inside((position + vec2(dx, dy)) / size, size, uvMaxCoords)).a;
}
void main()
{
    vec4 uv = texture(textureUV, inside(uv1, vec2(uvTexWidth, uvTexHeight), uvMaxCoords));
    if (blackIsTransparent > 0 && distance(uv, vec4(0.0, 0.0, 0.0, 1.0)) < 0.05)
        uv.a = 0.0;
    if (uv.a <= 0.0)
    {
        fragColor0 = vec4(0.0);
        return;
    }
    vec2 coordinate = vec2(uFlip == 1 ? 1.0 - uv.r : uv.r, vFlip == 1 ? uv.g : 1.0 - uv.g);
    coordinate = mod(coordinate + uvOffset, 1.0);
    vec4 src = texture(textureSrc, inside(coordinate, vec2(textureSize(textureSrc, 0)) * srcMaxCoords, srcMaxCoords));
    // Premultiplied: transparent texels have no colour to recover.
    if (src.a > 0.0)
        src.rgb /= src.a;
    if (edgeFilter > 0.0)
    {
        vec2 position = uv1 * vec2(uvTexWidth, uvTexHeight);
        float gx = -alphaAt(position, -1.0, -1.0) - 2.0 * alphaAt(position, -1.0, 0.0) - alphaAt(position, -1.0, 1.0)
                   + alphaAt(position, 1.0, -1.0) + 2.0 * alphaAt(position, 1.0, 0.0) + alphaAt(position, 1.0, 1.0);
        float gy = -alphaAt(position, -1.0, -1.0) - 2.0 * alphaAt(position, 0.0, -1.0) - alphaAt(position, 1.0, -1.0)
                   + alphaAt(position, -1.0, 1.0) + 2.0 * alphaAt(position, 0.0, 1.0) + alphaAt(position, 1.0, 1.0);
        float edge = (gx * gx + gy * gy) * 2.0 * edgeFilter;
        float c = clamp(edge, 0.0, 1.0);
        if (edgeColor != vec4(0.0))
        {
            src.rgb += edgeColor.rgb * edge;
            src.a *= uv.a * (1.0 - c);
            src = mix(src, edgeColor, c);
        }
        else
            src.a *= uv.a * (1.0 - c);
    }
    else
        src.a *= uv.a;
    fragColor0 = vec4(src.rgb * src.a, src.a);
}
)GLSL";

// Rows tightly packed, as the texture wants them.
void uploadImage(Texture& texture, const Pixels& pixels)
{
    const size_t row = size_t(pixels.getWidth()) * pixels.getBPP();
    // Only padded rows are repacked: 100 pixels of 4 bytes make 400-byte rows, so a stride of 400
    // uploads directly and a stride of 512 is copied row by row first.
    if (pixels.getStride() == row)
    {
        texture.update(pixels.getData(), pixels.getWidth(), pixels.getHeight());
        return;
    }
    std::vector<uint8_t> packed(row * pixels.getHeight());
    for (size_t y = 0; y < pixels.getHeight(); ++y)
        std::copy_n(pixels.getData() + y * pixels.getStride(), row, packed.data() + y * row);
    texture.update(packed.data(), pixels.getWidth(), pixels.getHeight());
}

} // namespace

UVMap::UVMap() : Effect(1)
{
    setName(classType(), true);
    description = "UV Map";
    const ParamView choiceView(static_cast<style::ControlType>(2));

    image = std::make_shared<ParamPixels>("Image");
    image->setInputShortcutType(0);
    image->setOutputShortcutType(0);
    params->addParam(image, false);
    image->addListener(*this, false);

    noUVAction = params->addParamChoice("No UV Action", Transparent, { "Transparent", "Black", "Ignore" }, true);
    params->setViewForParam(noUVAction, choiceView.with<style::visibility>(style::Visibility(1)), false);
    flipU = params->addParamBool("Flip U", false, true);
    flipV = params->addParamBool("Flip V", false, true);
    offsetX = params->addParamRange("Offset X", 0.0, true);
    offsetY = params->addParamRange("Offset Y", 0.0, true);
    filterStrength = params->addParamRange("Filter Strength", 0.25, true);
    filterStrength->setAltName("Strength");
    params->setViewForParam(filterStrength,
                            ParamView()
                                .with<style::group>(std::string("Filter"))
                                .with<style::show_in_group_header>(style::ShowInGroupHeader(1)),
                            false);
    filterColor = params->addParamColor("Filter Color", Color(0.0f, 0.0f, 0.0f, 0.0f), true);
    filterColor->setAltName("Color");
    // The colour keeps the view that hides its name.
    if (ParamView* colourView = params->getViewForParam(*filterColor))
        params->setViewForParam(filterColor, colourView->with<style::group>(std::string("Filter")), false);
    blackIsTransparent = params->addParamBool("Black Is Transparent", false, true);
}

UVMap::~UVMap()
{
    // The parameter is shared and may outlive this object, so the registration made in the
    // constructor has to end here.
    image->removeListener(*this);
}

void UVMap::release()
{
    {
        std::lock_guard<std::mutex> lock(uvLock);
        ownUVTexture.reset();
    }
    program.release();
    Effect::release();
}

bool UVMap::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsUVMap))
        return false;
    return Effect::init(renderer);
}

void UVMap::valueChanged(ParamBase& param, ChangeInfo)
{
    if (&param == image.get())
        imageChanged();
}

void UVMap::imageChanged()
{
    // No lock: the image may change while affect holds the UV lock (and empties it from there).
    dirty.store(true, std::memory_order_release);
}

TextureRef UVMap::getOwnUVTexture()
{
    std::lock_guard<std::mutex> lock(uvLock);
    return ownUVTexture;
}

// Runs with uvLock held by getUVTexture. The mutex is not recursive, so nothing reached from the
// setValue notification may lock it.
void UVMap::dropOwnUVTexture()
{
    ownUVTexture.reset();
    image->setValue(std::shared_ptr<Pixels>(), ValueChangeInfo());
}

// A UV texture in the group wins over the Image parameter and empties it: once the group stops
// bringing one, the result is empty until an image is set again. With several in the group, the
// first counts.
TextureRef UVMap::getUVTexture(Renderer& renderer, AffectableGroup& group)
{
    std::lock_guard<std::mutex> lock(uvLock);
    AffectableGatherer<AffectableUVTexture> uvs;
    group.acceptAll(uvs);
    if (uvs.size() > 0)
    {
        if (ownUVTexture || image->getValue())
            dropOwnUVTexture();
        return uvs.getGathered().front()->getTexture();
    }
    const std::shared_ptr<Pixels> pixels = image->getValue();
    if (!pixels)
        return {};
    // The exchange stands left of the || so that the flag is cleared even when the texture is
    // missing; otherwise the same image would be uploaded again on the next call.
    if (dirty.exchange(false, std::memory_order_acq_rel) || !ownUVTexture)
    {
        ownUVTexture = renderer.acquireTexture(pixels->getWidth(), pixels->getHeight(), pixels->getTextureFormat());
        if (ownUVTexture && ownUVTexture->isValid())
            uploadImage(*ownUVTexture, *pixels);
    }
    return ownUVTexture;
}

bool UVMap::drawRemapped(Renderer& renderer, const Texture& uv, const Texture& source)
{
    RenderContext& cache = renderer.getRenderContext();
    const SamplerState sampler = SamplerState::getZKDefault();
    cache.bind2DTexture(0, uv, sampler);
    cache.bind2DTexture(1, source, sampler);
    // Stretches the unit quad to the pass's size. The default matrix is put back at the end, so
    // the scale does not leak into later draws.
    Matrix4x4 world;
    world.m[0] = float(width);
    world.m[5] = float(height);
    renderer.setWorldMatrix(world);
    if (renderer.beginShader(program))
    {
        const Color edge = filterColor->getValue();
        program.setSampler("textureUV", 0);
        program.setSampler("textureSrc", 1);
        program.setVec4("TexScroll1", 1.0f, 1.0f, 0.0f, 0.0f);
        program.setVec4("TexScroll2", 1.0f, 1.0f, 0.0f, 0.0f);
        program.setInt("uFlip", flipU->getValue() ? 1 : 0);
        // The parameter reaches the shader inverted: Flip V off sends 1 and green is used as it
        // stands, on sends 0 and 1 - green is used. A green of 0.2 thus reads at 0.2 or at 0.8.
        program.setInt("vFlip", flipV->getValue() ? 0 : 1);
        program.setInt("blackIsTransparent", blackIsTransparent->getValue() ? 1 : 0);
        program.setFloat("uvTexWidth", float(uv.getWidth()));
        program.setFloat("uvTexHeight", float(uv.getHeight()));
        program.setFloat("edgeFilter", float(filterStrength->getValue()));
        program.setVec4("edgeColor", edge.r, edge.g, edge.b, edge.a);
        // Negated, so a positive offset moves the lookup back: with Offset X at 0.25, a red of 0.1
        // gives -0.15, which mod wraps to 0.85.
        program.setVec2("uvOffset", -float(offsetX->getValue()), -float(offsetY->getValue()));
        program.setVec2("uvMaxCoords", float(uv.getMaxU()), float(uv.getMaxV()));
        program.setVec2("srcMaxCoords", float(source.getMaxU()), float(source.getMaxV()));
        renderer.drawQuadVBO();
        cache.unbindShader();
    }
    cache.unbind2DTextures();
    renderer.setWorldMatrix(Matrix4x4());
    return true;
}

bool UVMap::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 285, "Cannot affect without a GFX context.");
        return false;
    }
    if (isBypassed())
        return true;
    // Asked for before begin, since both paths below hand over the output after end.
    retainOutput(true);

    Renderer& renderer = *gfx.getRenderer();
    const TextureRef uv = getUVTexture(renderer, group);
    if (!uv)
    {
        const int action = noUVAction->getValue();
        // Ignore leaves the incoming video in place. The other actions run a pass that draws
        // nothing, so the new frame is the clear colour alone: opaque black for Black, zero alpha
        // for Transparent.
        if (action == Ignore)
            return true;
        setClearColor(action == Black ? Color(0.0f, 0.0f, 0.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 0.0f));
        if (!begin(renderer))
            return false;
        end(renderer);
        group.replaceAffectables<AffectableVideoTexture>(stealOutput());
        return true;
    }

    const TextureRef source = GetFirstVideoTexture(group).getTexture();
    if (!source)
        return false;
    // Set on each call, because an earlier one without a UV texture may have left opaque black
    // here.
    setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    if (!begin(renderer))
        return false;
    drawRemapped(renderer, *uv, *source);
    end(renderer);
    group.replaceAffectables<AffectableVideoTexture>(output);
    return true;
}

// Runs one affector on a temporary group holding the source and the UV texture. If the affector
// leaves the group alone, as a bypassed UVMap does, the source itself comes back. A UVMap that is
// not bypassed also empties its own Image here, since the group brings a UV texture.
TextureRef applyAffectorWithUVTexture(Affector& affector, Renderer& renderer, const TextureRef& source,
                                      const TextureRef& uv)
{
    AffectorContext context;
    context.addExtension(std::make_unique<ContextExtensionGFX>(renderer));
    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(source);
    group.addNewAffectable<AffectableUVTexture>(uv);
    affector.affect(context, group);
    return GetFirstVideoTexture(group).getTexture();
}

} // namespace zk
