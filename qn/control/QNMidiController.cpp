/*
 * Routes MIDI between the ports, the shortcut manager, the control surfaces and the sync
 * listeners. Incoming messages are checked for length, shown to a monitor and then passed on by
 * kind. Outgoing ones are sent at once or queued for the controller's own thread, which also
 * closes outputs. Ports belong to a shared registry and are read through a cache; which of them to
 * open is remembered by name, so that a rescan can close and reopen them. Separate mutexes guard
 * the settings, the clock source, the port cache and each queue, and the shortcut manager pointer
 * is atomic.
 */
#include "qn/control/QNMidiController.h"

#include "qn/control/QNControlSurface.h"
#include "qn/control/QNMidiPort.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "params/parameters/ZKDefaults.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace qn {

namespace {

// A null node is treated like a node without the attribute.
std::string text(const zk::XmlNode* node, const char* attribute)
{
    return zk::readAttribute(node ? node->first_attribute(attribute) : nullptr, std::string());
}

// The list must not be null. File order and duplicates are kept.
std::vector<std::string> readDeviceNames(const zk::XmlNode* list)
{
    std::vector<std::string> names;
    for (const zk::XmlNode* d = list->first_node("device"); d; d = d->next_sibling("device"))
        names.push_back(text(d, "name"));
    return names;
}

// Writes the form readDeviceNames reads. The caller has to append the returned node to its parent.
zk::XmlNode* writeDeviceNames(zk::XmlPool& pool, const char* element, const std::vector<std::string>& names)
{
    zk::XmlNode* list = zk::createNode(pool, element);
    for (const std::string& n : names)
    {
        zk::XmlNode* d = zk::createNode(pool, "device");
        d->append_attribute(zk::createAttribute(pool, "name", n));
        list->append_node(d);
    }
    return list;
}

// Whether an announcement would reach anyone: what it needs is built only then.
template <typename Listeners>
bool anyoneListens(const Listeners& listeners)
{
    return listeners.getNumListeners(false) + listeners.getNumListeners(true) > 0;
}

// Adds a name at most once and leaves the order of the others alone, so calling it again with the
// same state changes nothing.
void setListed(std::vector<std::string>& list, const std::string& name, bool listed)
{
    const auto it = std::find(list.begin(), list.end(), name);
    if (listed && it == list.end())
        list.push_back(name);
    else if (!listed && it != list.end())
        list.erase(it);
}

} // namespace

MidiController::MidiController(std::shared_ptr<MidiBackend> b)
    : juce::Thread("MidiControllerThread"), zk::XmlCapable("midiController", ""),
      backend(b ? std::move(b) : makeJuceMidiBackend()),
      portsChangedTrigger(std::make_shared<zk::ParamTrigger>("MidiPortsChanged")), wakeEvent(false)
{
    if (!backend->isAvailable())
        zk::logPrint(zk::INFO, "MIDI is unavailable: the system has no MIDI sequencer, so no ports are listed.");
    // Looks for an existing root without making one. listeningToDevices records whether the
    // listener was added, and the destructor goes by it.
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (zk::DeviceChangeDetector* detector = root->getDeviceChangeDetector())
            listeningToDevices = detector->addListener(*this, false);
    // Keeps the flag through which the registry reports changes; refreshPortCache checks it before
    // asking for the ports.
    portsPublished = MidiPortRegistry::getInstance().registerController(this);
}

