#pragma once

// What the MIDI harnesses give a shortcut manager set: a controller without ports, made once and
// never destroyed (the set needs one to build its MIDI parts; the fuzzed one is made per input).
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"

#include <memory>
#include <string>
#include <vector>

namespace zkfuzz {

class NoPorts : public qn::MidiBackend
{
public:
    std::vector<std::string> getInputNames() override { return {}; }
    std::vector<std::string> getOutputNames() override { return {}; }
    std::shared_ptr<qn::MidiInputDevice> openInput(int, qn::MidiDeviceCallback*) override { return nullptr; }
    std::shared_ptr<qn::MidiOutputDevice> openOutput(int) override { return nullptr; }
};

inline qn::MidiController& setController()
{
    static auto* controller = new qn::MidiController(std::make_shared<NoPorts>());
    return *controller;
}

} // namespace zkfuzz
