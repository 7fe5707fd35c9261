/*
 * Turns a registered kind of pass into live passes. createRenderPass picks a maker by origin and
 * category; the maker calls the stored creation function or loads the plug-in file, and the result
 * is stamped with its extension and linked to a preset. An effect may go through
 * createDryWetEffect, which puts the bare effect inside a wrapper. CreateFromPlugin works the
 * other way round: it reads a loaded plug-in to build the extension, then makes a trial pass by
 * the same path to get the default preset. A failure travels up as a null pass.
 */
#include "ZKRenderPassExtension.h"

#include "ZKDryWetEffect.h"
#include "ZKEffect.h"
#include "ZKFFGLEffect.h"
#include "ZKFFGLMixer.h"
#include "ZKMixer.h"
#include "ZKRenderPass.h"
#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "gfx/effectlibrary/ZKFFGLGenerator.h"
#include "params/xml/ZKXmlStates.h"
#include "renderpass/ffgl/ZKFFGLApi.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <cstring>

namespace zk {

RenderPassExtension::RenderPassExtension(RenderPassManager& owner, bool internal, Origin passOrigin,
                                         RenderPassCategory passCategory, int32_t inputs, int32_t outputs,
                                         bool canDryWet, const std::string& passClassName,
                                         const std::string& passUniqueId, const std::string& passShortName,
                                         const std::string& passDisplayName, const std::string& passDescription)
    : Extension(internal), manager(owner), origin(passOrigin), category(passCategory), numInputs(inputs),
      numOutputs(outputs), dryWetCapable(canDryWet), className(passClassName), displayName(passDisplayName),
      shortName(passShortName), description(passDescription), uniqueId(passUniqueId)
{
}

RenderPassExtension::~RenderPassExtension() = default;

void RenderPassExtension::setDefaultStateFromInstance(ExtensionInstance& instance)
{
    Extension::setDefaultStateFromInstance(instance);
    // Other categories keep the initial caps of 7, as only a Mixer can report its own.
    if (category != RENDER_PASS_CATEGORY_MIXER)
        return;
    if (const Mixer* mixer = dynamic_cast<const Mixer*>(&instance))
        mixerCaps = mixer->getCaps();
    else
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "setDefaultStateFromInstance", 83,
                 "Cannot adopt mixer caps to extension. Extension is flagged as mixer category, but instance is "
                 "not a mixer.");
}

RenderPassPtr RenderPassExtension::createRenderPass(std::weak_ptr<XmlState> preset, bool dryWet)
{
    RenderPassPtr pass;
    if (origin == Origin::Plugin)
    {
        switch (category)
        {
        case RENDER_PASS_CATEGORY_GENERATOR: pass = createGenerator(); break;
        case RENDER_PASS_CATEGORY_MIXER: pass = createMixer(); break;
        // A plug-in effect always gets its dry/wet mix, whatever the caller asked.
        case RENDER_PASS_CATEGORY_EFFECT: pass = createDryWetEffect(); break;
        // RENDER_PASS_CATEGORY_OTHER has no maker: pass stays null and the caller gets null.
        default: break;
        }
    }
    else if (origin == Origin::Class)
        pass = dryWet && dryWetCapable ? createDryWetEffect() : instantiate();
    if (!pass)
        return pass;
    // Stamps the object handed out. For a wrapped built-in, instantiate marked only the inner
    // effect, and loadPluginPass marks nothing.
    pass->setExtension(this);
    // The locked pointer keeps the state alive while it is linked. An empty weak pointer, as
    // CreateFromPlugin passes, locks to null and leaves the pass unlinked.
    if (const std::shared_ptr<XmlState> state = preset.lock(); state && state->getNode())
        pass->linkPreset(state, true);
    return pass;
}

RenderPassPtr RenderPassExtension::instantiate()
{
    if (!creationFunction)
        return nullptr;
    RenderPassPtr pass = creationFunction();
    if (pass)
        pass->setExtension(this);
    return pass;
}