MidiController::~MidiController()
{
    // The timer and the device listener stop first, as either could start a port refresh while the
    // ports are being closed.
    stopTimer();
    if (listeningToDevices)
        if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
            if (zk::DeviceChangeDetector* detector = root->getDeviceChangeDetector())
                detector->removeListener(*this);
    auto& registry = MidiPortRegistry::getInstance();
    // Inputs go first: no input thread may call into a controller that is going.
    for (const auto& port : registry.getPortList())
        if (port->getOwner() == this)
        {
            port->setClockSource(false);
            port->closeInput();
        }
    registry.closeAllOutputs();
    getPorts();
    // Cleared before the signal, so that the thread, once awake, does not go back to its endless
    // wait. On leaving its loop it closes the outputs still waiting in outputsToClose.
    keepWaiting = false;
    signalThreadShouldExit();
    wakeEvent.signal();
    if (!waitForThreadToExit(kStopWaitMs))
        zk::logPrint(zk::ERROR, "MidiControllerThread did not stop within %d ms.", kStopWaitMs);
    {
        std::lock_guard<std::mutex> hold(portCacheLock);
        portCache.clear();
    }
    {
        // The owning pointer and the plain one that input threads compare are cleared together, so
        // no message is taken for clock afterwards.
        std::lock_guard<std::mutex> hold(syncLock);
        clockInput.reset();
        clockIdentity.store(nullptr);
    }
    registry.unregisterController(this);
}

// Setting a manager also puts middle C back to octave 4 and stores that as the default, so any
// other octave has to be set after this call.
void MidiController::setShortcutManager(MidiShortcutManager* manager)
{
    shortcutManager.store(manager);
    setOctaveNumForMiddleC(4);
}

// Null while no shortcut manager is set, so callers check the result.
ControlSurfaceCentre* MidiController::getControlSurfaceCentre() const
{
    MidiShortcutManager* manager = shortcutManager.load();
    return manager ? manager->getControlSurfaceCentre() : nullptr;
}

// Also writes the default that is shared beyond this object, then tells the manager that its
// descriptions may read differently.
void MidiController::setOctaveNumForMiddleC(int octave)
{
    octaveNumForMiddleC = octave;
    zk::Defaults<int>::setValue("MidiMiddleC", octave);
    if (MidiShortcutManager* manager = shortcutManager.load())
        manager->notifyDescriptionsChanged();
}

// Listeners are called even when the mode stays the same.
void MidiController::setClockMode(MIDIClockMode mode)
{
    clockMode = mode;
    syncListeners.callListeners(&MidiSyncListener::clockModeChanged, mode, zk::CallType::standard);
}

std::string MidiController::getSyncDeviceName() const
{
    std::lock_guard<std::mutex> hold(syncLock);
    return syncDeviceName;
}

// The name is kept even when no device answers to it. refreshPorts passes the kept name in again
// after each scan, so the clock returns when its device does.
void MidiController::setSyncDeviceName(const std::string& name)
{
    auto& registry = MidiPortRegistry::getInstance();
    const auto device = registry.setClockSourceByName(name);
    std::string announced;
    {
        std::lock_guard<std::mutex> hold(syncLock);
        // Finding the same device again is no change, so the mode stays and nothing is announced.
        // A null device does not stop here: it goes on to the branch that clears the mode.
        if (clockInput && clockInput == device)
            return;
        clockInput = device;
        // Input threads compare this address without taking syncLock; it is not dereferenced.
        clockIdentity.store(device.get());
        syncDeviceName = name;
        // Copied under the lock and announced after it is released, so a listener can call
        // getSyncDeviceName without a deadlock.
        announced = syncDeviceName;
    }
    if (device)
    {
        const auto port = registry.findPort(name);
        // True when the input is open for its clock alone; handleIncomingMidiMessage then drops
        // its other messages, apart from system exclusive.
        syncOnly = !(port && port->isInputEnabled());
        // A mode of -1, left by a missing device, becomes 2. A mode already chosen, such as 3,
        // stays.
        int none = -1;
        clockMode.compare_exchange_strong(none, 2);
        syncListeners.callListeners(&MidiSyncListener::syncDeviceChanged, &announced, clockMode.load(),
                                    zk::CallType::standard);
    }
    else
    {
        // The null name tells listeners that there is no clock device now.
        syncOnly = false;
        clockMode = -1;
        syncListeners.callListeners(&MidiSyncListener::syncDeviceChanged, static_cast<const std::string*>(nullptr),
                                    -1, zk::CallType::standard);
    }
}

