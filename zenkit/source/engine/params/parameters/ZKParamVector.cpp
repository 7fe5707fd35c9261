/*
 * Keeps a list of values under one lock and moves it between memory, XML and other threads.
 * Saving, loading, refreshing, replacing and copying each hold that lock while they touch the
 * list, whereas update tells listeners only after letting it go. The member templates are built at
 * the end for text and float.
 */
#include "params/parameters/ZKParamVector.h"

#include "animation/time/ZKTimeInfo.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/xml/ZKXmlTools.h"

namespace zk {

template <typename T>
ParamVector<T>::ParamVector(const std::string& name) : ParamBase(name, {})
{
    nodeName = "ParamVector";
}

template <typename T>
ParamVector<T>::~ParamVector() = default;

template <typename T>
XmlNode* ParamVector<T>::writeStateDerived(XmlPool& pool, bool)
{
    // The flag is ignored, so an empty list still yields an element, one without children.
    XmlNode* element = createElement(pool);
    ScopedLock lock(valuesLock);
    for (const T& value : values)
    {
        XmlNode* child = createNode(pool, "Value");
        child->append_attribute(createAttribute(pool, "value", value));
        element->append_node(child);
    }
    return element;
}

template <typename T>
void ParamVector<T>::readStateDerived(const XmlNode* node)
{
    // A read replaces the list: loading the same state twice must not double it.
    std::vector<T> read;
    for (const XmlNode* child = node->first_node("Value"); child; child = child->next_sibling("Value"))
    {
        // A child without a readable value is skipped and leaves no empty entry behind.
        T value{};
        if (readAttribute(child->first_attribute("value"), &value))
            read.push_back(std::move(value));
    }
    // Parsing is finished before locking, and since `read` was declared earlier, the old entries
    // are destroyed after the lock is released.
    ScopedLock lock(valuesLock);
    values.swap(read);
}

template <typename T>
bool ParamVector<T>::update(const TimeInfo& info)
{
    if (!refresher)
        return false;
    bool changed = false;
    {
        ScopedLock lock(valuesLock);
        changed = refresher->refresh(values);
    }
    if (changed)
        stateChanged(ChangeInfo(StateChange_Value, info.getTime()));
    return false;
}

template <typename T>
void ParamVector<T>::setValues(const std::vector<T>& newValues)
{
    ScopedLock lock(valuesLock);
    values.assign(newValues.begin(), newValues.end());
}

template <typename T>
void ParamVector<T>::copyValues(std::vector<T>& out) const
{
    ScopedLock lock(valuesLock);
    out.assign(values.begin(), values.end());
}

template <typename T>
std::vector<T> ParamVector<T>::getValuesCopy() const
{
    std::vector<T> out;
    copyValues(out);
    return out;
}

ParamStrings::ParamStrings(const std::string& name) : ParamVector<std::string>(name)
{
    // Runs after the base constructor's body, so this name replaces "ParamVector"; a float list
    // keeps that one.
    nodeName = "ParamStrings";
}

ParamStrings::~ParamStrings() = default;

template class ParamVector<std::string>;
template class ParamVector<float>;

} // namespace zk
