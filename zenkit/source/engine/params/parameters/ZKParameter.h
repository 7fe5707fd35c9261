#pragma once

#include "params/parameters/ZKDefaults.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamValue.h"
#include "params/xml/ZKXmlTools.h"

#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace zk {

// Per-type helpers of typed parameters: the value equality every algorithm uses and the type's
// name inside getParamNodeName (g++'s type-info name for the library's value classes).
template <typename T>
struct ParamTraits
{
    static bool equals(const T& a, const T& b) { return a == b; }
};

template <typename T>
struct ParamTypeName;

template <> struct ParamTypeName<unsigned long> { static constexpr const char* text = "unsigned long"; };
template <> struct ParamTypeName<int> { static constexpr const char* text = "int"; };
template <> struct ParamTypeName<File> { static constexpr const char* text = "N2zk4FileE"; };
template <> struct ParamTypeName<float> { static constexpr const char* text = "float"; };
template <> struct ParamTypeName<double> { static constexpr const char* text = "double"; };
template <> struct ParamTypeName<CodecFourCC> { static constexpr const char* text = "N2zk11CodecFourCCE"; };
template <> struct ParamTypeName<FrameRate> { static constexpr const char* text = "N2zk9FrameRateE"; };
template <> struct ParamTypeName<bool> { static constexpr const char* text = "bool"; };
template <> struct ParamTypeName<std::string> { static constexpr const char* text = "std::string"; };
template <> struct ParamTypeName<Color> { static constexpr const char* text = "zk::Color"; };
template <> struct ParamTypeName<YUVColorSpace> { static constexpr const char* text = "N2zk13YUVColorSpaceE"; };
template <> struct ParamTypeName<YUVColorRange> { static constexpr const char* text = "N2zk13YUVColorRangeE"; };
template <> struct ParamTypeName<unsigned long long> { static constexpr const char* text = "unsigned long long"; };
// Value types that only input messages use so far.
template <> struct ParamTypeName<unsigned char> { static constexpr const char* text = "unsigned char"; };
template <> struct ParamTypeName<unsigned short> { static constexpr const char* text = "unsigned short"; };
template <> struct ParamTypeName<unsigned int> { static constexpr const char* text = "unsigned int"; };

// The start value of a new frame-rate entry in the per-type defaults.
template <>
struct DefaultsInitialValue<FrameRate>
{
    static FrameRate get() { return FrameRate(25, 1); }
};

// A parameter with a value of type T and a default of the same type. setValue stores, runs the
// kind's hook and tells listeners as its change type says; the value can follow a named shared
// default; the value and default are saved as the attributes "default" and "value".
//
// setValue may run on any thread and tells listeners on that thread. The value itself may be read
// and written from any thread (see ParamValue); getValue returns a copy for that reason.
template <typename T>
class Parameter : public ParamBase, public Defaults<T>::Listener
{
public:
    Parameter(const std::string& name, const T& initialValue, const T& initialDefault,
              PhaseSourceFactory phaseSourceFactory)
        : ParamBase(name, std::move(phaseSourceFactory)), value(initialValue), defaultValue(initialDefault)
    {
        // Text and file values cannot be animated.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, File>)
            enableAnimation(false);
    }

    // The value is also the default; no default phase source.
    Parameter(const std::string& name, const T& initialValue)
        requires(std::is_same_v<T, int> || std::is_same_v<T, File> || std::is_same_v<T, float> ||
                 std::is_same_v<T, double> || std::is_same_v<T, FrameRate> || std::is_same_v<T, bool> ||
                 std::is_same_v<T, std::string>)
        : Parameter(name, initialValue, initialValue, {})
    {
    }

    ~Parameter() override
    {
        setDefaultNameToUpdateFrom("");
    }

    // True when the value was stored.
    virtual bool setValue(const T& newValue, ValueChangeInfo info);
    virtual T getValue() const { return value.load(); }
    // Stores the default; nothing is sent and the value stays.
    virtual void setDefaultValue(const T& newDefault) { defaultValue = newDefault; }
    void defaultChanged(const T& sharedValue) override;
    // Called after every real change of the stored value; for derived kinds.
    virtual void absoluteValueChangedDerived(ValueChangeInfo info) {}

