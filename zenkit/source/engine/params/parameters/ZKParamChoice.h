#pragma once

#include "core/ZKLogger.h"
#include "core/ZKVectorUtils.h"
#include "params/parameters/ZKRangedParam.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zk {

// What every choice parameter offers whatever its value type: selecting by index or name,
// stepping, random draws, the previous choice, and the choices' names and flags.
class GenericParamChoice
{
public:
    virtual ~GenericParamChoice() = default;

    virtual bool setValueByName(const std::string& name, ValueChangeInfo info) = 0;
    virtual bool setValueByIndex(size_t index, ValueChangeInfo info) = 0;
    virtual void setValueByPreviousIndex(ValueChangeInfo info) = 0;
    virtual void incrementChoice(bool wrap, ValueChangeInfo info) = 0;
    virtual void decrementChoice(bool wrap, ValueChangeInfo info) = 0;
    virtual void randomChoice(ValueChangeInfo info) = 0;
    virtual void incrementNormalized(double delta, bool wrap, ValueChangeInfo info) = 0;
    virtual void resetToDefaultValue() = 0;
    virtual void invalidate(ValueChangeInfo info) {}
    virtual int64_t getCurrentChoiceIndex() const = 0;
    virtual int64_t getPreviousChoiceIndex() const = 0;
    virtual std::string getNameOfChoice(size_t index) const = 0;
    virtual std::string getShortNameOfChoice(size_t index) const = 0;
    virtual bool isChoiceEnabled(size_t index) const = 0;
    virtual bool isChoiceActive(size_t index) const = 0;
    virtual size_t getNumChoices() const = 0;
    virtual void stateChanged(const ChangeInfo& info) = 0;

    size_t getNumEnabledChoices() const;
    // The index of the k-th enabled choice (from 0), or -1.
    int64_t enabledChoiceIndexToChoiceIndex(size_t k) const;

    void setSameValueResets(bool resets) { sameValueResets = resets; }
    bool getSameValueResets() const { return sameValueResets; }
    void setShowActiveState(bool show) { showActiveState = show; }
    bool getShowActiveState() const { return showActiveState; }

protected:
    // setValue with the value already held selects the default instead.
    bool sameValueResets = false;
    // Whether editors show the choices' active flags.
    bool showActiveState = false;
};

// A ranged parameter whose value is meant to be one of an ordered list of named choices. With N
// choices, choice i sits at the normalised position i / (N - 1) (0 for a single choice), and a
// position selects the choice whose 1/N-wide slot holds it. Nothing checks that the value is one
// of the choices; a value that matches none has no current choice.
//
// By value (setValue and what ends in it) the previous choice is recorded and the same-value rule
// applies; by normalised value (setValueByName, setValueByChoice, incrementNormalized, animation)
// neither happens. Lookups are linear scans of a short list. No lock: one thread at a time, as
// for every parameter.
template <typename T>
class ParamChoice : public RangedParam<T>, public GenericParamChoice
{
public:
    // One entry of the list; its fields are public, and owners edit them in place through the
    // pointers getChoiceByIndex and getChoiceByName give (the parameter is not told).
    class Choice : public XmlCapable
    {
    public:
        Choice(const std::string& name, const T& choiceValue, bool isEnabled, bool isActive)
            : XmlCapable("Choice", name), value(choiceValue), active(isActive), enabled(isEnabled)
        {
        }
        // Value, flags, short name and name; the XML part as every copy (no alternative name,
        // default storage).
        Choice(const Choice& other)
            : XmlCapable(other), value(other.value), active(other.active), shortName(other.shortName),
              enabled(other.enabled)
        {
        }
        Choice& operator=(const Choice& other) = default;
        ~Choice() override = default;

        bool operator==(const Choice& other) const
        {
            return ParamTraits<T>::equals(value, other.value) && enabled == other.enabled &&
                   active == other.active && shortName == other.shortName && getName() == other.getName();
        }

        // "value", "enabled", "active", "shortName" after the common attributes.
        XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
        // Each attribute only when present and readable.
        void readStateDerived(const XmlNode* node) override;

        T value;
        // Shown by editors; the choice logic never reads it.
        bool active;
        std::string shortName;
        // Stepping, random draws, setValueByChoice and the previous choice skip a disabled
        // choice, and a position on it keeps the value; setValue and setValueByIndex select it.
        bool enabled;
    };

    ParamChoice(const std::string& name, const T& initialValue, const T& initialDefault);
    ~ParamChoice() override = default;

