#pragma once

#include "tarnel/coreext/ZKOutputMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class ParamBase;
}

namespace qn {

class MidiController;
class Shortcut;

// Channel voice bytes of a note (velocity rounded), a controller (value truncated) or a pitch
// bend (14 bits, truncated); a 14-bit controller goes through appendMidiMessages.
juce::MidiMessage toMidiMessage(const zk::BaseMidiOutputMessage& message);
// A 14-bit controller as its MSB then its LSB controller; anything else as one message.
void appendMidiMessages(const zk::BaseMidiOutputMessage& message,
                        std::vector<std::pair<juce::MidiMessage, std::string>>& list);

// Queues feedback with the controller that owns it; never waits for a port.
class MidiOutputDestination : public zk::OutputDestination<zk::BaseMidiOutputMessage>
{
public:
    explicit MidiOutputDestination(MidiController& owner) : controller(owner) {}
    void send(const zk::BaseMidiOutputMessage& message) override;

private:
    MidiController& controller;
};

// The MIDI message that shows the parameter's state through the shortcut's input, or none.
std::unique_ptr<zk::BaseMidiOutputMessage> createMidiOutputMessage(const zk::ParamBase* param, Shortcut* shortcut);
std::unique_ptr<zk::BaseMidiOutputMessage> createNoteOutputMessage(const zk::ParamBase* param, Shortcut* shortcut);
std::unique_ptr<zk::BaseMidiOutputMessage> createControllerOutputMessage(const zk::ParamBase* param,
                                                                         Shortcut* shortcut);
std::unique_ptr<zk::BaseMidiOutputMessage> createPitchBendOutputMessage(const zk::ParamBase* param,
                                                                        Shortcut* shortcut);

} // namespace qn
