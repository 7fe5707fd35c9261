/*
 * Runs one GPU pass over a group of video textures and keeps its parameters, size and output.
 * produceFrame wraps textures in a group and calls affect, which fills the inputs and calls the
 * virtual render; an override brackets its drawing with begin and end, and end is where the output
 * gets its texture. begin and end share renderTarget, whose validity tells end whether a target
 * was pushed. The XML state carries the unique id and type from which createRenderPassFromXmlNode
 * builds the pass again.
 */
#include "ZKRenderPass.h"

#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "ZKRenderPassManager.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "params/parameters/ZKParamView.h"

namespace zk {

namespace {

ParamView bypassView(bool visible)
{
    // Visibility 0 shows the control, 1 hides it.
    return ParamView(static_cast<style::Visibility>(visible ? 0 : 1));
}

} // namespace

RenderPass::RenderPass(int inputCount)
    : ExtensionInstance("RenderPass"),
      bypass(std::make_shared<Param<bool>>("Bypassed", false)),
      params(std::make_shared<ParamContainer>("Params", false)),
      renderState(RenderState::getZKDefault()),
      numInputs(inputCount),
      bypassDelegate(this, &RenderPass::onBypassAnimation, TTM_IMMEDIATE)
{
    bypass->setAltName("Bypass");
    params->addParam(bypass, true);
    params->setViewForParam(bypass, bypassView(true), false);
    bypass->getAnimator().updateSignal.attachDelegate(&bypassDelegate);
}

RenderPass::~RenderPass()
{
    // Stops pending bypass notifications while the members are still alive, because
    // onBypassAnimation uses both the bypass parameter and the container.
    bypassDelegate.stopAllPendingTasks<false>();
}

std::string RenderPass::getClassType() const
{
    return "RenderPass";
}

std::string RenderPass::getClassUniqueId() const
{
    return "RenderPass";
}

void RenderPass::pathChanged()
{
    params->setPath(getPath(), false);
}

void RenderPass::setParamsArePublic(bool isPublic)
{
    params->setParamsArePublic(isPublic);
}

bool RenderPass::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 119, "Cannot affect without a GFX context.");
        return false;
    }
    if (bypass->getValue())
        return true;

    AffectableGatherer<AffectableVideoTexture> videos;
    group.acceptAll(videos);
    // Overrides an earlier retainOutput(false), so setupRenderTargets does not drop the previous
    // output before the new target is made.
    outputRetained = true;
    Renderer& renderer = *gfx.getRenderer();
    // Fills all four slots whatever numInputs says: with two videos in the group, slots 0 and 1
    // get their textures and slots 2 and 3 the blank one. Videos after the fourth are not used as
    // inputs.
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = i < videos.size() ? videos.getGathered()[i]->getTexture()
                                      : renderer.getTextureManager().getBlankTexture();

    bool result = true;
    if (needsToBeRendered())
    {
        // Neither begin nor end is called here, so the render override has to see to both;
        // otherwise the output put into the group is not this frame's.
        if (render(renderer))
            group.replaceAffectables<AffectableVideoTexture>(output);
        else
            result = false;
    }
    // Done after a failed render too, so the pass holds no reference to the group's textures
    // between frames.
    for (TextureRef& input : inputs)
        input.reset();
    return result;
}

void RenderPass::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    params->start(phase, at, end);
}

void RenderPass::stop(const TimeUnit& at)
{
    params->stop(at);
}

bool RenderPass::update(const TimeInfo& info)
{
    return params->update(info);
}

std::string RenderPass::getUniqueId() const
{
    return getClassUniqueId();
}

std::string RenderPass::getDisplayName() const
{
    return altName.empty() ? getClassDisplayStr() : altName;
}

std::string RenderPass::getShortDisplayName() const
{
    return getDisplayName();
}

std::string RenderPass::getDescription() const
{
    return description;
}

std::string RenderPass::getFilePath() const
{
    return __FILE__;
}

std::vector<std::string> RenderPass::getShaders() const
{
    return {};
}

void RenderPass::release()
{
    resetState();
    if (renderTarget.isValid())
    {
        output.reset();
        renderTarget.release();
    }
    GfxObject::release();
}

bool RenderPass::needsToBeRendered()
{
    return true;
}

// Looks the record up on each call through the virtual getUniqueId; the pointer stored by
// setExtension plays no part.
RenderPassExtension* RenderPass::getExtension()
{
    // Kinds are looked up in the root's render-pass manager; a root without one (such as the
    // exporter's) knows no record.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    RenderPassManager* manager = root ? root->getRenderPassManager() : nullptr;
    return manager ? manager->getExtensionByUniqueId(getUniqueId()) : nullptr;
}

