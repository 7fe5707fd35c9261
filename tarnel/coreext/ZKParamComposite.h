#pragma once

#include "params/parameters/ZKParamEvent.h"

#include <memory>
#include <string>

namespace zk {

// What a composite parameter offers whoever holds it: its boolean sibling, the sibling's path and
// itself as a parameter.
class ParamCompositeBase
{
public:
    virtual ~ParamCompositeBase() = default;
    // Empty when there is no sibling.
    virtual std::string getSiblingPath() const;
    virtual std::shared_ptr<Param<bool>> getSibling() const;
    virtual ParamBase& getParam() = 0;

protected:
    std::shared_ptr<Param<bool>> sibling;
};

template <typename Event, typename Sibling>
class ParamComposite;

// An event that carries a boolean state beside it (a point's Set event and its State). The
// sibling's state is saved in the event's element, as the element that the sibling writes inside
// a "Sibling" child; without a sibling the composite saves and reads as a plain event. An empty
// or missing "Sibling" child leaves the sibling as it was.
template <>
class ParamComposite<ParamEvent, Param<bool>> : public ParamEvent, public ParamCompositeBase
{
public:
    explicit ParamComposite(const std::string& name) : ParamEvent(name) {}
    ~ParamComposite() override = default;

    void setSibling(std::shared_ptr<Param<bool>> newSibling) { sibling = std::move(newSibling); }

    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    ParamBase& getParam() override { return *this; }
};

using ParamEventWithState = ParamComposite<ParamEvent, Param<bool>>;

} // namespace zk
