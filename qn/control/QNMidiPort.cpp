#include "control/QNMidiPort.h"

#include <utility>

namespace qn {

MidiPort::MidiPort(MidiController* o, std::string n, bool input, bool output)
    : owner(o), name(std::move(n)), hasInput(input), hasOutput(output)
{
}

MidiPortRegistry& MidiPortRegistry::getInstance()
{
    // Lives to the end of the process: MIDI threads may still ask during shutdown.
    static MidiPortRegistry* instance = new MidiPortRegistry();
    return *instance;
}

std::shared_ptr<MidiPort> MidiPortRegistry::findPort(const std::string& name) const
{
    const juce::ScopedLock hold(portsLock);
    for (const auto& port : ports)
        if (port && port->getName() == name)
            return port;
    return {};
}

std::vector<std::shared_ptr<MidiPort>> MidiPortRegistry::getPortList() const
{
    const juce::ScopedLock hold(portsLock);
    return ports;
}

void MidiPortRegistry::setPorts(std::vector<std::shared_ptr<MidiPort>> list)
{
    const juce::ScopedLock hold(portsLock);
    ports = std::move(list);
}

} // namespace qn