bool RenderPass::requiresDepthBuffer()
{
    return false;
}

TextureFormat RenderPass::getTextureFormat() const
{
    return *DEFAULT_COLOR_FMT;
}

void RenderPass::setupRenderTargets(Renderer& renderer)
{
    if (outputToCurrentBuffer)
        return;
    // Width and height have to fit into 16 bits, as the casts would turn 65536 into 0.
    RenderTargetConfiguration configuration(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                            getTextureFormat());
    if (requiresDepthBuffer())
        configuration.RequireDepth(DSF_D24_S8);

    // Applies when a valid target is already there, which after end is not the case because end
    // releases it. At an unchanged size the target is kept; going from 1920x1080 to 1280x720 drops
    // it together with the output.
    if (outputRetained && renderTarget.isValid())
    {
        if (renderTarget.getWidth() == static_cast<uint16_t>(width) &&
            renderTarget.getHeight() == static_cast<uint16_t>(height))
            return;
        output.reset();
        renderTarget.release();
    }
    else if (!outputRetained)
    {
        // Let go before the new target is created, so this pass does not hold the last frame's
        // texture alongside it.
        output.reset();
        if (renderTarget.isValid())
            renderTarget.release();
    }
    renderTarget.createPingPong2D(renderer.getTextureManager(), configuration);
}

bool RenderPass::begin(Renderer& renderer)
{
    if (!SelfIniter::begin(renderer))
        return false;
    renderer.pushMatrix();
    renderer.pushRenderState(renderState);
    if (!outputToCurrentBuffer)
    {
        setupRenderTargets(renderer);
        if (!renderTarget.isValid())
        {
            // Serves as the undo step: it pops the matrix and render state pushed above, skips the
            // target because it is invalid, and leaves the output empty.
            end(renderer);
            return false;
        }
        if (!renderer.pushRenderTarget(renderTarget))
        {
            // Has to come before end, which takes a valid target as a pushed one and would pop a
            // target that never got onto the stack.
            renderTarget.release();
            end(renderer);
            return false;
        }
    }
    renderer.setupGuiMatrices(100.0f);
    Matrix4x4 world;
    // Scales unit geometry to the pass size: at 640x360 the corner (1, 1) lands on (640, 360).
    world.scaling(static_cast<float>(width), static_cast<float>(height), 1.0f);
    renderer.setWorldMatrix(world);
    // Comes after the target is pushed, so it clears that target. A pass drawing into the current
    // buffer clears that buffer instead, unless enableClear(false) was called.
    if (clearSwitch)
        gfx::clear(clearColor, true);
    return true;
}

void RenderPass::end(Renderer& renderer)
{
    renderer.popMatrix();
    renderer.popRenderState();
    if (renderTarget.isValid())
    {
        renderer.popRenderTarget();
        // Taken out before the release below, so the texture lives on in the output while the
        // target itself goes.
        output = renderTarget.stealTexture(0);
        renderTarget.release();
    }
    else
    {
        // Without a target of its own the pass has no texture to hand out, so getOutput gives an
        // empty reference after drawing into the current buffer.
        output.reset();
    }
    SelfIniter::end(renderer);
}

XmlNode* RenderPass::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "type", getClassType()));
    element->append_attribute(createAttribute(pool, "uniqueId", getUniqueId()));
    if (params->getNumParams() > 0)
        if (XmlNode* state = params->writeState(pool, force))
            element->append_node(state);
    // The view exists only once getView has been called, so a pass whose options were never
    // touched writes no element for them.
    if (view)
        if (XmlNode* state = view->writeState(pool, force))
            element->append_node(state);
    return element;
}

void RenderPass::readStateDerived(const XmlNode* node)
{
    if (const XmlNode* state = node->first_node("Params"))
        params->readState(state, false);
    if (const XmlNode* state = node->first_node(RenderPassView::XML_NODE_NAME.c_str()))
    {
        // A preset changes the presentation but keeps the name the user gave.
        RenderPassView& options = getView();
        options.setLoadingPreset(loadingPreset);
        options.readState(state, false);
        options.setLoadingPreset(false);
    }
    // Runs after the parameters are read, since the loaded state may have changed whether a phase
    // source drives the bypass.
    updateBypassVisibility();
}

XmlNode* RenderPass::addBaseType(XmlPool& pool, XmlNode* element, const char* baseType)
{
    if (element)
        element->append_attribute(createAttribute(pool, "baseType", baseType));
    return element;
}

