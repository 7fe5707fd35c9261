#pragma once

// The render-pass kind of extension: a built-in pass class made by a creation function (origin
// 0) or an FFGL plug-in file loaded for each instance (origin 1). It makes passes of its kind,
// with or without a dry/wet wrapper and a preset, and holds the kind's presets (Extension).
//
// Threads: an extension is immutable once registered, apart from its presets and mixer caps,
// which change under the render-pass manager's lock.

#include "gfx/ZKGfxObject.h"
#include "gfx/effectlibrary/ZKExtension.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zk {

class FFGLPluginInstance;
class RenderPass;
class RenderPassManager;
class XmlState;

using RenderPassPtr = std::unique_ptr<RenderPass, GfxObjectDeleter>;

enum RenderPassCategory : int32_t
{
    RENDER_PASS_CATEGORY_EFFECT = 1,
    RENDER_PASS_CATEGORY_MIXER = 2,
    RENDER_PASS_CATEGORY_GENERATOR = 3,
    // A plug-in of a type the host does not know.
    RENDER_PASS_CATEGORY_OTHER = 4,
};

class RenderPassExtension : public Extension
{
public:
    enum class Origin : int32_t
    {
        Class = 0,
        Plugin = 1,
    };

    using CreationFunction = std::function<RenderPassPtr()>;

    // Every mixer capability until adopted from an instance.
    static constexpr int32_t allMixerCaps = 7;

    RenderPassExtension(RenderPassManager& manager, bool internal, Origin origin, RenderPassCategory category,
                        int32_t numInputs, int32_t numOutputs, bool dryWetCapable, const std::string& className,
                        const std::string& uniqueId, const std::string& shortName, const std::string& displayName,
                        const std::string& description);
    ~RenderPassExtension() override;

    const std::string& getUniqueId() const override { return uniqueId; }
    const std::string& getClassName() const override { return className; }
    std::string getDescription() const override { return description; }
    std::string getDisplayName() const override { return displayName; }
    int32_t getCategory() const override { return category; }
    // The base stores the instance's state as "Default"; a mixer kind then adopts the instance's
    // capabilities (an ERROR line, and the caps kept, when the instance is no mixer).
    void setDefaultStateFromInstance(ExtensionInstance& instance) override;

    void setCreationFunc(CreationFunction function) { creationFunction = std::move(function); }
    void setFileName(const std::string& path) { fileName = path; }
    void setShortName(const std::string& name) { shortName = name; }
    void setDescription(const std::string& text) { description = text; }
    const std::string& getShortName() const { return shortName; }
    // The plug-in's executable file (origin 1); empty for built-in classes.
    const std::string& getFileName() const { return fileName; }
    RenderPassManager& getRenderPassManager() const { return manager; }
    Origin getOrigin() const { return origin; }
    int32_t getNumInputs() const { return numInputs; }
    int32_t getNumOutputs() const { return numOutputs; }
    bool isDryWetCapable() const { return dryWetCapable; }
    int32_t getMixerCaps() const { return mixerCaps; }

    // A pass of this kind, linked to the preset when it still lives and holds a state; null when
    // none can be made. A plug-in effect is always wrapped in a dry/wet effect.
    RenderPassPtr createRenderPass(std::weak_ptr<XmlState> preset, bool dryWet);
    // The creation function's pass; null without a function.
    RenderPassPtr instantiate();
    RenderPassPtr createEffect();
    RenderPassPtr createMixer();
    RenderPassPtr createGenerator();
    RenderPassPtr createDryWetEffect();

    // The extension of a loaded plug-in: identity, inputs and thumbnail from the plug-in, and the
    // default preset from one instance made and discarded here.
    static std::shared_ptr<RenderPassExtension> CreateFromPlugin(RenderPassManager& manager,
                                                                 FFGLPluginInstance& plugin);

private:
    RenderPassManager& manager;
    Origin origin;
    RenderPassCategory category;
    int32_t mixerCaps = allMixerCaps;
    CreationFunction creationFunction;
    int32_t numInputs;
    int32_t numOutputs;
    bool dryWetCapable;
    std::string fileName;
    std::string className;
    std::string displayName;
    std::string shortName;
    std::string description;
    std::string uniqueId;
};

} // namespace zk