    const T& getDefaultValue() const { return defaultValue; }

    // Leaves the shared default it followed, then follows the named one (none when empty). Joining
    // reports the shared value at once, under the registry's lock.
    void setDefaultNameToUpdateFrom(const std::string& name);
    const std::string& getDefaultNameToUpdateFrom() const { return defaultName; }

    // ParamBase.
    void resetToDefault(const ValueChangeInfo& info) override;
    bool isAtDefault() const override { return ParamTraits<T>::equals(value.load(), defaultValue); }
    std::string getValueAsString() const override;
    const std::string& getParamNodeName() const override;

    // XmlCapable: reading reports a changed value (source XmlState) before StateChange_Read.
    void readState(const XmlNode* node, bool ignoreNodeName) override;
    using ParamBase::readState;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Builds a plain parameter from a "Param" element by its "T" word (INT32, FLOAT, DOUBLE, BOOL,
    // STRING); null for any other or a missing one. The caller owns the result.
    static ParamBase* createParamFromXmlNode(const XmlNode* node);

protected:
    ParamValue<T> value;
    T defaultValue;
    std::string defaultName;
    std::vector<std::unique_ptr<AnimationInputBase>> animationInputs;
};

template <typename T>
bool Parameter<T>::setValue(const T& newValue, ValueChangeInfo info)
{
    info.replaceDefaultType(getDefaultChangeType());
    if (!ParamTraits<T>::equals(newValue, value.load()))
    {
        value = newValue;
        absoluteValueChangedDerived(info);
    }
    else
    {
        // An animation re-applies its value even when it stayed.
        if (info.changeType != ChangeType_AlwaysNotify && info.source != ChangeSource::Animation)
            return false;
        value = newValue;
    }
    if (info.changeType == ChangeType_NotifyOnChange || info.changeType == ChangeType_AlwaysNotify)
        stateChanged(ChangeInfo(info));
    return true;
}

template <typename T>
void Parameter<T>::defaultChanged(const T& sharedValue)
{
    if (isAtDefault())
    {
        defaultValue = sharedValue;
        resetToDefault(ValueChangeInfo());
    }
    else
    {
        setDefaultValue(sharedValue);
    }
}

template <typename T>
void Parameter<T>::setDefaultNameToUpdateFrom(const std::string& name)
{
    if (!defaultName.empty())
        Defaults<T>::removeListener(this, defaultName);
    defaultName = name;
    if (!defaultName.empty())
        Defaults<T>::addListener(this, defaultName);
}

template <typename T>
void Parameter<T>::resetToDefault(const ValueChangeInfo& info)
{
    // A copy: setValue may be given a reference into this object.
    const T target = defaultValue;
    setValue(target, info);
    stateChanged(ChangeInfo(ChangeSource::Unknown, StateChange_Reset, -1.0));
}

template <typename T>
std::string Parameter<T>::getValueAsString() const
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << value.load();
    return os.str();
}

template <typename T>
const std::string& Parameter<T>::getParamNodeName() const
{
    static const std::string param_name = std::string("Parameter[") + ParamTypeName<T>::text + "]";
    return param_name;
}

template <typename T>
void Parameter<T>::readState(const XmlNode* node, bool ignoreNodeName)
{
    if (!canReadState(node, ignoreNodeName))
        return;
    readStatePre();
    readStateCommon(node);
    const T before = value.load();
    readStateDerived(node);
    if (!ParamTraits<T>::equals(before, value.load()))
        stateChanged(ChangeInfo(ChangeSource::XmlState, StateChange_Value, -1.0));
    readStatePost();
}

template <typename T>
bool Parameter<T>::needsToWriteStateDerived()
{
    return !ParamTraits<T>::equals(value.load(), defaultValue) || ParamBase::needsToWriteStateDerived();
}