    // The list. Changes tell the animation target's description the new count, not listeners;
    // the value, its position and the previous choice stay.
    void addChoice(const std::string& name, const T& choiceValue, bool enabled = true, bool active = true);
    void addChoice(const Choice& choice);
    // Before index (the count appends); a larger index does nothing.
    void insertChoice(size_t index, const std::string& name, const T& choiceValue, bool enabled = true,
                      bool active = true);
    // The first choice equal in every field; false when none.
    bool removeChoice(const Choice& choice);
    // The choice at the index; false when there is none.
    bool removeChoiceAt(size_t index);
    // Moves the choice at from in front of the one at to (to may be the count), in place.
    void moveChoice(size_t from, size_t to);
    void clearChoices();
    void numChoicesChanged();

    Choice* getChoiceByIndex(size_t index);
    const Choice* getChoiceByIndex(size_t index) const;
    Choice* getChoiceByName(const std::string& name);
    const Choice* getChoiceByName(const std::string& name) const;
    int64_t getChoiceIndexByValue(const T& choiceValue) const;
    const std::vector<Choice>& getChoices() const { return choices; }

    // GenericParamChoice.
    bool setValueByName(const std::string& name, ValueChangeInfo info) override;
    bool setValueByIndex(size_t index, ValueChangeInfo info) override;
    void setValueByPreviousIndex(ValueChangeInfo info) override;
    void incrementChoice(bool wrap, ValueChangeInfo info) override;
    void decrementChoice(bool wrap, ValueChangeInfo info) override;
    void randomChoice(ValueChangeInfo info) override;
    void incrementNormalized(double delta, bool wrap, ValueChangeInfo info) override;
    void resetToDefaultValue() override;
    int64_t getCurrentChoiceIndex() const override;
    int64_t getPreviousChoiceIndex() const override { return previousChoiceIndex; }
    std::string getNameOfChoice(size_t index) const override;
    std::string getShortNameOfChoice(size_t index) const override;
    bool isChoiceEnabled(size_t index) const override;
    bool isChoiceActive(size_t index) const override;
    size_t getNumChoices() const override { return choices.size(); }
    void stateChanged(const ChangeInfo& info) override { ParamBase::stateChanged(info); }
    using ParamBase::stateChanged;

    // Selects an element of this list (by identity) through its position; false for a disabled
    // choice or one of another list.
    bool setValueByChoice(const Choice& choice, ValueChangeInfo info);

    // Records the current choice as the previous one, applies the same-value rule, then sets.
    bool setValue(const T& newValue, ValueChangeInfo info) override;
    T denormalized(double normalized) const override;
    double normalized(T choiceValue) const override;
    // The info given is not used: both change with a default one.
    void setStartValueNormalized(double start, ValueChangeInfo info) override;
    void setStopValueNormalized(double stop, ValueChangeInfo info) override;

    const std::string& getParamNodeName() const override;

    // XML: the attribute "storeChoices" always; with it set, one "Choice" child per choice.
    // Reading takes the list from the element only when the element says "storeChoices"; the
    // field itself is the owner's.
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Builds an int ("INT32") or unsigned 64-bit ("UINT64") choice parameter from a "ParamChoice"
    // element; null for any other "T" or none. The caller owns the result.
    static ParamBase* createParamFromXmlNode(const XmlNode* node);

    // Written with the parameter's state when set; nothing in the library sets it.
    bool storeChoices = false;

protected:
    // One step forwards or backwards to the next enabled choice.
    void stepChoice(bool forward, bool wrap, ValueChangeInfo info);
    // The position of choice i.
    double positionOf(size_t index) const;
    int64_t indexOf(const Choice* choice) const;

    std::vector<Choice> choices;
    int64_t previousChoiceIndex = -1;
};

template <typename T>
XmlNode* ParamChoice<T>::Choice::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    element->append_attribute(createAttribute(pool, "value", value));
    element->append_attribute(createAttribute(pool, "enabled", enabled));
    element->append_attribute(createAttribute(pool, "active", active));
    element->append_attribute(createAttribute(pool, "shortName", shortName));
    return element;
}

namespace detail {

// A field keeps its value unless the attribute is there and reads: the codecs store a zero (or a
// type's limit) on failure.
template <typename T>
void readAttributeIfReadable(const XmlNode* node, const char* name, T& field)
{
    T read = field;
    if (readAttribute(node->first_attribute(name), &read))
        field = read;
}

} // namespace detail

