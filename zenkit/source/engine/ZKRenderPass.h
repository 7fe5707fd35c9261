#pragma once

#include "ZKRenderPassExtension.h"
#include "affector/ZKAffector.h"
#include "core/signals/ZKSignal.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKSelfIniter.h"
#include "gfx/effectlibrary/ZKExtensionInstance.h"
#include "gfx/effectlibrary/ZKRenderPassView.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKColor.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKRangedParam.h"
#include "params/parameters/ZKUpdatable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class AffectableGroup;
class AffectorContext;
class RenderPassManager;
class Renderer;

// One GPU processing step: up to four input textures in, one texture of the pass's own size out.
// The base of every effect, mixer, generator, chain and built-in pass. Driven through the
// affector protocol (affect on a group, as chains and sources do) or for one frame through
// produceFrame. Carries a parameter container (with "Bypassed"), an XML state ("RenderPass") and
// lazy GPU initialisation.
//
// Rendering runs on the render thread with a GL context current; the pass takes no lock of its
// own. Owners hold it through smart pointers with GfxObjectDeleter, so its GL names are freed
// where a context is current.
class RenderPass : public RttiObject,
                   public Affector,
                   public GfxObject,
                   public SelfIniter,
                   public ExtensionInstance,
                   public Updatable
{
public:
    static constexpr int MAX_INPUTS = 4;

    explicit RenderPass(int numInputs);
    ~RenderPass() override;

    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Identity.
    std::string getClassType() const override;
    virtual std::string getClassUniqueId() const;
    void pathChanged() override;
    // Registers or unregisters the pass's parameters library-wide.
    virtual void setParamsArePublic(bool isPublic);

    // The affector protocol: gathers the group's video textures as inputs (blank ones for those
    // missing), renders when needed and puts the output in place of the video textures. A bypassed
    // pass leaves the group alone. False without a graphics extension in the context, or when
    // rendering failed (the group is then untouched).
    bool affect(AffectorContext& context, AffectableGroup& group) override;

    // Clock: forwarded to the parameter container.
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    void stop(const TimeUnit& at) override;
    bool update(const TimeInfo& info) override;

    virtual std::string getUniqueId() const;
    // The alternative name when set, else the class display text.
    virtual std::string getDisplayName() const;
    virtual std::string getShortDisplayName() const;
    virtual std::string getDescription() const;
    virtual std::string getFilePath() const;
    virtual std::vector<std::string> getShaders() const;

    // Forgets the initialisation; drops the output and the target when the target is valid.
    void release() override;
    virtual bool needsToBeRendered();
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    virtual void resized(int newWidth, int newHeight) {}
    // The record of this pass's unique id in the root's render-pass manager; null without one.
    RenderPassExtension* getExtension() override;
    virtual bool requiresDepthBuffer();
    // The library's default colour format at the time of the call.
    virtual TextureFormat getTextureFormat() const;

    bool init(Renderer& renderer) override { return true; }
    virtual void setupRenderTargets(Renderer& renderer);
    // Initialises on first use, pushes the matrix, render state and (unless drawing into the
    // current buffer) the pass's target, sets the pixel-space matrices and clears. False, with
    // nothing left pushed, when the pass has no size, failed to initialise or has no target.
    bool begin(Renderer& renderer) override;
    // Derived passes draw here, between begin and end; the base draws nothing (false).
    virtual bool render(Renderer& renderer) { return false; }
    // Pops what begin pushed and moves the target's colour texture into the output.
    void end(Renderer& renderer) override;

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Parameters and inputs.
    const std::shared_ptr<ParamContainer>& getParams() const { return params; }
    const std::shared_ptr<Param<bool>>& getBypassParam() const { return bypass; }
    bool isBypassed() const { return bypass->getValue(); }
    // Without range check: index 0 to 3.
    void setInput(int index, TextureRef texture) { inputs[static_cast<size_t>(index)] = std::move(texture); }
    TextureRef& getInputTexture(int index) { return inputs[static_cast<size_t>(index)]; }
    // An empty reference and an ERROR line for an index outside 0 to 3.
    TextureRef& getInput(int index);
    const TextureRef& getInput(int index) const;
    int getNumInputs() const { return numInputs; }

    // Size: resized is called only when a value changes.
    void setSize(int newWidth, int newHeight);
    std::pair<int, int> getSize() const { return { width, height }; }

    void setClearColor(const Color& color) { clearColor = color; }
    const Color& getClearColor() const { return clearColor; }
    void enableClear(bool enable) { clearSwitch = enable; }
    bool isClearEnabled() const { return clearSwitch; }
    RenderState& getRenderState() { return renderState; }

    // Output.
    void retainOutput(bool retain);
    bool isOutputRetained() const { return outputRetained; }
    TextureRef getOutput() const { return output; }
    TextureRef stealOutput() { return std::move(output); }
    void setOutputToCurrentBuffer(bool toCurrent);
    bool isOutputtingToCurrentBuffer() const { return outputToCurrentBuffer; }

    void setExtension(RenderPassExtension* newExtension) { extension = newExtension; }
    RenderPassExtension* getStoredExtension() const { return extension; }
    // The user-interface options, made on first use.
    RenderPassView& getView();
    bool hasView() const { return view != nullptr; }
    // The user's name for the pass when set, else getDisplayName().
    std::string getCustomDisplayName() const;
    void setLoadingPreset(bool loading) { loadingPreset = loading; }
    bool isLoadingPreset() const { return loadingPreset; }
    // Shows the bypass control exactly when no phase source animates it.
    void updateBypassVisibility();

    // One frame: the inputs in order as video textures of a new group, affected with a context
    // holding the renderer; the group's first video texture comes back, whatever affect reported
    // (so a bypassed pass, or one that needs no rendering, returns its first input). A null
    // texture is replaced by the renderer's blank texture; a texture pointer is not owned.
    TextureRef produceFrame(Renderer& renderer, Texture* texture);
    TextureRef produceFrame(Renderer& renderer, const TextureRef& texture);
    TextureRef produceFrame(Renderer& renderer, const std::vector<TextureRef>& textures);
    TextureRef produceFrame(AffectorContext& context, const TextureRef& texture);
    TextureRef produceFrame(AffectorContext& context, const std::vector<TextureRef>& textures);

    // A pass of the element's "uniqueId" made by its extension and given the element's state;
    // null without an id, or when no manager is given or none knows the id.
    static RenderPassPtr createRenderPassFromXmlNode(RenderPassManager* manager, const XmlNode* node);

protected:
    // Writes "baseType" onto an element this pass wrote; for the base kinds.
    static XmlNode* addBaseType(XmlPool& pool, XmlNode* element, const char* baseType);

    std::shared_ptr<Param<bool>> bypass;
    std::string description;
    std::shared_ptr<ParamContainer> params;
    bool clearSwitch = true;
    Color clearColor{ 0.0f, 0.0f, 0.0f, 0.0f };
    RenderState renderState;
    int32_t width = 0;
    int32_t height = 0;
    std::array<TextureRef, MAX_INPUTS> inputs;
    int32_t numInputs;
    bool loadingPreset = false;
    bool outputRetained = false;
    bool outputToCurrentBuffer = false;
    TextureRef output;
    RenderPassExtension* extension = nullptr;
    RenderTarget renderTarget;
    std::unique_ptr<RenderPassView> view;

private:
    void onBypassAnimation(AnimationUpdate update);

    TextureRef outOfRange;
    // Last: goes first, before the parameter it listens to.
    Delegate<AnimationUpdate> bypassDelegate;
};

} // namespace zk