// True means that the state differed and a change was asked for, not that the input opened.
// setOutputEnabled passes on the result of openOutput instead.
bool MidiController::setInputEnabled(const std::string& portName, bool on)
{
    const auto port = MidiPortRegistry::getInstance().findPort(portName);
    if (!port || !port->getHasInput())
        return false;
    if (on && !port->isInputEnabled())
    {
        // Once enabled, a clock source may also drive shortcuts; disabling it below limits it to
        // clock again.
        if (port->openInput() && port->getIsClockSource())
            syncOnly = false;
        return true;
    }
    if (!on && port->isInputEnabled())
    {
        port->closeInput();
        if (port->getIsClockSource())
            syncOnly = true;
        return true;
    }
    return false;
}

bool MidiController::setOutputEnabled(const std::string& portName, bool on)
{
    const auto port = MidiPortRegistry::getInstance().findPort(portName);
    if (!port || !port->getHasOutput())
        return false;
    if (on && !port->isOutputEnabled())
        return port->openOutput();
    if (!on && port->isOutputEnabled())
    {
        port->closeOutput();
        return true;
    }
    return false;
}

// Can be called again: a running thread is kept and the ports are scanned anew. The result tells
// whether any output is enabled, so false is normal on a system with inputs only.
bool MidiController::start()
{
    if (!isThreadRunning())
        startThread(juce::Thread::Priority::high);
    refreshPorts(true);
    for (const auto& port : MidiPortRegistry::getInstance().getPortList())
        port->resume();
    return MidiPortRegistry::getInstance().getNumOutputsEnabled() > 0;
}

std::shared_ptr<ControlSurface> MidiController::getControlSurface(const std::string& portName) const
{
    ControlSurfaceCentre* centre = getControlSurfaceCentre();
    return centre ? centre->findSurface(portName) : nullptr;
}

// Brings the remembered settings up to date with the ports now in the registry. Names of ports
// that are not there stay untouched, so an absent device keeps its setting for its return.
void MidiController::recordPortState()
{
    const auto ports = MidiPortRegistry::getInstance().getPortList();
    // Gathered before settingsLock is taken, so that the lock is not held while the surface centre
    // is asked.
    std::vector<std::shared_ptr<ControlSurface>> found;
    for (const auto& port : ports)
        if (auto surface = getControlSurface(port->getName()))
            found.push_back(std::move(surface));
    std::lock_guard<std::mutex> hold(settingsLock);
    for (const auto& port : ports)
    {
        setListed(inputDevices, port->getName(), port->isInputEnabled());
        setListed(outputDevices, port->getName(), port->isOutputEnabled());
    }
    for (const auto& surface : found)
    {
        const std::string name = surface->getName();
        // The older entry of that name goes first, so a surface now on another port does not leave
        // its former port behind.
        controlSurfaces.erase(std::remove_if(controlSurfaces.begin(), controlSurfaces.end(),
                                             [&](const SurfaceSetting& s) { return s.name == name; }),
                              controlSurfaces.end());
        controlSurfaces.push_back({ surface->getPortName(), name, surface->getMode() });
    }
}

