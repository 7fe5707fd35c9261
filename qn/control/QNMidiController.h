#pragma once

#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNMidiMonitor.h"
#include "qn/control/QNMidiOutput.h"
#include "core/devices/ZKDeviceChange.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/xml/ZKXmlCapable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class ParamTrigger;
}

namespace qn {

class ControlSurface;
class ControlSurfaceCentre;
class MidiPort;
class MidiShortcutManager;

// -1 while no sync device is set; the settings hold 1 to 3, whose meaning is the listeners'.
using MIDIClockMode = int;

class MidiControllerListener
{
public:
    virtual ~MidiControllerListener() = default;
    virtual void midiMessageReceived(juce::MidiMessage) {}
};

class MidiSyncListener
{
public:
    virtual ~MidiSyncListener() = default;
    virtual void midiStart(double) {}
    virtual void midiStop(double) {}
    virtual void midiClock(double) {}
    virtual void midiContinue(double) {}
    // The name is null when the sync device was cleared.
    virtual void syncDeviceChanged(const std::string*, MIDIClockMode) {}
    virtual void clockModeChanged(MIDIClockMode) {}
};

// The MIDI device service: keeps the ports current when USB devices come and go, opens what the
// user enabled (remembered by name, also while absent), routes every received message to the
// monitor, the clock listeners and the MIDI shortcut manager, sends all output from
// "MidiControllerThread" and saves itself as the "midiController" element.
//
// Threads: settings, ports and enabling on the message thread; input on the backend's input
// thread; output on the controller's thread; sends from any thread.
class MidiController : public MidiDeviceCallback,
                       private juce::Thread,
                       private juce::Timer,
                       public zk::XmlCapable,
                       public zk::DeviceChangeListener
{
public:
    using Message = std::pair<juce::MidiMessage, std::string>;
    using PortMessage = std::pair<juce::MidiMessage, std::shared_ptr<MidiPort>>;
    // How long destruction waits for the output thread before it reports it stuck.
    static constexpr int kStopWaitMs = 5000;

    // JUCE's ALSA sequencer when no backend is given.
    explicit MidiController(std::shared_ptr<MidiBackend> backend = nullptr);
    ~MidiController() override;

    MidiBackend* getBackend() const { return backend.get(); }
    void setShortcutManager(MidiShortcutManager* manager);
    MidiShortcutManager* getShortcutManager() const { return shortcutManager.load(); }
    ControlSurfaceCentre* getControlSurfaceCentre() const;
    // The surface found on the port, or none.
    std::shared_ptr<ControlSurface> getControlSurface(const std::string& portName) const;

    void setOctaveNumForMiddleC(int octave);
    int getOctaveNumForMiddleC() const { return octaveNumForMiddleC; }
    void setClockMode(MIDIClockMode mode);
    MIDIClockMode getClockMode() const { return clockMode.load(); }
    void setSyncDeviceName(const std::string& name);
    std::string getSyncDeviceName() const;
    bool isSyncOnly() const { return syncOnly.load(); }
    bool isEnabled() const { return enabled; }

    bool setInputEnabled(const std::string& portName, bool on);
    bool setOutputEnabled(const std::string& portName, bool on);
    bool start();
    void refreshPorts(bool saveFirst);
    bool isEnabledInput(const MidiInputDevice* input);
    bool isOutputThreadRunning() const { return isThreadRunning(); }
    // This controller's copy of the published ports, taken per use.
    std::vector<std::shared_ptr<MidiPort>> getPorts();

    // The remembered settings, in document order.
    std::vector<std::string> getInputDeviceSettings() const;
    std::vector<std::string> getOutputDeviceSettings() const;
    struct SurfaceSetting
    {
        std::string port;
        std::string name;
        int option = -1;
    };
    std::vector<SurfaceSetting> getControlSurfaceSettings() const;

    void setSettingsFile(const zk::File& file);
    const zk::File& getSettingsFile() const { return settingsFile; }
    void reloadSettings();
    void saveSettings();

    void lockInputs() { inputLock.enter(); }
    void unlockInputs() { inputLock.exit(); }

    // Queued forms go out on the controller's thread; the others send at once on the caller's.
    void sendMessage(const juce::MidiMessage& message, const std::string& deviceName, bool queued);
    void sendMessages(const std::vector<Message>& messages, bool queued);
    void sendMessageToPort(const juce::MidiMessage& message, const std::shared_ptr<MidiPort>& port, bool queued);
    void closeOutputLater(const std::shared_ptr<MidiPort>& port, bool queued);

    zk::Broadcaster<MidiControllerListener, 64, 64>& getListeners() { return listeners; }
    zk::Broadcaster<MidiSyncListener, 64, 64>& getSyncListeners() { return syncListeners; }
    MidiMonitorBroadcaster& getMonitorBroadcaster() { return monitorBroadcaster; }
    // Where the MIDI feedback manager sends; queues with this controller.
    MidiOutputDestination& getOutputDestination() { return outputDestination; }
    std::shared_ptr<zk::ParamTrigger> getPortsChangedTrigger() const { return portsChangedTrigger; }
    // Messages too short for their status byte, dropped since construction.
    uint64_t getNumMalformedMessages() const { return malformedMessages.load(); }

    void handleIncomingMidiMessage(MidiInputDevice* source, const juce::MidiMessage& message) override;
    void DeviceGotConnected(zk::DeviceCategory category) override;
    void DeviceGotDisconnected(zk::DeviceCategory category) override;
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    // Controller changes of one batch that repeat an earlier key (controller, channel, device,
    // and the value when it is an end position) are dropped; the first stays.
    static void thinOut(std::vector<Message>& batch);
    // The number of bytes a message of this status needs, or 0 for one of any length (sysex).
    static int expectedLength(uint8_t status);

private:
    void run() override;
    void timerCallback() override;
    void deviceChanged(zk::DeviceCategory category);
    void recordPortState();
    void closePendingOutputs();
    // Under portCacheLock.
    void refreshPortCache();
    static bool isEnabledInput(const std::vector<std::shared_ptr<MidiPort>>& ports, const MidiInputDevice* input);

    std::shared_ptr<MidiBackend> backend;
    std::shared_ptr<zk::ParamTrigger> portsChangedTrigger;
    std::atomic<MidiShortcutManager*> shortcutManager{ nullptr };
    bool enabled = true;
    std::atomic<MIDIClockMode> clockMode{ -1 };
    int octaveNumForMiddleC = 4;

    mutable std::mutex settingsLock;
    std::vector<std::string> inputDevices;
    std::vector<std::string> outputDevices;
    std::vector<SurfaceSetting> controlSurfaces;

    std::mutex outputQueueLock;
    int outputWriteIndex = 0;
    std::vector<Message> outputQueue[2];
    std::mutex portQueueLock;
    int portWriteIndex = 0;
    std::vector<PortMessage> portQueue[2];
    std::mutex outputsToCloseLock;
    std::deque<std::shared_ptr<MidiPort>> outputsToClose;

    mutable std::mutex syncLock;
    std::shared_ptr<MidiInputDevice> clockInput;
    // clockInput's address, set with it: input compares with it per message without the lock.
    std::atomic<const MidiInputDevice*> clockIdentity{ nullptr };
    std::string syncDeviceName;
    std::atomic<bool> syncOnly{ false };
    zk::File settingsFile;

    zk::Broadcaster<MidiControllerListener, 64, 64> listeners;
    zk::Broadcaster<MidiSyncListener, 64, 64> syncListeners;
    MidiMonitorBroadcaster monitorBroadcaster;
    MidiOutputDestination outputDestination{ *this };

    std::mutex portCacheLock;
    std::vector<std::shared_ptr<MidiPort>> portCache;
    std::shared_ptr<std::atomic<bool>> portsPublished;
    juce::WaitableEvent wakeEvent;
    std::atomic<bool> keepWaiting{ true };
    juce::CriticalSection inputLock;
    std::atomic<uint64_t> malformedMessages{ 0 };
    bool listeningToDevices = false;
};

} // namespace qn