TextureRef& RenderPass::getInput(int index)
{
    // The limit is the number of slots, not numInputs: a pass with one input still gives access to
    // slot 3.
    if (index < 0 || index >= MAX_INPUTS)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getInput", 401, "Input index out of range");
        // Callers get a writable reference, so whatever an earlier bad call stored there is
        // cleared first.
        outOfRange.reset();
        return outOfRange;
    }
    return inputs[static_cast<size_t>(index)];
}

const TextureRef& RenderPass::getInput(int index) const
{
    if (index < 0 || index >= MAX_INPUTS)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "getInput", 414, "Input index out of range");
        static const TextureRef empty;
        return empty;
    }
    return inputs[static_cast<size_t>(index)];
}

void RenderPass::setSize(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    // Stored before the call, so an override of resized already reads the new size from getWidth
    // and getHeight. The render target is not touched here; the next setupRenderTargets uses the
    // new values.
    width = newWidth;
    height = newHeight;
    resized(newWidth, newHeight);
}

void RenderPass::retainOutput(bool retain)
{
    outputRetained = retain;
    if (!retain)
        output.reset();
}

void RenderPass::setOutputToCurrentBuffer(bool toCurrent)
{
    outputToCurrentBuffer = toCurrent;
    if (toCurrent)
    {
        // Switching back with false does not restore this flag; it stays off until
        // retainOutput(true) or a call of affect that is not bypassed.
        outputRetained = false;
        output.reset();
    }
}

RenderPassView& RenderPass::getView()
{
    if (!view)
        view = std::make_unique<RenderPassView>();
    return *view;
}

std::string RenderPass::getCustomDisplayName() const
{
    // Reads the view directly, because getView would create one just for asking the name, and it
    // would then be written to XML.
    if (view && view->getCustomName())
        return *view->getCustomName();
    return getDisplayName();
}

void RenderPass::updateBypassVisibility()
{
    params->setViewForParam(bypass, bypassView(!bypass->getAnimator().hasPhaseSource()), true);
}

void RenderPass::onBypassAnimation(AnimationUpdate update)
{
    if (update == AnimationUpdate::PhaseSourceChanged)
        updateBypassVisibility();
}

// The texture has to outlive the returned handle as well: a bypassed pass returns its input, which
// here is the handle that owns nothing.
TextureRef RenderPass::produceFrame(Renderer& renderer, Texture* texture)
{
    if (!texture)
        return produceFrame(renderer, renderer.getTextureManager().getBlankTexture());
    // Not owned: the handle leaves the texture alone when it drops.
    return produceFrame(renderer, TextureRef(texture, [](Texture*) {}));
}

TextureRef RenderPass::produceFrame(Renderer& renderer, const TextureRef& texture)
{
    return produceFrame(renderer, std::vector<TextureRef>{ texture });
}

TextureRef RenderPass::produceFrame(Renderer& renderer, const std::vector<TextureRef>& textures)
{
    AffectorContext context;
    context.addExtension(std::make_unique<ContextExtensionGFX>(renderer));
    return produceFrame(context, textures);
}

TextureRef RenderPass::produceFrame(AffectorContext& context, const TextureRef& texture)
{
    return produceFrame(context, std::vector<TextureRef>{ texture });
}

TextureRef RenderPass::produceFrame(AffectorContext& context, const std::vector<TextureRef>& textures)
{
    AffectableGroup group;
    // The order of the textures becomes the order of the inputs, since affect fills its slots from
    // the gathered videos in sequence.
    for (const TextureRef& texture : textures)
        group.addNewAffectable<AffectableVideoTexture>(texture);
    affect(context, group);
    return GetFirstVideoTexture(group).getTexture();
}

RenderPassPtr RenderPass::createRenderPassFromXmlNode(RenderPassManager* manager, const XmlNode* node)
{
    if (!node || !node->first_attribute("uniqueId"))
        return nullptr;
    const std::string uniqueId = readAttribute(node->first_attribute("uniqueId"), std::string());
    // Held for the call: another thread may take the kind out of the registry meanwhile.
    const std::shared_ptr<RenderPassExtension> extension =
        manager ? manager->getExtensionUser(uniqueId).lock() : nullptr;
    if (!extension)
    {
        debugPrint("RenderPass::createRenderPassFromXmlNode: renderPass not registered:");
        return nullptr;
    }
    // Compares the type that writeStateDerived saved from getClassType; a missing or different
    // type gives false.
    const bool dryWet = readAttribute(node->first_attribute("type"), std::string()) == "DryWetEffect";
    RenderPassPtr pass = extension->createRenderPass({}, dryWet);
    // The state is read only once the pass exists, and an extension that makes none leads to a
    // null result.
    if (pass)
        pass->readState(node, false);
    return pass;
}

} // namespace zk