// Closes the ports, scans the devices and opens again what the remembered lists name, then
// restores the clock source and the control surfaces. saveFirst is for a refresh that should keep
// the present state; after settings have been read it must be false.
void MidiController::refreshPorts(bool saveFirst)
{
    // Has to come before the ports are closed, or the closed ports would be taken off the lists.
    if (saveFirst)
        recordPortState();
    auto& registry = MidiPortRegistry::getInstance();
    registry.closeAllPorts();
    registry.scanDevices(*this, *backend);
    const auto ports = getPorts();
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    {
        // Works on copies, so the lock is not held while devices open.
        std::lock_guard<std::mutex> hold(settingsLock);
        inputs = inputDevices;
        outputs = outputDevices;
    }
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const auto& port : ports)
    {
        if (port->getHasInput())
        {
            if (listed(inputs, port->getName()))
                port->openInput();
            else
                port->closeInput();
        }
        if (port->getHasOutput())
        {
            if (listed(outputs, port->getName()))
                port->openOutput();
            else
                port->closeOutput();
        }
    }
    // The scan may have made new device objects, so the clock input is looked up again by its
    // name.
    setSyncDeviceName(getSyncDeviceName());
    std::vector<SurfaceSetting> remembered;
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        remembered = controlSurfaces;
    }
    for (const SurfaceSetting& s : remembered)
    {
        // A surface already on its port under the right name is kept and just given its mode;
        // otherwise it is set up again.
        const auto current = getControlSurface(s.port);
        if (MidiPortRegistry::getInstance().findPort(s.port) && current && current->getName() == s.name)
        {
            current->setMode(s.option);
            continue;
        }
        if (ControlSurfaceCentre* centre = getControlSurfaceCentre())
            if (const auto made = centre->setSurface(s.name, s.port))
                made->setMode(s.option);
    }
}

// Hands out a copy, so the caller can go through the ports without the lock while the shared
// pointers keep them alive.
std::vector<std::shared_ptr<MidiPort>> MidiController::getPorts()
{
    std::lock_guard<std::mutex> hold(portCacheLock);
    refreshPortCache();
    return portCache;
}

// The caller must hold portCacheLock, as getPorts and handleIncomingMidiMessage do.
void MidiController::refreshPortCache()
{
    // The registry's lock only when it published since the last look: input asks per message.
    if (portsPublished->load())
        MidiPortRegistry::getInstance().getPorts(portCache, this, false);
}

bool MidiController::isEnabledInput(const MidiInputDevice* input)
{
    return isEnabledInput(getPorts(), input);
}

// Several ports may own the same input; one enabled port is enough.
bool MidiController::isEnabledInput(const std::vector<std::shared_ptr<MidiPort>>& ports, const MidiInputDevice* input)
{
    for (const auto& port : ports)
        if (port->isInputEnabled() && port->ownsInput(input))
            return true;
    return false;
}

std::vector<std::string> MidiController::getInputDeviceSettings() const
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return inputDevices;
}

std::vector<std::string> MidiController::getOutputDeviceSettings() const
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return outputDevices;
}

std::vector<MidiController::SurfaceSetting> MidiController::getControlSurfaceSettings() const
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return controlSurfaces;
}

void MidiController::setSettingsFile(const zk::File& file)
{
    // Setting the same path again does not reload, so changes made since the last load are kept.
    // The new file is stored first because reloadSettings reads the member.
    const bool differs = file.getFullPath() != settingsFile.getFullPath();
    settingsFile = file;
    if (differs)
        reloadSettings();
}

void MidiController::reloadSettings()
{
    if (!settingsFile.getFullPath().empty())
        zk::XmlUtils::loadXmlFromFile(settingsFile, *this);
}

void MidiController::saveSettings()
{
    if (!settingsFile.getFullPath().empty())
        zk::XmlUtils::writeXmlToFile(settingsFile, *this, false, false);
}