namespace {

// Loads the file again on each call and moves the plug-in instance into the new pass, so two
// passes of one extension hold two instances.
template <typename Pass>
RenderPassPtr loadPluginPass(RenderPassManager& manager, const std::string& fileName)
{
    std::unique_ptr<FFGLPluginInstance> plugin = FFGLPluginInstance::load(File(fileName));
    if (!plugin)
        return nullptr;
    return RenderPassPtr(new Pass(&manager, std::move(plugin)));
}

} // namespace

RenderPassPtr RenderPassExtension::createEffect()
{
    if (origin == Origin::Class)
        return instantiate();
    if (origin == Origin::Plugin)
        return loadPluginPass<FFGLEffect>(manager, fileName);
    return nullptr;
}

RenderPassPtr RenderPassExtension::createMixer()
{
    if (origin == Origin::Class)
        return instantiate();
    if (origin == Origin::Plugin)
        return loadPluginPass<FFGLMixer>(manager, fileName);
    return nullptr;
}

RenderPassPtr RenderPassExtension::createGenerator()
{
    if (origin == Origin::Class)
        return instantiate();
    if (origin == Origin::Plugin)
        return loadPluginPass<FFGLGenerator>(manager, fileName);
    return nullptr;
}

RenderPassPtr RenderPassExtension::createDryWetEffect()
{
    RenderPassPtr made = createEffect();
    Effect* effect = dynamic_cast<Effect*>(made.get());
    // A pass that is no Effect is still owned by made here and is destroyed on return.
    if (!effect)
        return nullptr;
    // The wrapper takes the effect over through the raw pointer; without the release, made would
    // delete it a second time.
    made.release();
    return RenderPassPtr(new DryWetEffect(DryWetEffect::EffectPtr(effect)));
}

std::shared_ptr<RenderPassExtension> RenderPassExtension::CreateFromPlugin(RenderPassManager& manager,
                                                                           FFGLPluginInstance& plugin)
{
    RenderPassCategory category = RENDER_PASS_CATEGORY_OTHER;
    switch (plugin.getPluginType())
    {
    case FF_EFFECT: category = RENDER_PASS_CATEGORY_EFFECT; break;
    case FF_SOURCE: category = RENDER_PASS_CATEGORY_GENERATOR; break;
    case FF_MIXER: category = RENDER_PASS_CATEGORY_MIXER; break;
    default: break;
    }
    auto extension = std::make_shared<RenderPassExtension>(
        manager, false, Origin::Plugin, category, plugin.getMinInputCount(), 1,
        category == RENDER_PASS_CATEGORY_EFFECT, plugin.getDisplayName(), plugin.getUniqueId(), plugin.getShortName(),
        plugin.getDisplayName(), plugin.getDescription());
    // Must come before the trial pass below, because the makers load from fileName.
    extension->setFileName(plugin.getPluginFilePath());
    uint32_t width = 0;
    uint32_t height = 0;
    if (plugin.hasThumbnail() && plugin.getThumbnailSize(width, height))
    {
        const std::vector<uint8_t> bytes = plugin.getRGBAThumbnail();
        // Four bytes make one pixel: 16384 bytes fill 4096 elements. An empty buffer, or one that
        // is no multiple of 4, leaves the extension without a thumbnail.
        if (!bytes.empty() && bytes.size() % 4 == 0)
        {
            std::vector<uint32_t> pixels(bytes.size() / 4);
            std::memcpy(pixels.data(), bytes.data(), bytes.size());
            extension->setRawRGBAThumbnail(std::move(pixels), width, height);
        }
    }
    // The trial pass loads its own copy of the plug-in and dies at the end of this statement. When
    // it cannot be made, the extension is still returned, without a default state.
    if (RenderPassPtr instance = extension->createRenderPass({}, false))
        extension->setDefaultStateFromInstance(*instance);
    return extension;
}

} // namespace zk
