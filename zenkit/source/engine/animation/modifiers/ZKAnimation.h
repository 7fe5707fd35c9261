#pragma once

#include "animation/modifiers/ZKAnimationInput.h"
#include "animation/modifiers/ZKAnimationOutput.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKParamContainer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// A stage of an animation chain: settings in a public "Params" container, an input and an output,
// and an id unique in the process.
class AnimationBase : public XmlCapable
{
public:
    explicit AnimationBase(const std::string& name);
    ~AnimationBase() override;

    virtual void start() {}
    virtual void stop() {}
    virtual AnimationInputBase* getInput() = 0;
    virtual AnimationOutputBase* getOutput() = 0;
    virtual void setOutputType(AnimationType) {}
    uint64_t getUniqueID() const { return uniqueId; }

    // The element with "uniqueId" first and the "Params" element.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // A stage's own settings changed.
    Signal<> changed{ TTM_IMMEDIATE };
    ParamContainer params{ "Params", true };

private:
    uint64_t uniqueId;
};

template <typename In, typename Out>
class Animation;

// A stage computing one vector of doubles from another.
template <>
class Animation<double, double> : public AnimationBase
{
public:
    explicit Animation(const std::string& name);
    ~Animation() override;

    class Input : public AnimationInput<double>
    {
    public:
        explicit Input(Animation& owner) : animation(owner) {}
        // Computes into the output buffer and hands it on, holding the buffer lock throughout.
        void animate(const AnimationContext& context, const std::vector<double>& values) override;
        void connectedOutputChannelCountUpdated(size_t channels) override;

    private:
        Animation& animation;
    };

    AnimationInputBase* getInput() override { return &input; }
    AnimationOutputBase* getOutput() override { return &output; }
    AnimationOutput<double>& getTypedOutput() { return output; }
    // The description of the first target, or empty.
    std::shared_ptr<const AnimationTargetDescription> getTargetDescription() const;

    // The upstream output now has that many channels; the default passes the count on.
    virtual void connectedOutputChannelCountUpdated(size_t channels) { output.setNumChannels(channels); }
    virtual void animate(const AnimationContext& context, const std::vector<double>& in, std::vector<double>& out) = 0;

    Signal<std::shared_ptr<const AnimationTargetDescription>> targetDescription{ TTM_IMMEDIATE };

private:
    void onTargetAdded(AnimationInput<double>* target);
    void onTargetRemoved(const AnimationInput<double>* target);
    void onTargetDescriptionUpdated();

    Delegate<> descriptionDelegate{ this, &Animation::onTargetDescriptionUpdated, TTM_IMMEDIATE };
    Input input{ *this };
    AnimationOutput<double> output;
    Observer<Animation> observer{ this };
};

// Clears the output's targets and adds `to`; false (nothing changed) for an input of another type.
bool connect(AnimationBase& from, AnimationInputBase& to);
bool connect(AnimationBase& from, AnimationBase& to);

} // namespace zk