// Gives the length in bytes that a message with this status needs: -1 for a data byte, which
// cannot start a message, and 0 for system exclusive, which has no fixed length. The channel is
// masked off first: 0x93 becomes 0x90 and needs 3, 0xC5 becomes 0xC0 and needs 2.
int MidiController::expectedLength(uint8_t status)
{
    if (status < 0x80)
        return -1;
    switch (status & 0xF0)
    {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0: break;
    default: return 3;
    }
    switch (status)
    {
    case 0xF0: return 0;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

// Runs on the input threads. After the length check a message goes to the monitor, then to one of
// three ways: system exclusive to the surfaces, clock to the sync listeners, the rest to shortcuts
// and listeners if the input is enabled.
void MidiController::handleIncomingMidiMessage(MidiInputDevice* source, const juce::MidiMessage& message)
{
    // Read once into a local, so the whole call works with the same manager. Without one the
    // message is dropped before the monitor sees it.
    MidiShortcutManager* manager = shortcutManager.load();
    if (!manager)
        return;
    // The bytes come from a device: nothing below may read a byte the message does not have.
    const uint8_t* bytes = message.getRawData();
    // Null data counts as size 0, which makes need -1, so bytes[0] is not read and the message
    // counts as malformed.
    const int size = bytes ? message.getRawDataSize() : 0;
    const int need = size > 0 ? expectedLength(bytes[0]) : -1;
    const bool sysex = need == 0;
    // A note on of two bytes, 0x90 0x3C, has size 2 where 3 are needed and is dropped. System
    // exclusive must hold at least its first byte and the closing 0xF7. Extra bytes are no reason
    // to refuse a message.
    if (need < 0 || size < need || (sysex && (size < 2 || bytes[size - 1] != 0xF7)))
    {
        ++malformedMessages;
        return;
    }
    // Built only for a monitor that listens: the clock, the name and the message copy cost more
    // than the rest of a controller's way to its shortcut.
    const bool monitored = anyoneListens(monitorBroadcaster);
    // The ports are borrowed under their lock, for the name, the id and the enabled check: the
    // name of the first port owning the input, else the device's own. An owning port's channel
    // messages go by its id, so its name is copied only for the monitor and the surfaces.
    std::string deviceName;
    uint32_t deviceId = 0;
    bool owned = false;
    bool enabledInput = false;
    {
        std::lock_guard<std::mutex> hold(portCacheLock);
        refreshPortCache();
        for (const auto& port : portCache)
            if (port->ownsInput(source))
            {
                if (!owned)
                {
                    owned = true;
                    if (monitored || sysex)
                        deviceName = port->getName();
                    deviceId = port->getDeviceId();
                    port->registerDeviceName();
                }
                // Does not stop at the first owner: a later port sharing the input may be the
                // enabled one.
                enabledInput = enabledInput || port->isInputEnabled();
            }
    }
    if (!owned && source)
        deviceName = source->getName();
    // Comes before the clock and enabled checks, so the monitor also shows messages from inputs
    // that are not enabled.
    if (monitored)
        monitorBroadcaster.broadcast(zk::CallType::standard, &MidiMonitorListener::monitorMessageReceived,
                                     MidiMonitorMessage{ juce::Time::getCurrentTime(), deviceName, message });
    if (sysex)
    {
        // Surfaces get their messages even when the input is not enabled, and system exclusive
        // does not reach the shortcuts or the message listeners.
        if (ControlSurfaceCentre* centre = getControlSurfaceCentre())
            centre->handleMessage(deviceName, message);
        return;
    }

    const bool fromClock = source && clockIdentity.load() == source;
    // Without a sync listener, messages from the clock source are treated like those of any other
    // input.
    if (fromClock && anyoneListens(syncListeners))
    {
        // JUCE stamps incoming messages in seconds and the listeners take milliseconds: 2.5
        // becomes 2500.
        const double ms = message.getTimeStamp() * 1000.0;
        switch (bytes[0])
        {
        case 0xF8: syncListeners.callListeners(&MidiSyncListener::midiClock, ms, zk::CallType::standard); return;
        case 0xFA: syncListeners.callListeners(&MidiSyncListener::midiStart, ms, zk::CallType::standard); return;
        case 0xFB: syncListeners.callListeners(&MidiSyncListener::midiContinue, ms, zk::CallType::standard); return;
        case 0xFC: syncListeners.callListeners(&MidiSyncListener::midiStop, ms, zk::CallType::standard); return;
        default:
            if (syncOnly.load())
                return;
        }
    }
    if (!enabledInput)
        return;
    // Note off, note on, controller and pitch wheel can drive shortcuts, on any channel. Other
    // kinds, such as program change, skip the manager but still reach the listeners below.
    switch (bytes[0] & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xE0:
        if (owned)
        {
            // Each input thread refills its own; a message handled while one is under way (a
            // shortcut that feeds an input on the same thread) gets one of its own.
            thread_local RawInputMessage scratch;
            thread_local bool scratchInUse = false;
            if (scratchInUse)
            {
                RawInputMessage raw(message);
                raw.setDeviceId(deviceId);
                manager->handleInput(raw);
            }
            else
            {
                scratchInUse = true;
                scratch.setMidiMessage(message);
                scratch.setDeviceId(deviceId);
                manager->handleInput(scratch);
                scratchInUse = false;
            }
        }
        else
        {
            // No port owns this input, so there is no id and the device's name has to identify it.
            manager->handleInput(RawInputMessage(message, deviceName));
        }
        break;
    default: break;
    }
    // The call copies the message even for an empty list.
    if (anyoneListens(listeners))
        listeners.callListeners(&MidiControllerListener::midiMessageReceived, message, zk::CallType::standard);
}

void MidiController::DeviceGotConnected(zk::DeviceCategory category)
{
    deviceChanged(category);
}

void MidiController::DeviceGotDisconnected(zk::DeviceCategory category)
{
    deviceChanged(category);
}

// Refreshes at once on the message thread. From another thread the timer carries the work over, as
// JUCE runs timer callbacks on the message thread. Starting a running timer resets it, so notices
// less than 20 ms apart end in one refresh.
void MidiController::deviceChanged(zk::DeviceCategory category)
{
    if (category != zk::DEVICE_USB)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        refreshPorts(true);
        portsChangedTrigger->trigger();
    }
    else
        startTimer(20);
}

void MidiController::timerCallback()
{
    // Makes the timer fire once per start.
    stopTimer();
    refreshPorts(true);
    portsChangedTrigger->trigger();
}

zk::XmlNode* MidiController::writeStateDerived(zk::XmlPool& pool, bool)
{
    zk::XmlNode* element = zk::createNode(pool, "midiController");
    element->append_attribute(zk::createAttribute(pool, "enabled", enabled ? 1 : 0));
    element->append_attribute(zk::createAttribute(pool, "midiClockMode", clockMode.load()));
    element->append_attribute(zk::createAttribute(pool, "octaveNumForMiddleC", octaveNumForMiddleC));
    element->append_attribute(zk::createAttribute(pool, "syncDeviceName", getSyncDeviceName()));
    // Takes settingsLock itself, so it has to run before the lock below: the mutex is not
    // recursive.
    recordPortState();
    std::lock_guard<std::mutex> hold(settingsLock);
    element->append_node(writeDeviceNames(pool, "inputDevices", inputDevices));
    element->append_node(writeDeviceNames(pool, "outputDevices", outputDevices));
    zk::XmlNode* surfaces = zk::createNode(pool, "controlSurfaces");
    for (const SurfaceSetting& s : controlSurfaces)
    {
        zk::XmlNode* d = zk::createNode(pool, "device");
        d->append_attribute(zk::createAttribute(pool, "port", s.port));
        d->append_attribute(zk::createAttribute(pool, "name", s.name));
        d->append_attribute(zk::createAttribute(pool, "option", s.option));
        surfaces->append_node(d);
    }
    element->append_node(surfaces);
    return element;
}

// Takes over the stored values first and applies them to the ports afterwards, since refreshPorts
// works from the lists filled here.
void MidiController::readStateDerived(const zk::XmlNode* node)
{
    if (const zk::XmlAttribute* a = node->first_attribute("enabled"))
        zk::readAttribute(a, &enabled);
    int mode = 0;
    if (const zk::XmlAttribute* a = node->first_attribute("midiClockMode"))
        if (!zk::readAttribute(a, &mode))
            mode = 0;
    // A missing or unreadable mode counts as 0 and becomes 1; -1, written while no clock device
    // was found, also becomes 1, and 5 becomes 3.
    clockMode = std::clamp(mode, 1, 3);
    // Starts from the present octave, so a missing attribute changes nothing, and the setter with
    // its notification runs just for a real change.
    int octave = octaveNumForMiddleC;
    if (const zk::XmlAttribute* a = node->first_attribute("octaveNumForMiddleC"))
        zk::readAttribute(a, &octave);
    if (octave != octaveNumForMiddleC)
        setOctaveNumForMiddleC(octave);
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        // A missing element keeps the present list, while an empty one clears it. The two lists
        // below work the same way.
        if (const zk::XmlNode* list = node->first_node("inputDevices"))
            inputDevices = readDeviceNames(list);
        if (const zk::XmlNode* list = node->first_node("outputDevices"))
            outputDevices = readDeviceNames(list);
        if (const zk::XmlNode* list = node->first_node("controlSurfaces"))
        {
            controlSurfaces.clear();
            std::set<std::pair<std::string, std::string>> seen;
            for (const zk::XmlNode* d = list->first_node("device"); d; d = d->next_sibling("device"))
            {
                SurfaceSetting s{ text(d, "port"), text(d, "name"), -1 };
                // A repeated pair of port and name is skipped, so the first one's option counts.
                if (!seen.insert({ s.port, s.name }).second)
                    continue;
                if (const zk::XmlAttribute* option = d->first_attribute("option"))
                    if (!zk::readAttribute(option, &s.option))
                        s.option = -1;
                controlSurfaces.push_back(s);
            }
        }
    }
    // The name read goes in before the refresh, whose own sync step would otherwise clear the
    // mode just read while no device was chosen yet.
    const std::string sync = text(node, "syncDeviceName");
    {
        std::lock_guard<std::mutex> hold(syncLock);
        syncDeviceName = sync;
    }
    // Passes false because recording the open ports now would overwrite the lists just read.
    refreshPorts(false);
    setSyncDeviceName(sync);
    // Announced here as well, because setSyncDeviceName says nothing when the clock device is
    // unchanged although the mode may have been read anew.
    syncListeners.callListeners(&MidiSyncListener::clockModeChanged, clockMode.load(), zk::CallType::standard);
}

