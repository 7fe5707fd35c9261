/*
 * Draws the group's video texture through one of two mask shaders and puts the result back into
 * the group in its place. affect runs the pass and asks findMaskTexture for the mask, which comes
 * from the group or from the user's image. Changes to the image only raise an atomic flag; the
 * upload waits for the next affect, where a renderer is at hand. maskLock guards the cached
 * texture, while the flag can be raised without it.
 */
#include "effectlibrary/effects/ZKMask.h"

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "affector/visitors/ZKVisitorAffectable.h"
#include "codec/ZKPlaneDraw.h"
#include "core/ZKLogger.h"
#include "effectlibrary/shaders/ZKChannelShaders.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParamView.h"
#include "video/formats/pixels/ZKPixels.h"

#include <vector>

namespace zk {

namespace {

// The weights sum to 1, so a white mask gives a factor of 1; alpha takes no part.
constexpr float LUMINANCE[4] = { 0.3f, 0.59f, 0.11f, 0.0f };

// The shader gets the channel as four weights, so one program serves all choices. Green (3)
// selects UNIT[1], which is (0, 1, 0, 0); Luminance and any value outside Red to Alpha fall back
// to the luminance weights.
void setChannelMask(ShaderProgram& program, int channel)
{
    static const float UNIT[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
    const float* mask = channel >= Mask::Red && channel <= Mask::Alpha ? UNIT[channel - Mask::Red] : LUMINANCE;
    program.setVec4("channelMask", mask);
}

// Uploads the image with tightly packed rows, as the texture wants them.
void uploadImage(Texture& texture, const Pixels& image)
{
    // Row length in bytes without padding. An image 100 pixels wide at 3 bytes each has rows of
    // 300; with a stride of 304 the 4 spare bytes per row are dropped by the copy below.
    const size_t row = size_t(image.getWidth()) * image.getBPP();
    if (image.getStride() == row)
    {
        texture.update(image.getData(), image.getWidth(), image.getHeight());
        return;
    }
    std::vector<uint8_t> packed(row * image.getHeight());
    for (size_t y = 0; y < image.getHeight(); ++y)
        std::copy_n(image.getData() + y * image.getStride(), row, packed.data() + y * row);
    texture.update(packed.data(), image.getWidth(), image.getHeight());
}

} // namespace

Mask::Mask() : Effect(1)
{
    setName(classType(), true);
    description = "Masks your content with another texture.";
    image = std::make_shared<ParamPixels>("Image");
    image->setInputShortcutType(0);
    image->setOutputShortcutType(0);
    params->addParam(image, false);
    image->addListener(*this, false);

    channel = std::make_shared<ParamChoice<int>>("Channel", Luminance, Luminance);
    for (const auto& [name, value] : { std::pair<const char*, int>{ "Luminance", Luminance },
                                       { "Red", Red },
                                       { "Green", Green },
                                       { "Blue", Blue },
                                       { "Alpha", Alpha } })
        channel->addChoice(name, value);
    params->addParam(channel, true);
    params->setViewForParam(channel, ParamView(static_cast<style::ControlType>(2)), false);

    invert = params->addParamBool("Invert", false, true);
}

Mask::~Mask()
{
    // The image parameter is shared and can outlive this effect, so it must not keep a reference
    // to it.
    image->removeListener(*this);
}

void Mask::setMask(std::shared_ptr<Pixels> newImage)
{
    {
        std::lock_guard<std::mutex> lock(maskLock);
        cachedMask.reset();
        // A listener call made from inside setValue would run valueChanged and maskChanged with
        // maskLock held. The mutex is not recursive, so neither of them may take it.
        image->setValue(std::move(newImage), ValueChangeInfo());
    }
    maskChanged();
}

bool Mask::loadMask(const File& file)
{
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(maskLock);
        cachedMask.reset();
        loaded = image->loadFromFile(file, ValueChangeInfo());
    }
    maskChanged();
    return loaded;
}

void Mask::clearMask()
{
    std::lock_guard<std::mutex> lock(maskLock);
    clearMaskUnlocked();
}

// The caller must hold maskLock. With the image gone, findMaskTexture returns before it looks at
// the change flag, so the flag need not be raised here.
void Mask::clearMaskUnlocked()
{
    cachedMask.reset();
    image->setValue(std::shared_ptr<Pixels>(), ValueChangeInfo());
}

void Mask::release()
{
    {
        std::lock_guard<std::mutex> lock(maskLock);
        // The image parameter stays set, so the next findMaskTexture uploads it again because the
        // cache is empty, even if the flag is down.
        cachedMask.reset();
    }
    Effect::release();
}

bool Mask::init(Renderer& renderer)
{
    if (!clipMaskProgram.loadString(vsTransform, fsClipMask) || !layerMaskProgram.loadString(vsTransform, fsLayerMask))
        return false;
    return Effect::init(renderer);
}

void Mask::valueChanged(ParamBase& param, ChangeInfo)
{
    // Channel and invert need no handling here, since affect reads them afresh on each run.
    if (&param == image.get())
        maskChanged();
}

void Mask::maskChanged()
{
    if (const std::shared_ptr<Pixels> pixels = image->getValue())
    {
        const int64_t index = channel->getChoiceIndexByValue(Alpha);
        if (index >= 0)
        {
            auto* alpha = channel->getChoiceByIndex(size_t(index));
            // Alpha is offered only when a pixel has more than 3 bytes. Loading a 3-byte image
            // while Alpha is chosen moves the choice to Luminance; without an image the choices
            // stay as they were.
            alpha->enabled = pixels->getBPP() > 3;
            if (!alpha->enabled && channel->getValue() == Alpha)
                channel->setValue(Luminance, ValueChangeInfo());
        }
    }
    // Pairs with the acquiring exchange in findMaskTexture.
    maskHasChanged.store(true, std::memory_order_release);
}

TextureRef Mask::findMaskTexture(Renderer& renderer, AffectableGroup& group)
{
    std::lock_guard<std::mutex> lock(maskLock);
    AffectableGatherer<AffectableMaskTexture> masks;
    group.acceptAll(masks);
    // A mask travelling with the frame serves that frame only; the user's image stays for the next.
    if (masks.size() > 0)
        return masks.getGathered().front()->getTexture();

    const std::shared_ptr<Pixels> pixels = image->getValue();
    if (!pixels)
        return {};
    // The exchange stands first so that it runs even when the cache is empty. The other way round,
    // the flag would stay up and the same image would be uploaded again on the next frame.
    if (maskHasChanged.exchange(false, std::memory_order_acq_rel) || !cachedMask)
    {
        cachedMask = renderer.getTextureManager().acquireTexture(pixels->getWidth(), pixels->getHeight(),
                                                                 pixels->getTextureFormat());
        if (cachedMask && cachedMask->isValid())
            uploadImage(*cachedMask, *pixels);
    }
    return cachedMask;
}

bool Mask::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 193, "Cannot affect without a GFX context.");
        return false;
    }
    // A bypassed mask counts as success and leaves the group untouched, whereas missing content or
    // a missing mask returns false.
    if (isBypassed())
        return true;
    retainOutput(true);

    Renderer& renderer = *gfx.getRenderer();
    GetFirstVideoTexture first(group);
    const TextureRef content = first.getTexture();
    if (!content)
        return false;
    const TextureRef mask = findMaskTexture(renderer, group);
    if (!mask || !begin(renderer))
        return false;

    // The mode is read once, so the program, sampler names and uniforms below all belong to the
    // same mode.
    const bool layer = layerMaskMode;
    ShaderProgram& program = layer ? layerMaskProgram : clipMaskProgram;
    const int chosen = layer ? Luminance : channel->getValue();
    const int inverted = !layer && invert->getValue() ? 1 : 0;
    drawPlanes(renderer, program,
               { { layer ? "inputTexture" : "textureSrc", content.get() },
                 { layer ? "maskTexture" : "textureMask", mask.get() } },
               *content, *mask, SamplerState::getZKDefault(), float(width), float(height), [&](ShaderProgram& p) {
                   setChannelMask(p, chosen);
                   if (!layer)
                       p.setInt("invert", inverted);
               });
    end(renderer);
    group.replaceAffectables<AffectableVideoTexture>(output);
    return true;
}

} // namespace zk
