#pragma once

#include "ZKEffect.h"
#include "params/parameters/ZKParamRange.h"

#include <memory>
#include <string>

namespace zk {

class ChoosableMixer;
class Mixer;

// Wraps an effect and blends its result (wet) with the untouched input (dry) under "Opacity":
// 0 passes the input through, 1 is the effect alone, between them the chosen mixer blends the two
// (its own alpha mixer when the chooser holds none). Takes the wrapped effect's name, and its
// unique id in XML, so that the effect's extension recreates the wrapper.
class DryWetEffect : public Effect
{
public:
    using EffectPtr = std::unique_ptr<Effect, GfxObjectDeleter>;

    DryWetEffect();
    explicit DryWetEffect(EffectPtr wrapped);
    ~DryWetEffect() override;

    static std::string classType() { return "DryWetEffect"; }
    static std::string classDisplayStr() { return "DryWet Effect"; }
    static std::string uniqueId() { return "DryWetEffect"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    // An empty pointer is refused (false); the old effect goes to the GPU-object manager.
    bool setEffect(EffectPtr wrapped);
    std::shared_ptr<Effect> getEffect() const { return effect; }
    std::shared_ptr<ChoosableMixer> getChoosableMixer() const { return chooser; }
    const std::shared_ptr<ParamRange>& getOpacityParam() const { return opacity; }

    void pathChanged() override;
    void setParamsArePublic(bool isPublic) override;
    bool affect(AffectorContext& context, AffectableGroup& group) override;
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    void stop(const TimeUnit& at) override;
    bool update(const TimeInfo& info) override;
    // The wrapped effect's, else the base's.
    std::string getUniqueId() const override;
    std::string getDisplayName() const override;
    std::string getShortDisplayName() const override;
    std::string getDescription() const override;
    void release() override;
    // Opacity above 0 and a wrapped effect that needs rendering.
    bool needsToBeRendered() override;
    void resized(int newWidth, int newHeight) override;
    bool requiresDepthBuffer() override;
    // False without a wrapped effect; otherwise takes its input count.
    bool init(Renderer& renderer) override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A wrapper's own element restores effect, mixer and wrapper; a plain effect's element
    // restores the effect and returns the wrapper to its defaults.
    void readStateDerived(const XmlNode* node) override;

private:
    void construct();
    void readEffect(const XmlNode* node);
    // The mixer that blends this frame: the chosen one, else the wrapper's own alpha mixer.
    std::shared_ptr<Mixer> blendingMixer();

    std::shared_ptr<ParamRange> opacity;
    std::shared_ptr<Effect> effect;
    std::shared_ptr<ChoosableMixer> chooser;
    XmlDocument defaultSnapshot;
    XmlNode* defaultNode = nullptr;
    // Made on first need and kept, so that its shader is not compiled anew for every frame.
    std::shared_ptr<Mixer> fallbackMixer;
};

} // namespace zk