// An empty device name means every enabled output. The queued form only stores the message and
// wakes the thread, which later calls this again with queued false to send it.
void MidiController::sendMessage(const juce::MidiMessage& message, const std::string& deviceName, bool queued)
{
    if (queued)
    {
        {
            std::lock_guard<std::mutex> hold(outputQueueLock);
            outputQueue[outputWriteIndex].emplace_back(message, deviceName);
        }
        wakeEvent.signal();
        return;
    }
    for (const auto& port : getPorts())
        if (port->isOutputEnabled() && (deviceName.empty() || deviceName == port->getName()))
            if (const auto output = port->getOutputDevice())
                output->sendMessageNow(message);
}

// Queued messages go in under one lock, so another thread's messages cannot land between them. The
// direct form goes port by port: each port gets its messages in order, but the first port has all
// of its own before the second gets any.
void MidiController::sendMessages(const std::vector<Message>& messages, bool queued)
{
    if (queued)
    {
        {
            std::lock_guard<std::mutex> hold(outputQueueLock);
            auto& queue = outputQueue[outputWriteIndex];
            queue.insert(queue.end(), messages.begin(), messages.end());
        }
        wakeEvent.signal();
        return;
    }
    for (const auto& port : getPorts())
    {
        if (!port->isOutputEnabled())
            continue;
        const auto output = port->getOutputDevice();
        for (const auto& [m, name] : messages)
            if (output && (name.empty() || name == port->getName()))
                output->sendMessageNow(m);
    }
}