template <typename T>
void ParamChoice<T>::Choice::readStateDerived(const XmlNode* node)
{
    detail::readAttributeIfReadable(node, "value", value);
    detail::readAttributeIfReadable(node, "enabled", enabled);
    detail::readAttributeIfReadable(node, "active", active);
    if (const XmlAttribute* attribute = node->first_attribute("shortName"))
        shortName.assign(attribute->value(), attribute->value_size());
}

template <typename T>
ParamChoice<T>::ParamChoice(const std::string& name, const T& initialValue, const T& initialDefault)
    : RangedParam<T>(name, initialValue, initialDefault, {})
{
    this->nodeName = "ParamChoice";
}

template <typename T>
void ParamChoice<T>::addChoice(const std::string& name, const T& choiceValue, bool enabled, bool active)
{
    choices.emplace_back(name, choiceValue, enabled, active);
    numChoicesChanged();
}

template <typename T>
void ParamChoice<T>::addChoice(const Choice& choice)
{
    choices.push_back(choice);
    numChoicesChanged();
}

template <typename T>
void ParamChoice<T>::insertChoice(size_t index, const std::string& name, const T& choiceValue, bool enabled,
                                  bool active)
{
    if (index > choices.size())
        return;
    choices.insert(choices.begin() + static_cast<std::ptrdiff_t>(index), Choice(name, choiceValue, enabled, active));
    numChoicesChanged();
}

template <typename T>
bool ParamChoice<T>::removeChoice(const Choice& choice)
{
    for (auto it = choices.begin(); it != choices.end(); ++it)
    {
        if (*it == choice)
        {
            choices.erase(it);
            numChoicesChanged();
            return true;
        }
    }
    return false;
}

template <typename T>
bool ParamChoice<T>::removeChoiceAt(size_t index)
{
    if (index >= choices.size())
        return false;
    choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(index));
    numChoicesChanged();
    return true;
}

template <typename T>
void ParamChoice<T>::moveChoice(size_t from, size_t to)
{
    VectorUtils::moveRange(from, 1, to, choices);
}

template <typename T>
void ParamChoice<T>::clearChoices()
{
    choices.clear();
    numChoicesChanged();
}

template <typename T>
void ParamChoice<T>::numChoicesChanged()
{
    this->animationTarget.getDescription()->template emplaceRange<ChoiceGrid>(
        static_cast<unsigned long>(getNumChoices()));
    this->animationTarget.descriptionChanged();
}

template <typename T>
typename ParamChoice<T>::Choice* ParamChoice<T>::getChoiceByIndex(size_t index)
{
    return index < choices.size() ? &choices[index] : nullptr;
}

template <typename T>
const typename ParamChoice<T>::Choice* ParamChoice<T>::getChoiceByIndex(size_t index) const
{
    return index < choices.size() ? &choices[index] : nullptr;
}

template <typename T>
typename ParamChoice<T>::Choice* ParamChoice<T>::getChoiceByName(const std::string& name)
{
    for (Choice& choice : choices)
        if (choice.getName() == name)
            return &choice;
    return nullptr;
}

template <typename T>
const typename ParamChoice<T>::Choice* ParamChoice<T>::getChoiceByName(const std::string& name) const
{
    return const_cast<ParamChoice*>(this)->getChoiceByName(name);
}

template <typename T>
int64_t ParamChoice<T>::getChoiceIndexByValue(const T& choiceValue) const
{
    for (size_t i = 0; i < choices.size(); ++i)
        if (ParamTraits<T>::equals(choices[i].value, choiceValue))
            return static_cast<int64_t>(i);
    return -1;
}

template <typename T>
int64_t ParamChoice<T>::getCurrentChoiceIndex() const
{
    return getChoiceIndexByValue(this->value);
}

template <typename T>
std::string ParamChoice<T>::getNameOfChoice(size_t index) const
{
    const Choice* choice = getChoiceByIndex(index);
    return choice ? choice->getName() : std::string();
}

template <typename T>
std::string ParamChoice<T>::getShortNameOfChoice(size_t index) const
{
    const Choice* choice = getChoiceByIndex(index);
    return choice ? choice->shortName : std::string();
}

template <typename T>
bool ParamChoice<T>::isChoiceEnabled(size_t index) const
{
    const Choice* choice = getChoiceByIndex(index);
    return choice && choice->enabled;
}

