#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "params/parameters/ZKParamBase.h"

#include <string>
#include <vector>

namespace zk {

// Refreshes a vector parameter's list during the update pass; true when it changed the list.
template <typename T>
class ParamVectorRefresher
{
public:
    virtual ~ParamVectorRefresher() = default;
    virtual bool refresh(std::vector<T>& values) = 0;
};

// A named list of values (text or float) with a path, listeners and XML: one "Value" child per
// entry. Changing the list tells nobody unless the owner calls stateChanged.
//
// The owner may use `values` directly on its own thread. A list that other threads read (a
// spectrum its producer replaces while an animation reads it) is replaced with setValues and
// read with copyValues, which take the list's lock; saving, reading and refreshing take it too.
template <typename T>
class ParamVector : public ParamBase
{
public:
    explicit ParamVector(const std::string& name);
    ~ParamVector() override;

    // Nothing is written for an empty list unless forced.
    bool needsToWriteStateDerived() override
    {
        ScopedLock lock(valuesLock);
        return !values.empty();
    }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Replaces the list with the readable "Value" children, in document order.
    void readStateDerived(const XmlNode* node) override;
    // Tells the listeners when the refresher changed the list; false.
    bool update(const TimeInfo& info) override;

    void setRefresher(ParamVectorRefresher<T>* newRefresher) { refresher = newRefresher; }

    // Replaces the list under its lock, reusing its storage.
    void setValues(const std::vector<T>& newValues);
    // Copies the list into `out` under its lock, reusing out's storage.
    void copyValues(std::vector<T>& out) const;
    std::vector<T> getValuesCopy() const;

    std::vector<T> values;

private:
    ParamVectorRefresher<T>* refresher = nullptr;
    mutable CriticalSection valuesLock{ false, "ParamVector values" };
};

// A list of texts saved as "ParamStrings".
class ParamStrings : public ParamVector<std::string>
{
public:
    explicit ParamStrings(const std::string& name);
    ~ParamStrings() override;
};

extern template class ParamVector<std::string>;
extern template class ParamVector<float>;

} // namespace zk