void MidiController::sendMessageToPort(const juce::MidiMessage& message, const std::shared_ptr<MidiPort>& port,
                                       bool queued)
{
    if (!port)
        return;
    if (queued)
    {
        // Counted before the message is in the queue, so the thread cannot reach the matching
        // endPendingSend first.
        port->addPendingSend();
        port->getOutputForSending();
        {
            std::lock_guard<std::mutex> hold(portQueueLock);
            portQueue[portWriteIndex].emplace_back(message, port);
        }
        wakeEvent.signal();
        return;
    }
    if (const auto output = port->getOutputDevice())
        output->sendMessageNow(message);
    port->endPendingSend();
    port->sendChangeMessage();
}

// Leaves the closing to the thread, which does it after sending the batches it took in the same
// pass.
void MidiController::closeOutputLater(const std::shared_ptr<MidiPort>& port, bool queued)
{
    if (!port)
        return;
    if (!queued)
    {
        port->closeOutputNow();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(outputsToCloseLock);
        outputsToClose.push_back(port);
    }
    wakeEvent.signal();
}

void MidiController::closePendingOutputs()
{
    // Swapped out under the lock and closed after it, so closeOutputLater does not have to wait
    // for a device to close.
    std::deque<std::shared_ptr<MidiPort>> pending;
    {
        std::lock_guard<std::mutex> hold(outputsToCloseLock);
        pending.swap(outputsToClose);
    }
    for (const auto& port : pending)
        port->closeOutputNow();
}

