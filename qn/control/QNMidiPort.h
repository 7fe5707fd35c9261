#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class ControlSurfaceCentre;
class MidiBackend;
class MidiController;
class MidiInputDevice;
class MidiOutputDevice;

// A port name split into the name the system lists and which of the devices of that name it is.
struct MidiPortName
{
    std::string base;
    int index = 0;
};

// The first " (n)" with n from 2 up names the n-th device of the name before it; a name without
// one is the first of its own name.
MidiPortName splitMidiPortName(const std::string& name);
// The name, then for each extra device of that name the name with " (2)", " (3)" and so on.
std::vector<std::string> makeMidiPortNames(const std::string& name, int extraOccurrences);
// Position of the index-th entry equal to the base name in the list, or -1.
int findMidiDeviceIndex(const std::vector<std::string>& list, const MidiPortName& name);

// One MIDI device as the user sees it: a name under which the system offers an input, an output
// or both. The message thread opens and closes the sides; the MIDI thread sends and finishes
// output closes; any thread may look at the state.
class MidiPort : public std::enable_shared_from_this<MidiPort>
{
public:
    // Output states.
    static constexpr int kOutputClosed = 0;
    static constexpr int kOutputOneOff = 1;
    static constexpr int kOutputEnabled = 2;
    // How long a close waits for the MIDI thread before it reports the close as stuck.
    static constexpr int kCloseWaitMs = 3000;

    MidiPort(MidiController* owner, std::string name, bool hasInput, bool hasOutput);
    ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    const std::string& getName() const { return name; }
    bool getHasInput() const { return hasInput.load(); }
    bool getHasOutput() const { return hasOutput.load(); }
    MidiController* getOwner() const { return owner; }
    bool isInputEnabled() const { return inputEnabled.load(); }
    int getOutputState() const { return outputState.load(); }
    bool isOutputEnabled() const { return outputState.load() == kOutputEnabled; }
    bool getIsClockSource() const { return isClockSource.load(); }
    // Compares with the open input without its lock: called for every received message.
    bool ownsInput(const MidiInputDevice* device) const;
    // The id of the name in raw input keys, and the name entered once in the table of names.
    uint32_t getDeviceId() const { return deviceId; }
    void registerDeviceName();
    std::shared_ptr<MidiInputDevice> getInputDevice() const;
    std::shared_ptr<MidiOutputDevice> getOutputDevice() const;
    bool hasOutputDevice() const;

    bool openInput();
    bool closeInput();
    bool openOutput();
    void closeOutput();
    bool stillExists();
    bool resume();
    bool setClockSource(bool on);

    // Opens what a one-off send needs; the output device, or null.
    std::shared_ptr<MidiOutputDevice> getOutputForSending();
    // Queued one-off sends not yet sent: a one-off output stays open while there are any.
    void addPendingSend() { ++pendingSends; }
    void endPendingSend();
    // On the MIDI thread after a send: lets the message thread close a one-off output.
    void sendChangeMessage();
    void closeTemporaryOutput();
    // The MIDI thread's half of an output close: the all-off sequence, then the device goes.
    void closeOutputNow();
    // Logs which control surface the port now has.
    void announceControlSurface();

    // Where the "[MIDI] Opened" and "[MIDI] Closed" lines go; standard output when null.
    static void setLineWriter(std::function<void(const std::string&)> writer);

private:
    friend class MidiPortRegistry;

    MidiPortName splitName() const { return splitMidiPortName(name); }
    MidiBackend* backend() const;
    ControlSurfaceCentre* centre() const;
    void startSurfaceDetection();
    void dropSurface();
    void releaseInputDevice();
    std::shared_ptr<MidiInputDevice> openInputDevice();
    // Opens the output device; a state other than closed is stored with it.
    bool openOutputDevice(int state);
    void closeOutputDevice();
    void finishOutputClose();
    static void writeLine(const std::string& line);

    MidiController* owner;
    const std::string name;
    const uint32_t deviceId;
    std::atomic<bool> deviceNameRegistered{ false };
    std::atomic<bool> hasInput;
    std::atomic<bool> hasOutput;
    std::atomic<bool> inputEnabled{ false };
    std::atomic<int> outputState{ kOutputClosed };
    std::atomic<bool> isClockSource{ false };
    // 4 idle, 0 close requested, 1 closing on the MIDI thread, 2 closed by it, 3 acknowledged.
    std::atomic<int> closeState{ 4 };
    // Set by a requester that stopped waiting: the MIDI thread then ends the close on its own.
    std::atomic<bool> closeAbandoned{ false };
    std::atomic<int> pendingSends{ 0 };

    mutable std::mutex devicesLock;
    std::shared_ptr<MidiInputDevice> midiInput;
    // midiInput's address, set with it under the lock; only ever compared, never followed.
    std::atomic<const MidiInputDevice*> inputIdentity{ nullptr };
    std::shared_ptr<MidiOutputDevice> midiOutput;
};

// The process-wide list of ports, in discovery order, and the snapshot every controller copies.
// Lock order: registryLock before portsLock.
class MidiPortRegistry
{
public:
    static MidiPortRegistry& getInstance();

    // The first port with exactly that name, or none.
    std::shared_ptr<MidiPort> findPort(const std::string& name) const;
    std::vector<std::shared_ptr<MidiPort>> getPortList() const;
    // Replaces the list and publishes it (for whoever knows the ports without scanning).
    void setPorts(std::vector<std::shared_ptr<MidiPort>> list);

    // The flag raised for the controller whenever the ports are published again.
    std::shared_ptr<std::atomic<bool>> registerController(MidiController* controller);
    void unregisterController(MidiController* controller);
    // Copies the snapshot into `destination` when it changed for this controller, or on force.
    bool getPorts(std::vector<std::shared_ptr<MidiPort>>& destination, MidiController* controller, bool force);
    void publishPorts();

    // Brings the ports in line with the backend's lists; true when a port came or went.
    bool scanDevices(MidiController& owner, MidiBackend& backend);
    void closeAllOutputs();
    void closeAllPorts();
    std::shared_ptr<MidiInputDevice> setClockSourceByName(const std::string& name);
    std::string getClockSourceName() const;

    int getNumInputsEnabled() const { return numInputsEnabled.load(); }
    int getNumOutputsEnabled() const { return numOutputsEnabled.load(); }

private:
    friend class MidiPort;
    MidiPortRegistry() = default;
    static void countDown(std::atomic<int>& counter);

    mutable juce::CriticalSection portsLock;
    std::vector<std::shared_ptr<MidiPort>> ports;
    mutable juce::CriticalSection registryLock;
    std::vector<std::shared_ptr<MidiPort>> snapshot;
    std::map<MidiController*, std::shared_ptr<std::atomic<bool>>> controllers;
    std::atomic<int> numInputsEnabled{ 0 };
    std::atomic<int> numOutputsEnabled{ 0 };
};

} // namespace qn