template <typename T>
XmlNode* Parameter<T>::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = ParamBase::writeStateDerived(pool, force);
    const T current = value.load();
    const std::string type = XmlUtils::getTypeIDName(current);
    if (type != XmlUtils::unknownTypeID)
        element->append_attribute(createAttribute(pool, "T", type));
    element->append_attribute(createAttribute(pool, "default", defaultValue));
    element->append_attribute(createAttribute(pool, "value", current));
    return element;
}

template <typename T>
void Parameter<T>::readStateDerived(const XmlNode* node)
{
    ParamBase::readStateDerived(node);
    if (const XmlAttribute* a = node->first_attribute("default"))
        readAttribute(a, &defaultValue);
    if (const XmlAttribute* a = node->first_attribute("value"))
    {
        T read = value.load();
        readAttribute(a, &read);
        value.store(read);
    }
}

// What the parameter factories read first: the type word "T" (false when there is none), then
// the "name" (empty when absent).
inline bool readFactoryTypeAndName(const XmlNode* node, std::string& type, std::string& name)
{
    const XmlAttribute* typeAttribute = node ? node->first_attribute("T") : nullptr;
    if (!typeAttribute)
        return false;
    type.assign(typeAttribute->value(), typeAttribute->value_size());
    name = readAttribute(node->first_attribute("name"), std::string());
    return true;
}

template <typename T>
ParamBase* Parameter<T>::createParamFromXmlNode(const XmlNode* node)
{
    std::string type, name;
    if (!readFactoryTypeAndName(node, type, name))
        return nullptr;
    ParamBase* param = nullptr;
    if (type == XmlUtils::getTypeIDName(int()))
        param = new Parameter<int>(name, 1, 1, {});
    else if (type == XmlUtils::getTypeIDName(float()))
        param = new Parameter<float>(name, 1.0f, 1.0f, {});
    else if (type == XmlUtils::getTypeIDName(double()))
        param = new Parameter<double>(name, 1.0, 1.0, {});
    else if (type == XmlUtils::getTypeIDName(bool()))
        param = new Parameter<bool>(name, true, true, {});
    else if (type == XmlUtils::getTypeIDName(std::string()))
        param = new Parameter<std::string>(name, std::string(), std::string(), {});
    else
        return nullptr;
    param->readState(node, false);
    return param;
}

// A typed parameter declared by name and value; the value is also the default and there is no
// default phase source. Param<bool> is a ranged parameter (ZKRangedParam.h, included below).
template <typename T>
class Param : public Parameter<T>
{
public:
    Param(const std::string& name, const T& initialValue) : Parameter<T>(name, initialValue, initialValue, {}) {}
    // An int switch set from a flag holds 0 or 1.
    Param(const std::string& name, bool initialValue)
        requires std::is_same_v<T, int>
        : Parameter<T>(name, fromFlag(initialValue), fromFlag(initialValue), {})
    {
    }

private:
    // Valid for every T, so that explicit instantiations of other types build on every compiler.
    static T fromFlag(bool flag)
    {
        if constexpr (std::is_same_v<T, int>)
            return flag ? 1 : 0;
        else
            return T();
    }
};

// The thirteen value types; their code is built once, in the library.
extern template class Parameter<unsigned long>;
extern template class Parameter<int>;
extern template class Parameter<File>;
extern template class Parameter<float>;
extern template class Parameter<double>;
extern template class Parameter<CodecFourCC>;
extern template class Parameter<FrameRate>;
extern template class Parameter<bool>;
extern template class Parameter<std::string>;
extern template class Parameter<Color>;
extern template class Parameter<YUVColorSpace>;
extern template class Parameter<YUVColorRange>;
extern template class Parameter<unsigned long long>;

extern template class Param<float>;
extern template class Param<double>;
extern template class Param<int>;
extern template class Param<unsigned long>;
extern template class Param<std::string>;
extern template class Param<File>;
extern template class Param<FrameRate>;

template <>
class Param<bool>;

} // namespace zk

// Param<bool> derives from RangedParam<bool>, which builds on this header: whichever of the two
// is included first, both are complete afterwards.
#include "params/parameters/ZKRangedParam.h"
