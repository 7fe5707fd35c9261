#pragma once

#include "qn/dmx/QNDmxData.h"
#include "params/parameters/ZKParamContainer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qn {

// The base of a DMX output: it keeps the last frame it sent and sends it again when nothing went
// out for more than a second, so a receiver that dropped a packet catches up.
class DmxOutput
{
public:
    using Clock = std::function<double()>;

    // The clock gives milliseconds; JUCE's millisecond counter by default.
    explicit DmxOutput(Clock clock = {});
    virtual ~DmxOutput() = default;

    // Notes the time and keeps 512 bytes of the frame; a kind sends it on.
    virtual void send(const uint8_t* data);
    // Sends the last frame again after a second without sending; nothing before the first.
    void update();

    const DmxData& getData() const { return data; }
    std::shared_ptr<zk::ParamContainer> getParams() const { return params; }

protected:
    std::shared_ptr<zk::ParamContainer> params = std::make_shared<zk::ParamContainer>("Params", false);

private:
    Clock clock;
    DmxData data;
    std::atomic<double> lastSendTime{ 0.0 };
    // Nothing is repeated before a first frame: a new output would send an empty universe as
    // soon as it had a target, racing the frame it is about to be given.
    std::atomic<bool> sentOnce{ false };
};

} // namespace qn
