/*
 * Turns changes of a bool into firings that wait in an atomic flag, and keeps scripts as typed
 * text. A change of an event's value reaches absoluteValueChangedDerived, which raises the flag if
 * the new value suits the trigger type; consumeTriggered lowers it again. An animation joins the
 * same path through animate, which sets the bool. Scripts add a "type" attribute to what
 * Param<std::string> reads and writes.
 */
#include "params/parameters/ZKParamEvent.h"

namespace zk {

ParamEvent::ParamEvent(const std::string& name) : Param<bool>(name, false)
{
    nodeName = "ParamEvent";
    getAnimator().getAnimationChain().setTarget(static_cast<AnimationInput<double>&>(*this));
    // Not a ranged animation target: its own input takes the animation.
    animationTarget.getDescription()->range.reset();
    animationTarget.descriptionChanged();
}

ParamEvent::~ParamEvent() = default;

bool ParamEvent::isTriggered() const
{
    switch (triggerType)
    {
    case TriggerOnFalse: return !value;
    case TriggerOnTrue: return value;
    case TriggerOnChange: return true;
    default: return false;
    }
}

const std::string& ParamEvent::getParamNodeName() const
{
    static const std::string param_name = "ParamEvent";
    return param_name;
}

void ParamEvent::absoluteValueChangedDerived(ValueChangeInfo)
{
    // The release store pairs with the exchange in consumeTriggered. A change that does not match
    // leaves an earlier firing pending, and two firings before a poll merge into one.
    if ((triggerType == TriggerOnFalse && !value) || (triggerType == TriggerOnTrue && value) ||
        triggerType == TriggerOnChange)
        triggered.store(true, std::memory_order_release);
}

void ParamEvent::animate(const AnimationContext& context, const std::vector<double>& values)
{
    if (values.empty())
        return;
    // An input of 0.03 gives true and 0.2 gives false, so a cycle from 0 to 1 holds true only near
    // its start.
    setValueNormalized(values[0] <= 0.05 ? 1.0 : 0.0,
                       ValueChangeInfo(ChangeSource::Animation, context.getTimeInfo().getTime()));
}

ParamEvent* ParamEvent::createParamFromXmlNode(const XmlNode* node)
{
    const std::string name = node ? readAttribute(node->first_attribute("name"), std::string()) : std::string();
    auto* event = new ParamEvent(name);
    event->readState(node, false);
    return event;
}

ParamScript::ParamScript(const std::string& name, ScriptType type, const std::string& text)
    : Param<std::string>(name, text), scriptType(type)
{
    nodeName = "ParamScript";
}

ParamScript::~ParamScript() = default;

void ParamScript::setUserClassNames(const std::set<std::string>& names)
{
    if (&names != &userClassNames)
        userClassNames = names;
}

XmlNode* ParamScript::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Param<std::string>::writeStateDerived(pool, force);
    element->append_attribute(createAttribute(pool, "type", static_cast<int>(scriptType)));
    return element;
}

void ParamScript::readStateDerived(const XmlNode* node)
{
    int type = 0;
    // Without a readable "type" the script keeps the type it already has.
    if (readAttribute(node->first_attribute("type"), &type))
        scriptType = type;
    Param<std::string>::readStateDerived(node);
}

ParamScript* ParamScript::createParamFromXmlNode(const XmlNode* node)
{
    if (!node)
        return nullptr;
    const XmlAttribute* nameAttribute = node->first_attribute("name");
    int type = 0;
    if (!nameAttribute || !readAttribute(node->first_attribute("type"), &type))
        return nullptr;
    auto* script = new ParamScript(readAttribute(nameAttribute, std::string()), type, std::string());
    script->readState(node, false);
    return script;
}

} // namespace zk
