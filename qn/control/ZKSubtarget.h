#pragma once

#include "core/ZKOptional.h"
#include "core/xml/ZKXmlCapable.h"

#include <cstdint>
#include <string>

namespace zk {

class ParamBase;
class ComponentSubtarget;

// Which part of a parameter an input addresses: the whole value (type 0), one operation on a
// range (1, the operation in optionIndex), a choice parameter's option list (3) or one option (4),
// or the phase (5).
class Subtarget : public XmlCapable
{
public:
    enum Type : int32_t
    {
        Whole = 0,
        RangeComponent = 1,
        ChoiceList = 3,
        ChoiceOption = 4,
        Phase = 5,
    };

    // The operations of a range component.
    enum RangeOperation : int32_t
    {
        RangeStart = 1,
        RangeStop = 2,
        RangeMinimum = 3,
        RangeMaximum = 4,
        Increment = 5,
        Decrement = 6,
        Multiply = 7,
        Divide = 8,
    };

    Subtarget();
    explicit Subtarget(int type);
    Subtarget(const Subtarget& other) = default;
    Subtarget& operator=(const Subtarget& other) = default;

    static Subtarget createRangeComponent(int optionIndex);
    static Subtarget createOption(int optionIndex);
    static optional<Subtarget> fromOscSuffix(const std::string& suffix);

    int32_t getType() const { return type; }
    int32_t getOptionIndex() const { return optionIndex; }
    int32_t getNumChoices() const { return numChoices; }
    void setType(int32_t t) { type = t; }
    void setOptionIndex(int32_t index) { optionIndex = index; }
    void setNumChoices(int32_t n) { numChoices = n; }

    bool isType(int t) const { return type == t; }
    bool isWhole() const { return type == Whole; }
    bool isChoiceOrWhole() const { return type == Whole || type == ChoiceList || type == ChoiceOption; }
    // Only the option index counts, whatever the type.
    bool isRangeEndpoint() const { return optionIndex == RangeStart || optionIndex == RangeStop; }
    bool isRangeOperation() const;

    // Appended to the parameter's path in an OSC address; empty when the subtarget has none there.
    std::string getOscSuffix(const ParamBase* param) const;

    // Exact between two subtargets of one class (type and option index); across the classes the
    // widget rules apply.
    virtual bool equals(const Subtarget& other) const;
    virtual bool matchesComponent(const ComponentSubtarget& widget) const;

    zk::XmlNode* createElement(XmlPool& pool) override;
    zk::XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

protected:
    bool sameTypeAndOption(const Subtarget& other) const
    {
        return type == other.type && optionIndex == other.optionIndex;
    }
    // The widget rules, w the widget's subtarget and s the shortcut's.
    static bool widgetShows(const Subtarget& w, const Subtarget& s);

    int32_t type = Whole;
    int32_t optionIndex = -1;
    int32_t numChoices = 0;
};

// The subtarget a parameter widget carries.
class ComponentSubtarget : public Subtarget
{
public:
    ComponentSubtarget() = default;
    ComponentSubtarget(const Subtarget& other) : Subtarget(other) {}
    ComponentSubtarget(const ComponentSubtarget& other) = default;
    ComponentSubtarget& operator=(const ComponentSubtarget& other) = default;

    // With a shortcut's subtarget: the widget rules.
    bool equals(const Subtarget& shortcut) const override;
    // With another widget's: exact.
    bool matchesComponent(const ComponentSubtarget& other) const override;
};

} // namespace zk
