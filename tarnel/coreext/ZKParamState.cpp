#include "tarnel/coreext/ZKParamState.h"

#include <utility>

namespace zk {

ParamState::ParamState(const std::string& name, std::vector<std::string> stateNames, unsigned int initialValue)
    : Param<unsigned int>(name, initialValue), names(std::move(stateNames))
{
}

std::string ParamState::getStringAt(size_t index) const
{
    return index < names.size() ? names[index] : std::string();
}

bool ParamState::setValue(const unsigned int& newValue, ValueChangeInfo info)
{
    if (newValue >= names.size())
        return false;
    return Param<unsigned int>::setValue(newValue, info);
}

void ParamState::setDefaultValue(const unsigned int& newDefault)
{
    if (newDefault < names.size())
        Param<unsigned int>::setDefaultValue(newDefault);
}

void ParamState::defaultChanged(const unsigned int& sharedValue)
{
    if (sharedValue < names.size())
        Param<unsigned int>::defaultChanged(sharedValue);
}

void ParamState::readStateDerived(const XmlNode* node)
{
    // A saved index is a number from a file: one that names no state would break the invariant
    // every reader of the names relies on.
    ParamBase::readStateDerived(node);
    unsigned int read = 0;
    if (readAttribute(node->first_attribute("default"), &read) && read < names.size())
        defaultValue = read;
    if (readAttribute(node->first_attribute("value"), &read) && read < names.size())
        value.store(read);
}

} // namespace zk
