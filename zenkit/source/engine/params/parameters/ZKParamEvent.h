#pragma once

#include "animation/modifiers/ZKAnimationInput.h"
#include "params/parameters/ZKParameter.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zk {

// A momentary bool that fires: it remembers a firing until someone consumes it, its trigger type
// says whether becoming true, false or both counts, and an animation fires it at the start of
// each cycle (its own animation input is its chain's target: input at most 0.05 is true).
//
// The firing flag crosses threads (set where the value changes, consumed where it is polled)
// through atomic exchanges; everything else runs on the parameter's thread.
class ParamEvent : public Param<bool>, public AnimationInput<double>
{
public:
    enum TriggerType : int32_t
    {
        TriggerOnFalse = 1,
        TriggerOnTrue = 2,
        TriggerOnChange = 3,
    };

    explicit ParamEvent(const std::string& name);
    ~ParamEvent() override;

    void setTriggerType(TriggerType type) { triggerType = type; }
    TriggerType getTriggerType() const { return triggerType; }
    // From the current value and the trigger type; the firing flag plays no part.
    bool isTriggered() const;
    // Exactly one caller sees a firing.
    bool consumeTriggered() { return triggered.exchange(false, std::memory_order_acq_rel); }

    const std::string& getParamNodeName() const override;
    void absoluteValueChangedDerived(ValueChangeInfo info) override;
    // Does nothing without a value.
    void animate(const AnimationContext& context, const std::vector<double>& values) override;

    // Never null; the caller owns the result. An event read from XML fires on every change.
    static ParamEvent* createParamFromXmlNode(const XmlNode* node);

private:
    std::atomic<bool> triggered{ false };
    TriggerType triggerType = TriggerOnChange;
};

// A text parameter holding a script: the text is the value, the script type is saved as "type",
// the user class names live only in memory.
class ParamScript : public Param<std::string>
{
public:
    using ScriptType = int32_t;

    ParamScript(const std::string& name, ScriptType type, const std::string& text);
    ~ParamScript() override;

    void setUserClassNames(const std::set<std::string>& names);
    const std::set<std::string>& getUserClassNames() const { return userClassNames; }
    ScriptType getScriptType() const { return scriptType; }

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Null without a "name" or a readable "type"; the caller owns the result.
    static ParamScript* createParamFromXmlNode(const XmlNode* node);

private:
    std::set<std::string> userClassNames;
    ScriptType scriptType;
};

} // namespace zk
