#pragma once

#include "tarnel/coreext/ZKParamUnsigned.h"

#include <string>
#include <vector>

namespace zk {

// A parameter whose value is the index of one of a fixed list of named states. Values and
// defaults not below the number of states are refused, from setters and from XML alike; only the
// constructor's value is taken as given. Shortcut input and MIDI output recognise it by its type
// and read the state names.
class ParamState : public Param<unsigned int>
{
public:
    // The value is also the default.
    ParamState(const std::string& name, std::vector<std::string> stateNames, unsigned int initialValue);
    ~ParamState() override = default;

    // Empty when the index is not below the number of states.
    std::string getStringAt(size_t index) const;
    size_t getNumStates() const { return names.size(); }

    // False, changing nothing, for a value not below the number of states.
    bool setValue(const unsigned int& newValue, ValueChangeInfo info) override;
    // Ignores a default not below the number of states.
    void setDefaultValue(const unsigned int& newDefault) override;
    // A shared default that names no state is ignored as well.
    void defaultChanged(const unsigned int& sharedValue) override;

    // "default" and "value" are taken only when they name a state.
    void readStateDerived(const XmlNode* node) override;

private:
    const std::vector<std::string> names;
};

} // namespace zk
