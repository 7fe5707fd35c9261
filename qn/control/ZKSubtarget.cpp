/*
 * Decides when two subtargets address the same part of a parameter, and converts a subtarget to
 * and from its OSC suffix and its XML attributes. The comparison methods of both classes end in
 * one of two rules: sameTypeAndOption for two of one class, widgetShows when a widget meets a
 * shortcut. widgetShows is not symmetric, so its callers pass the widget first whichever object
 * they are called on.
 */
#include "qn/control/ZKSubtarget.h"

#include "qn/control/QNControlXml.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"
#include "params/xml/ZKXmlTools.h"

namespace zk {

Subtarget::Subtarget() : XmlCapable("Subtarget", "") {}

Subtarget::Subtarget(int t) : XmlCapable("Subtarget", ""), type(t) {}

Subtarget Subtarget::createRangeComponent(int index)
{
    Subtarget s(RangeComponent);
    s.optionIndex = index;
    return s;
}

Subtarget Subtarget::createOption(int index)
{
    Subtarget s(ChoiceOption);
    s.optionIndex = index;
    return s;
}

// Matches the whole suffix with its slash: "/inc" gives type 1 with option 5, and an unlisted text
// gives an empty optional.
optional<Subtarget> Subtarget::fromOscSuffix(const std::string& suffix)
{
    static const struct
    {
        const char* text;
        int option;
    } table[] = { { "/in", RangeStart },  { "/out", RangeStop },       { "/inc", Increment },
                  { "/dec", Decrement },  { "/multiply", Multiply },   { "/divide", Divide } };
    for (const auto& entry : table)
        if (suffix == entry.text)
            return createRangeComponent(entry.option);
    if (suffix == "/phase")
        return Subtarget(Phase);
    return {};
}

bool Subtarget::isRangeOperation() const
{
    // Relies on the four operations having consecutive values, 5 to 8. The type is tested too,
    // because a choice's option index can be the same number.
    return type == RangeComponent && optionIndex >= Increment && optionIndex <= Divide;
}

std::string Subtarget::getOscSuffix(const ParamBase* param) const
{
    if (!param)
        return {};
    if (dynamic_cast<const ParamRange*>(param))
    {
        // A phase subtarget on a range returns here as well, so it never reaches the "/phase" test
        // below.
        if (type != RangeComponent)
            return {};
        switch (optionIndex)
        {
        case RangeStart: return "/in";
        case RangeStop: return "/out";
        case Increment: return "/inc";
        case Decrement: return "/dec";
        case Multiply: return "/multiply";
        case Divide: return "/divide";
        default: return {};
        }
    }
    if (type == Phase && dynamic_cast<const RangedParamInterface*>(param))
        return "/phase";
    return {};
}

bool Subtarget::widgetShows(const Subtarget& w, const Subtarget& s)
{
    // A whole-value widget with option -1 shows a shortcut for option 2 of a choice, while one
    // with another option index shows no shortcut of the whole or choice types.
    if (w.type == Whole && s.isChoiceOrWhole())
        return w.optionIndex == -1;
    if (w.type == ChoiceOption && s.type == ChoiceList && s.optionIndex == w.optionIndex)
        return true;
    return w.sameTypeAndOption(s);
}

bool Subtarget::equals(const Subtarget& other) const
{
    return sameTypeAndOption(other);
}

bool Subtarget::matchesComponent(const ComponentSubtarget& widget) const
{
    return widgetShows(widget, *this);
}

bool ComponentSubtarget::equals(const Subtarget& shortcut) const
{
    return widgetShows(*this, shortcut);
}

bool ComponentSubtarget::matchesComponent(const ComponentSubtarget& other) const
{
    return sameTypeAndOption(other);
}

// A plain element: the base's attributes are read when present but never written.
XmlNode* Subtarget::createElement(XmlPool& pool)
{
    return createNode(pool, nodeName.c_str());
}

XmlNode* Subtarget::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "type", static_cast<uint32_t>(type)));
    element->append_attribute(createAttribute(pool, "optionIndex", optionIndex));
    if (numChoices != 0)
        element->append_attribute(createAttribute(pool, "numChoices", static_cast<uint32_t>(numChoices)));
    return element;
}

void Subtarget::readStateDerived(const XmlNode* node)
{
    // An attribute that is not read leaves type and numChoices as they were. The writer leaves out
    // a numChoices of 0, so reading into a used object can keep its old count.
    uint32_t value = 0;
    if (qn::readWholeNumber(node, "type", value) == qn::AttributeRead::Read)
        type = static_cast<int32_t>(value);
    qn::readWholeNumber(node, "optionIndex", optionIndex);
    if (qn::readWholeNumber(node, "numChoices", value) == qn::AttributeRead::Read)
        numChoices = static_cast<int32_t>(value);
}

} // namespace zk
