#pragma once

#include "params/parameters/ZKParamBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class ParamParamLink;

// Asked by getLinkedParam(true) whether a link still holds; not owned by the link.
class ParamLinkChecker
{
public:
    virtual ~ParamLinkChecker() = default;
    virtual bool isLinkValid(const ParamParamLink& link) = 0;
};

// A parameter that stands for another one: it listens to the linked parameter and repeats each of
// its value and state changes to its own listeners as a state change with the same change
// information. Code that meets a parameter follows a link to its linked parameter first. A link
// saves no state of its own.
//
// Changes are repeated on the thread that changed the linked parameter. Linking and unlinking
// change the linked parameter's listener list under that list's own lock; the linked pointer
// itself is set by the link's owner, on one thread.
class ParamParamLink : public ParamBase, public ParamListener
{
public:
    ParamParamLink(const std::string& name, std::shared_ptr<ParamBase> linked, ParamLinkChecker* checker);
    // Unlinks, which tells the listeners once more when a parameter was linked.
    ~ParamParamLink() override;

    // The same parameter again only replaces index and checker and tells nobody; another one
    // moves the listening over, tells the listeners a Value state change and runs the hook.
    void setLinkedParam(std::shared_ptr<ParamBase> linked, int32_t index, ParamLinkChecker* checker);
    void unlink();
    // With check and a checker that says no: empty.
    std::shared_ptr<ParamBase> getLinkedParam(bool check) const;
    int32_t getLinkIndex() const { return linkIndex; }

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override { return nullptr; }
    void readStateDerived(const XmlNode* node) override {}

    // ParamListener: both reach this link's listeners as state changes.
    void valueChanged(ParamBase& param, ChangeInfo info) override;
    void stateChanged(ParamBase& param, ChangeInfo info) override;
    using ParamBase::stateChanged;

protected:
    // After the linked parameter was replaced by a different one.
    virtual void linkedParamChanged() {}

private:
    std::shared_ptr<ParamBase> linkedParam;
    int32_t linkIndex = -1;
    ParamLinkChecker* linkChecker = nullptr;
};

} // namespace zk
