#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace qn {

class MidiController;

// One MIDI device as the user sees it: a name under which the system offers an input, an output
// or both. Only what shortcuts ask of a port so far; opening and closing the devices come with
// the MIDI controller.
class MidiPort
{
public:
    MidiPort(MidiController* owner, std::string name, bool hasInput, bool hasOutput);

    const std::string& getName() const { return name; }
    bool getHasInput() const { return hasInput; }
    bool getHasOutput() const { return hasOutput; }
    MidiController* getOwner() const { return owner; }

private:
    MidiController* owner;
    std::string name;
    bool hasInput;
    bool hasOutput;
};

// The process-wide list of known ports, in discovery order. The MIDI controller fills it from the
// system's device lists; until then whoever knows the ports (tests) sets them.
class MidiPortRegistry
{
public:
    static MidiPortRegistry& getInstance();

    // The first port with exactly that name, or none.
    std::shared_ptr<MidiPort> findPort(const std::string& name) const;
    std::vector<std::shared_ptr<MidiPort>> getPortList() const;
    void setPorts(std::vector<std::shared_ptr<MidiPort>> list);

private:
    MidiPortRegistry() = default;

    mutable juce::CriticalSection portsLock;
    std::vector<std::shared_ptr<MidiPort>> ports;
};

} // namespace qn
