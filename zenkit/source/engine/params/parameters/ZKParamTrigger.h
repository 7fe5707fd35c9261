#pragma once

#include "params/parameters/ZKParamBase.h"

#include <atomic>
#include <string>

namespace zk {

// A value-less momentary action. trigger sets a pending flag and tells every listener at once;
// the consumer clears the flag when it acts on it, so several triggers between two consumes act
// once. Never saved.
//
// trigger and consumeTriggered may run on different threads: the flag is exchanged atomically,
// so a trigger between two consumes is consumed exactly once.
class ParamTrigger : public ParamBase
{
public:
    explicit ParamTrigger(const std::string& name);
    ~ParamTrigger() override;

    void trigger(ValueChangeInfo info = ValueChangeInfo());
    bool consumeTriggered() { return triggered.exchange(false, std::memory_order_acq_rel); }

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override { return nullptr; }
    void readStateDerived(const XmlNode* node) override {}
    const std::string& getParamNodeName() const override;

private:
    std::atomic<bool> triggered{ false };
};

} // namespace zk
