#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "qn/widgets/QNCmd.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>

namespace zk {
template <typename T>
class Param;
}

namespace qn {

// One received MIDI message as a monitor shows it.
struct MidiMonitorMessage
{
    juce::Time time;
    // The port it came in on, or the input device's own name when no port owns that input.
    std::string portName;
    juce::MidiMessage message;
};

class MidiMonitorListener
{
public:
    virtual ~MidiMonitorListener() = default;
    virtual void monitorMessageReceived(MidiMonitorMessage message) = 0;
};

using MidiMonitorBroadcaster = zk::Broadcaster<MidiMonitorListener, 64, 96>;

// A command that flips the parameter; it holds the parameter weakly, so one that is gone (or an
// empty pointer) makes it do nothing.
Cmd makeParamToggleCommand(const std::shared_ptr<zk::Param<bool>>& param);

} // namespace qn
