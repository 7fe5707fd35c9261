#pragma once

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
// entry. Owners fill and read `values` directly; changing it tells nobody unless the owner calls
// stateChanged. No lock: the owner serialises access to the list.
template <typename T>
class ParamVector : public ParamBase
{
public:
    explicit ParamVector(const std::string& name);
    ~ParamVector() override;

    // Nothing is written for an empty list unless forced.
    bool needsToWriteStateDerived() override { return !values.empty(); }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Replaces the list with the readable "Value" children, in document order.
    void readStateDerived(const XmlNode* node) override;
    // Tells the listeners when the refresher changed the list; false.
    bool update(const TimeInfo& info) override;

    void setRefresher(ParamVectorRefresher<T>* newRefresher) { refresher = newRefresher; }

    std::vector<T> values;

private:
    ParamVectorRefresher<T>* refresher = nullptr;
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
