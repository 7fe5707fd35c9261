/*
 * Stores and stamps each frame, so that update() can pass it through the virtual send() again,
 * which also restarts the one-second wait.
 */
#include "qn/dmx/QNDmxOutput.h"

#include <juce_core/juce_core.h>

namespace qn {

DmxOutput::DmxOutput(Clock c)
    : clock(c ? std::move(c) : Clock([] { return static_cast<double>(juce::Time::getMillisecondCounter()); }))
{
}

void DmxOutput::send(const uint8_t* bytes)
{
    lastSendTime.store(clock());
    data.setData(bytes, DmxData::kNumChannels);
    // Set last, so update() never sees the flag before a frame is stored.
    sentOnce.store(true);
}

void DmxOutput::update()
{
    if (sentOnce.load() && clock() - lastSendTime.load() > 1000.0)
    {
        const DmxData::Values frame = data.getData();
        send(frame.data());
    }
}

} // namespace qn