template <typename T>
bool ParamChoice<T>::isChoiceActive(size_t index) const
{
    const Choice* choice = getChoiceByIndex(index);
    return choice && choice->active;
}

template <typename T>
double ParamChoice<T>::positionOf(size_t index) const
{
    // A single choice has no spacing: it sits at 0.
    const size_t count = choices.size();
    return count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
}

template <typename T>
int64_t ParamChoice<T>::indexOf(const Choice* choice) const
{
    for (size_t i = 0; i < choices.size(); ++i)
        if (&choices[i] == choice)
            return static_cast<int64_t>(i);
    return -1;
}

template <typename T>
T ParamChoice<T>::denormalized(double normalized) const
{
    const size_t count = choices.size();
    if (count == 0 || std::isnan(normalized))
        return this->value;
    // Choice i owns [i / N, (i + 1) / N); 1.0 and anything past it is the last one, anything below
    // 0 the first.
    const double scaled = static_cast<double>(count) * normalized;
    const size_t index = scaled >= static_cast<double>(count - 1)
                             ? count - 1
                             : (scaled > 0.0 ? static_cast<size_t>(std::floor(scaled)) : 0);
    const Choice& choice = choices[index];
    return choice.enabled ? choice.value : this->value.load();
}

template <typename T>
double ParamChoice<T>::normalized(T choiceValue) const
{
    const int64_t index = getChoiceIndexByValue(choiceValue);
    return index < 0 ? this->valueNormalized.load() : positionOf(static_cast<size_t>(index));
}

template <typename T>
bool ParamChoice<T>::setValue(const T& newValue, ValueChangeInfo info)
{
    // A copy: the value may be a reference into this parameter or its list.
    const T target = sameValueResets && ParamTraits<T>::equals(newValue, this->value) ? this->defaultValue : newValue;
    const int64_t current = getCurrentChoiceIndex();
    if (current != -1)
        previousChoiceIndex = current;
    return RangedParam<T>::setValue(target, info);
}

template <typename T>
bool ParamChoice<T>::setValueByIndex(size_t index, ValueChangeInfo info)
{
    const Choice* choice = getChoiceByIndex(index);
    if (!choice)
        return false;
    const T chosen = choice->value;
    const int64_t current = getCurrentChoiceIndex();
    if (current != -1)
        previousChoiceIndex = current;
    return setValue(chosen, info);
}

template <typename T>
void ParamChoice<T>::setValueByPreviousIndex(ValueChangeInfo info)
{
    if (previousChoiceIndex != -1 && isChoiceEnabled(static_cast<size_t>(previousChoiceIndex)))
        setValueByIndex(static_cast<size_t>(previousChoiceIndex), info);
}

template <typename T>
void ParamChoice<T>::incrementChoice(bool wrap, ValueChangeInfo info)
{
    stepChoice(true, wrap, info);
}

template <typename T>
void ParamChoice<T>::decrementChoice(bool wrap, ValueChangeInfo info)
{
    stepChoice(false, wrap, info);
}

template <typename T>
void ParamChoice<T>::stepChoice(bool forward, bool wrap, ValueChangeInfo info)
{
    const int64_t current = getCurrentChoiceIndex();
    if (current == -1)
    {
        if (forward)
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "incrementChoice", 324,
                     "Cannot increment choice value if no choice is selected");
        else
            logPrint(ERROR, "Escaped from error in %s(%i): %s.", "decrementChoice", 346,
                     "Cannot decrement choice value if no choice is selected");
        return;
    }
    const size_t count = getNumChoices();
    const size_t start = static_cast<size_t>(current);
    if (!wrap && start == (forward ? count - 1 : 0))
        return;
    // Round the list from the current choice to the next enabled one; back at the start, an
    // enabled current choice is set again.
    size_t c = start;
    do
    {
        c = forward ? (c + 1) % count : (c == 0 ? count : c) - 1;
        if (isChoiceEnabled(c))
        {
            setValueByIndex(c, info);
            return;
        }
    } while (c != start);
}

template <typename T>
void ParamChoice<T>::randomChoice(ValueChangeInfo info)
{
    const int64_t current = getCurrentChoiceIndex();
    std::vector<size_t> candidates;
    for (size_t i = 0; i < getNumChoices(); ++i)
        if (static_cast<int64_t>(i) != current && isChoiceEnabled(i))
            candidates.push_back(i);
    // Nothing to draw from (no other enabled choice): nothing changes.
    if (candidates.empty())
        return;
    const size_t pick = candidates[static_cast<size_t>(std::rand()) % candidates.size()];
    setValueByIndex(pick, info);
}