// Drops repeated controller messages for the same controller, channel and device name from a
// batch; the first of each key stays, in its place.
void MidiController::thinOut(std::vector<Message>& batch)
{
    std::set<std::tuple<int, int, std::string>> seen;
    batch.erase(std::remove_if(batch.begin(), batch.end(),
                               [&](const Message& entry) {
                                   const juce::MidiMessage& m = entry.first;
                                   // Notes and other kinds are kept whatever their number, and so
                                   // is anything under three bytes.
                                   if (m.getRawDataSize() < 3 || !m.isController())
                                       return false;
                                   const int value = m.getControllerValue();
                                   const int number = m.getControllerNumber();
                                   // The end values get keys of their own, so they are not dropped
                                   // in favour of a middle value. For controller 7, the values 10,
                                   // 64, 0 and 127 give the keys 7, 7, 1792 and 1919: 64 is
                                   // dropped, the other three are sent.
                                   const int key = value == 0 || value == 127 ? number * 256 + value : number;
                                   return !seen.insert({ key, m.getChannel(), entry.second }).second;
                               }),
                batch.end());
}

// Each pass sends the messages addressed by name, then those addressed to a port, closes the
// outputs that are waiting and sleeps until the next signal.
void MidiController::run()
{
    while (!threadShouldExit())
    {
        std::vector<Message> batch;
        {
            std::lock_guard<std::mutex> hold(outputQueueLock);
            // Turns the writers to the other queue and takes the one they filled: with index 0 it
            // becomes 1 and queue 0 is swapped with the empty batch. Sending then happens without
            // the lock, so writers are not held up by the device.
            outputWriteIndex ^= 1;
            batch.swap(outputQueue[outputWriteIndex ^ 1]);
        }
        thinOut(batch);
        for (const auto& [message, name] : batch)
        {
            sendMessage(message, name, false);
            // Pauses about a millisecond between messages, which spreads a large batch over time.
            wait(1);
        }
        std::vector<PortMessage> portBatch;
        {
            std::lock_guard<std::mutex> hold(portQueueLock);
            portWriteIndex ^= 1;
            portBatch.swap(portQueue[portWriteIndex ^ 1]);
        }
        for (const auto& [message, port] : portBatch)
        {
            sendMessageToPort(message, port, false);
            wait(1);
        }
        closePendingOutputs();
        // The event resets itself when a wait ends and stays set until then, so a signal given
        // during this pass ends the wait at once instead of being lost.
        if (keepWaiting.load() && !threadShouldExit())
            wakeEvent.wait(-1);
    }
    // Catches outputs handed over after the last pass, such as those the destructor closes just
    // before it stops the thread.
    closePendingOutputs();
}

} // namespace qn