template <typename T>
bool ParamChoice<T>::setValueByChoice(const Choice& choice, ValueChangeInfo info)
{
    const int64_t index = indexOf(&choice);
    if (index < 0 || !choice.enabled)
        return false;
    return this->setValueNormalized(positionOf(static_cast<size_t>(index)), info);
}

template <typename T>
bool ParamChoice<T>::setValueByName(const std::string& name, ValueChangeInfo info)
{
    const int64_t index = indexOf(getChoiceByName(name));
    if (index < 0)
        return false;
    return this->setValueNormalized(positionOf(static_cast<size_t>(index)), info);
}

template <typename T>
void ParamChoice<T>::incrementNormalized(double delta, bool wrap, ValueChangeInfo info)
{
    if (getNumChoices() < 2)
        return;
    const double moved = this->valueNormalized + delta;
    // Whole units at once, so that any finite step ends; a non-finite one changes nothing.
    if (!std::isfinite(moved))
        return;
    this->setValueNormalized(RangedParam<T>::foldNormalized(moved, wrap), info);
}

template <typename T>
void ParamChoice<T>::resetToDefaultValue()
{
    Parameter<T>::resetToDefault(ValueChangeInfo());
}

template <typename T>
void ParamChoice<T>::setStartValueNormalized(double start, ValueChangeInfo)
{
    RangedParam<T>::setStartValueNormalized(start, ValueChangeInfo());
}

template <typename T>
void ParamChoice<T>::setStopValueNormalized(double stop, ValueChangeInfo)
{
    RangedParam<T>::setStopValueNormalized(stop, ValueChangeInfo());
}

template <typename T>
const std::string& ParamChoice<T>::getParamNodeName() const
{
    static const std::string param_name = std::string("ParamChoice[") + ParamTypeName<T>::text + "]";
    return param_name;
}

template <typename T>
bool ParamChoice<T>::needsToWriteStateDerived()
{
    return storeChoices || !ParamTraits<T>::equals(this->value, this->defaultValue) ||
           ParamBase::needsToWriteStateDerived();
}

template <typename T>
XmlNode* ParamChoice<T>::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = RangedParam<T>::writeStateDerived(pool, force);
    element->append_attribute(createAttribute(pool, "storeChoices", storeChoices));
    if (storeChoices)
        for (Choice& choice : choices)
            if (XmlNode* child = choice.writeState(pool, force))
                element->append_node(child);
    return element;
}

template <typename T>
void ParamChoice<T>::readStateDerived(const XmlNode* node)
{
    RangedParam<T>::readStateDerived(node);
    bool elementStoresChoices = false;
    detail::readAttributeIfReadable(node, "storeChoices", elementStoresChoices);
    if (!elementStoresChoices)
        return;
    clearChoices();
    forEachChildOfType(node, "Choice", [this](XmlNode* child) {
        const XmlAttribute* nameAttribute = child->first_attribute("name");
        if (!nameAttribute)
            return;
        const std::string name(nameAttribute->value(), nameAttribute->value_size());
        // A name repeated in one document refines the choice read first.
        if (Choice* existing = getChoiceByName(name))
        {
            existing->readState(child, false);
            return;
        }
        Choice read(name, T{}, true, true);
        read.readState(child, false);
        addChoice(read);
    });
}

template <typename T>
ParamBase* ParamChoice<T>::createParamFromXmlNode(const XmlNode* node)
{
    std::string type, name;
    if (!readFactoryTypeAndName(node, type, name))
        return nullptr;
    ParamBase* param = nullptr;
    if (type == XmlUtils::getTypeIDName(int()))
        param = new ParamChoice<int>(name, 0, 0);
    else if (type == XmlUtils::getTypeIDName(static_cast<unsigned long long>(0)))
        param = new ParamChoice<unsigned long long>(name, 0ull, 0ull);
    else
        return nullptr;
    param->readState(node, false);
    return param;
}

// The nine value types; their code is built once, in the library.
extern template class ParamChoice<int>;
extern template class ParamChoice<unsigned long>;
extern template class ParamChoice<float>;
extern template class ParamChoice<CodecFourCC>;
extern template class ParamChoice<unsigned long long>;
extern template class ParamChoice<Color>;
extern template class ParamChoice<YUVColorSpace>;
extern template class ParamChoice<YUVColorRange>;
extern template class ParamChoice<double>;

} // namespace zk
