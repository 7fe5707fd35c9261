/*
 * Opens, closes and shares the system's MIDI devices by port name, where a port may have an input,
 * an output or both. MidiPort keeps a device open while it is enabled, serves as clock source or
 * is needed for a one-off send, and it looks its device up again by name before acting. Closing an
 * output is a handshake with the owner's output thread through closeState: 4 idle, 0 requested, 1
 * running, 2 done, 3 taken by the waiting caller, then 4 again. MidiPortRegistry keeps the list of
 * ports, counts enabled sides, and publishes a snapshot that each registered controller collects
 * when its flag is set.
 */
#include "qn/control/QNMidiPort.h"

#include "qn/control/QNControlSurface.h"
#include "qn/control/QNMidiController.h"
#include "qn/control/QNMidiDevices.h"
#include "qn/control/QNRawInputMessage.h"
#include "core/ZKLogger.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>

namespace qn {

namespace {

// Guards lineWriter, and is held while the writer runs, so a writer must not call writeLine() or
// setLineWriter() itself.
std::mutex lineWriterLock;
std::function<void(const std::string&)> lineWriter;

// For such ports openInput() and openOutput() refuse one side while the other is in use, and no
// surface detection is started.
bool isIac(const std::string& name)
{
    return name.find("IAC") != std::string::npos;
}

// Polls until the state goes from one value to the other, for at most the time given.
bool exchangeWithin(std::atomic<int>& state, int from, int to, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;)
    {
        // Set again on each turn, because a failed exchange overwrites it with the value found.
        int expected = from;
        if (state.compare_exchange_strong(expected, to))
            return true;
        // Checked after the attempt, so even a limit of 0 tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool onMessageThread()
{
    // Asks without creating a message manager where there is none.
    return juce::MessageManager::existsAndIsCurrentThread();
}

} // namespace

// Splits a numbered name into the device's name and its zero-based occurrence: "Synth (2)" gives
// "Synth" and 1, while a plain "Synth" gives 0. Brackets that hold no such number are passed over,
// so "Synth (USB) (3)" gives "Synth (USB)" and 2.
MidiPortName splitMidiPortName(const std::string& name)
{
    size_t from = 0;
    for (;;)
    {
        const size_t at = name.find(" (", from);
        if (at == std::string::npos)
            return { name, 0 };
        size_t i = at + 2;
        // Nine digits at most: the number fits an int and no list is that long.
        long long number = 0;
        size_t digits = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 10)
        {
            number = number * 10 + (name[i] - '0');
            ++digits;
            ++i;
        }
        // The first occurrence carries no number, so "(1)" and "(0)" belong to the name, as does a
        // number with a leading zero such as "(02)". Reading stops at ten digits, which marks the
        // number as too long.
        if (digits > 0 && digits < 10 && name[at + 2] != '0' && number >= 2 && i < name.size() && name[i] == ')')
            return { name.substr(0, at), static_cast<int>(number - 1) };
        from = at + 2;
    }
}

// The reverse of splitMidiPortName(): "Synth" with 2 extra gives "Synth", "Synth (2)" and "Synth
// (3)".
std::vector<std::string> makeMidiPortNames(const std::string& name, int extraOccurrences)
{
    std::vector<std::string> names{ name };
    for (int n = 2; n <= extraOccurrences + 1; ++n)
        names.push_back(name + " (" + std::to_string(n) + ")");
    return names;
}

int findMidiDeviceIndex(const std::vector<std::string>& list, const MidiPortName& name)
{
    int seen = 0;
    // seen goes up only on a matching name, as && skips the rest otherwise. In the list A, B, A,
    // occurrence 1 of A is found at position 2.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name.base && seen++ == name.index)
            return static_cast<int>(i);
    return -1;
}

MidiPort::MidiPort(MidiController* o, std::string n, bool input, bool output)
    : owner(o), name(std::move(n)), deviceId(RawInputMessage::deviceIdOf(name)), hasInput(input), hasOutput(output)
{
}

// Both devices are moved out under the lock and dealt with after it, so neither stop() nor the
// sends run with devicesLock held. Only sides that were enabled are counted down; a one-off output
// was never counted.
MidiPort::~MidiPort()
{
    std::shared_ptr<MidiInputDevice> input;
    std::shared_ptr<MidiOutputDevice> output;
    {
        std::lock_guard<std::mutex> hold(devicesLock);
        input = std::move(midiInput);
        inputIdentity.store(nullptr);
        output = std::move(midiOutput);
    }
    if (input)
    {
        input->stop();
        if (inputEnabled.load())
            MidiPortRegistry::countDown(MidiPortRegistry::getInstance().numInputsEnabled);
    }
    // Nothing can be queued for a port that is going: what is left of its output is closed here.
    if (output)
    {
        // By the MIDI standard these are all notes off, all sound off and reset all controllers,
        // sent so that no note hangs on the device.
        for (int channel = 1; channel <= 16; ++channel)
            for (int controller : { 123, 120, 121 })
                output->sendMessageNow(juce::MidiMessage::controllerEvent(channel, controller, 0));
        if (outputState.load() == kOutputEnabled)
            MidiPortRegistry::countDown(MidiPortRegistry::getInstance().numOutputsEnabled);
    }
}

MidiBackend* MidiPort::backend() const
{
    return owner ? owner->getBackend() : nullptr;
}

ControlSurfaceCentre* MidiPort::centre() const
{
    return owner ? owner->getControlSurfaceCentre() : nullptr;
}

void MidiPort::startSurfaceDetection()
{
    if (ControlSurfaceCentre* c = centre())
        c->startDetection(name);
}

void MidiPort::dropSurface()
{
    if (ControlSurfaceCentre* c = centre())
        if (c->removeSurface(name))
            announceControlSurface();
}

void MidiPort::announceControlSurface()
{
    ControlSurfaceCentre* c = centre();
    const auto surface = c ? c->findSurface(name) : nullptr;
    zk::logPrint(zk::INFO, "MIDI port %s now has control surface %s", name.c_str(),
                 surface ? surface->getName().c_str() : "NULL");
}

// Compares an atomic copy of the pointer instead of taking devicesLock, so a thread delivering
// messages does not wait for one that opens or closes. A null device belongs to no port.
bool MidiPort::ownsInput(const MidiInputDevice* device) const
{
    return device && inputIdentity.load() == device;
}

// Several threads may pass the first read together; the exchange lets just one of them register
// the name.
void MidiPort::registerDeviceName()
{
    // Read before it is exchanged: every message asks, and a plain read leaves the line shared.
    if (!deviceNameRegistered.load(std::memory_order_acquire) && !deviceNameRegistered.exchange(true))
        RawInputMessage::registerDeviceName(name, deviceId);
}

// The caller gets its own reference, so the device outlives the lock even if the port lets go of
// it meanwhile.
std::shared_ptr<MidiInputDevice> MidiPort::getInputDevice() const
{
    std::lock_guard<std::mutex> hold(devicesLock);
    return midiInput;
}

std::shared_ptr<MidiOutputDevice> MidiPort::getOutputDevice() const
{
    std::lock_guard<std::mutex> hold(devicesLock);
    return midiOutput;
}

bool MidiPort::hasOutputDevice() const
{
    std::lock_guard<std::mutex> hold(devicesLock);
    return midiOutput != nullptr;
}

// Opens and starts the device but leaves inputEnabled and the count to the caller, since a clock
// source or a one-off send also opens inputs that are not enabled.
std::shared_ptr<MidiInputDevice> MidiPort::openInputDevice()
{
    MidiBackend* b = backend();
    if (!b)
        return nullptr;
    // Looked up at each opening, as positions shift when devices come and go.
    const int index = findMidiDeviceIndex(b->getInputNames(), splitName());
    if (index < 0)
        return nullptr;
    // Held until the device is stored, so another holder of this lock never finds an input started
    // but not yet known to the port.
    owner->lockInputs();
    auto device = b->openInput(index, owner);
    if (device)
    {
        device->start();
        std::lock_guard<std::mutex> hold(devicesLock);
        midiInput = device;
        inputIdentity.store(device.get());
    }
    owner->unlockInputs();
    return device;
}

bool MidiPort::openOutputDevice(int state)
{
    MidiBackend* b = backend();
    const int index = b ? findMidiDeviceIndex(b->getOutputNames(), splitName()) : -1;
    auto device = index >= 0 ? b->openOutput(index) : nullptr;
    if (!device)
        return false;
    std::lock_guard<std::mutex> hold(devicesLock);
    midiOutput = std::move(device);
    // kOutputClosed means the caller sets the state itself, as openOutput() does when it counts
    // the output. A one-off state is set together with the device, under one lock.
    if (state != kOutputClosed)
        outputState = state;
    return true;
}

// Stops the input within the owner's input lock but outside devicesLock. As with opening,
// inputEnabled and the count are left to the caller.
void MidiPort::releaseInputDevice()
{
    std::shared_ptr<MidiInputDevice> device;
    if (owner)
        owner->lockInputs();
    {
        std::lock_guard<std::mutex> hold(devicesLock);
        device = std::move(midiInput);
        inputIdentity.store(nullptr);
    }
    if (device)
        device->stop();
    if (owner)
        owner->unlockInputs();
}

// More than a query: a side whose device has gone is closed and struck off here. False is returned
// by the call that finds the loss; a later one sees the side already off and returns true if the
// rest is present. Without a backend it is always false.
bool MidiPort::stillExists()
{
    MidiBackend* b = backend();
    if (!b)
        return false;
    const MidiPortName split = splitName();
    const auto count = [&](const std::vector<std::string>& list) {
        return static_cast<int>(std::count(list.begin(), list.end(), split.base));
    };
    bool all = true;
    // Occurrence 1, as in "Synth (2)", needs at least two devices called "Synth" in the list.
    if (hasInput.load() && split.index >= count(b->getInputNames()))
    {
        releaseInputDevice();
        hasInput = false;
        all = false;
    }
    if (hasOutput.load() && split.index >= count(b->getOutputNames()))
    {
        closeOutputDevice();
        hasOutput = false;
        all = false;
    }
    return all;
}

bool MidiPort::openInput()
{
    if (!hasInput.load())
        return false;
    // True here means there was nothing to refuse, not that an input is open. openOutput() and
    // setClockSource() answer the same way.
    if (!stillExists())
        return true;
    if (isIac(name) && outputState.load() != kOutputClosed)
        return false;
    // The device may be open already as clock source or for a one-off send; then it only has to be
    // marked and counted. The exchange keeps a second call from counting twice.
    if (getInputDevice())
    {
        if (!inputEnabled.exchange(true))
            ++MidiPortRegistry::getInstance().numInputsEnabled;
        return true;
    }
    if (!openInputDevice())
        return false;
    if (!inputEnabled.exchange(true))
        ++MidiPortRegistry::getInstance().numInputsEnabled;
    // Detection is started only for a port that has both directions.
    if (hasOutput.load() && !isIac(name))
        startSurfaceDetection();
    return true;
}

bool MidiPort::closeInput()
{
    // stillExists() has to come first: it may release a vanished device, which the second branch
    // then recognises by the missing pointer. A clock source keeps its device open.
    if (stillExists() && inputEnabled.load() && !isClockSource.load())
    {
        releaseInputDevice();
        MidiPortRegistry::countDown(MidiPortRegistry::getInstance().numInputsEnabled);
    }
    else if (inputEnabled.load() && !getInputDevice())
    {
        // The device vanished while enabled: it was released when the side went.
        MidiPortRegistry::countDown(MidiPortRegistry::getInstance().numInputsEnabled);
    }
    inputEnabled = false;
    // The surface stays as long as the other side is enabled; closeOutput() and
    // finishOutputClose() check the input in the same way.
    if (outputState.load() != kOutputEnabled)
        dropSurface();
    return true;
}

bool MidiPort::openOutput()
{
    if (!hasOutput.load())
        return false;
    if (!stillExists())
        return true;
    if (isIac(name) && inputEnabled.load())
        return false;
    if (!hasOutputDevice())
    {
        if (!openOutputDevice(kOutputClosed))
            return false;
        if (hasInput.load() && !isIac(name))
            startSurfaceDetection();
        outputState = kOutputEnabled;
        const int count = ++MidiPortRegistry::getInstance().numOutputsEnabled;
        writeLine("[MIDI] Opened \"" + name + "\". Num outputs enabled: " + std::to_string(count) + ".\n");
        return true;
    }
    // An output opened for a one-off send is taken over as enabled, so closeTemporaryOutput() will
    // leave it alone. If it was enabled already, the exchange fails and nothing is counted twice.
    int expected = kOutputOneOff;
    if (outputState.compare_exchange_strong(expected, kOutputEnabled))
        ++MidiPortRegistry::getInstance().numOutputsEnabled;
    return true;
}

void MidiPort::closeOutput()
{
    if (!stillExists())
        return;
    if (outputState.load() == kOutputEnabled)
        closeOutputDevice();
    else if (!inputEnabled.load())
        dropSurface();
}

// Closes the output whatever its state, and may block for up to kCloseWaitMs to claim the close
// and as long again for the thread to finish it.
void MidiPort::closeOutputDevice()
{
    // Moving from 4 to 0 claims the close, so two callers cannot run it at once.
    if (!exchangeWithin(closeState, 4, 0, kCloseWaitMs))
    {
        zk::logPrint(zk::WARNING, "MIDI port %s: an earlier output close is still running; not closing again.",
                     name.c_str());
        return;
    }
    // Off the message thread, or with no thread to hand the close to, it runs here: waiting for
    // a thread that is not there would never end.
    if (!onMessageThread() || !owner || !owner->isOutputThreadRunning() || !hasOutputDevice())
    {
        closeOutputNow();
        closeState = 4;
        finishOutputClose();
        return;
    }
    // The shared pointer keeps the port alive until the thread has dealt with it.
    owner->closeOutputLater(shared_from_this(), true);
    if (!exchangeWithin(closeState, 2, 3, kCloseWaitMs))
    {
        // Set before the second look at the state, so no ending is missed: a thread that finishes
        // later sees the flag and returns the state to 4 itself, and one that finished earlier
        // left a 2 for the exchange below.
        closeAbandoned = true;
        // The thread may have finished in the meantime; otherwise it ends the close itself.
        int done = 2;
        if (!closeState.compare_exchange_strong(done, 4))
        {
            zk::logPrint(zk::WARNING, "MIDI port %s: the MIDI thread did not close the output within %d ms.",
                         name.c_str(), kCloseWaitMs);
            finishOutputClose();
            return;
        }
        closeAbandoned = false;
    }
    // Done before the state returns to 4, so the next close cannot start until this one has been
    // counted.
    finishOutputClose();
    closeState = 4;
}

void MidiPort::finishOutputClose()
{
    // The exchange hands the old state to one caller only, so a repeated call does not count down
    // twice. A one-off output ends without count or log line.
    const int was = outputState.exchange(kOutputClosed);
    if (!inputEnabled.load() && onMessageThread())
        dropSurface();
    if (was != kOutputEnabled)
        return;
    MidiPortRegistry::countDown(MidiPortRegistry::getInstance().numOutputsEnabled);
    writeLine("[MIDI] Closed \"" + name +
              "\". Num outputs enabled: " + std::to_string(MidiPortRegistry::getInstance().numOutputsEnabled.load()) +
              ".\n");
}

void MidiPort::closeOutputNow()
{
    // Waits for a close to be claimed; if none is, it gives up after the limit and touches
    // nothing.
    if (!exchangeWithin(closeState, 0, 1, kCloseWaitMs))
        return;
    std::shared_ptr<MidiOutputDevice> output;
    {
        std::lock_guard<std::mutex> hold(devicesLock);
        // Copied, not moved: the port still has its device while the channels are silenced. The
        // copy also outlives the reset below, so the device is not destroyed under devicesLock.
        output = midiOutput;
    }
    if (output)
    {
        for (int channel = 1; channel <= 16; ++channel)
        {
            for (int controller : { 123, 120, 121 })
                output->sendMessageNow(juce::MidiMessage::controllerEvent(channel, controller, 0));
            // A pause after each channel's three messages; over 16 channels a close takes at least
            // 80 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> hold(devicesLock);
        midiOutput.reset();
    }
    closeState = 2;
    // Nobody is waiting any more, so the state goes back to idle here instead of in
    // closeOutputDevice().
    if (closeAbandoned.exchange(false))
        closeState = 4;
}

// At most one port is meant to be the clock source: switching one on switches the others off.
// Those calls pass false, which never loops over the ports again.
bool MidiPort::setClockSource(bool on)
{
    if (!stillExists())
        return true;
    if (on && !isClockSource.load())
    {
        if (!getInputDevice() && !openInputDevice())
            return false;
        isClockSource = true;
        for (const auto& other : MidiPortRegistry::getInstance().getPortList())
            if (other && other->getName() != name)
                other->setClockSource(false);
    }
    else if (!on && isClockSource.load())
    {
        // An enabled input still needs the device, so only the clock role ends.
        if (!inputEnabled.load())
            releaseInputDevice();
        isClockSource = false;
    }
    return true;
}

// Gives the output to send through, opening it for this one send if it is not open. Null means the
// message cannot go out.
std::shared_ptr<MidiOutputDevice> MidiPort::getOutputForSending()
{
    if (!stillExists())
        return nullptr;
    // On a port with both sides the input has to be open too, or nothing is sent. An input opened
    // here is neither enabled nor counted; closeTemporaryOutput() releases it.
    if (hasInput.load())
    {
        auto input = getInputDevice();
        if (!input && !inputEnabled.load())
            input = openInputDevice();
        if (!input)
            return nullptr;
        input->start();
    }
    if (hasOutput.load() && outputState.load() != kOutputEnabled && !hasOutputDevice())
        openOutputDevice(kOutputOneOff);
    std::lock_guard<std::mutex> hold(devicesLock);
    return midiOutput;
}

// Moves the closing of a one-off output to the message thread. The weak pointer lets the port go
// away before the call runs, which then does nothing.
void MidiPort::sendChangeMessage()
{
    std::weak_ptr<MidiPort> weak = weak_from_this();
    juce::MessageManager::callAsync([weak] {
        if (const auto port = weak.lock())
            port->closeTemporaryOutput();
    });
}

void MidiPort::endPendingSend()
{
    int n = pendingSends.load();
    // A failed exchange reloads n, so the loop retries with the current count and stops at 0,
    // never below.
    while (n > 0 && !pendingSends.compare_exchange_weak(n, n - 1))
    {
    }
}

void MidiPort::closeTemporaryOutput()
{
    // A send queued since is still to go out through this output; its own change message
    // closes it afterwards.
    if (outputState.load() != kOutputOneOff || pendingSends.load() > 0 || !stillExists())
        return;
    // Released only when neither role needs it, which undoes the opening done by
    // getOutputForSending().
    if (!inputEnabled.load() && !isClockSource.load())
        releaseInputDevice();
    closeOutputDevice();
}

// Restarts an open input and looks for a surface again. It opens nothing itself and returns false
// when the port has no device open.
bool MidiPort::resume()
{
    if (!stillExists())
        return false;
    if (auto input = getInputDevice())
        input->start();
    else if (!hasOutputDevice())
        return false;
    if (hasInput.load() && hasOutput.load() && (inputEnabled.load() || isOutputEnabled()) && !isIac(name))
        startSurfaceDetection();
    return true;
}

void MidiPort::setLineWriter(std::function<void(const std::string&)> writer)
{
    std::lock_guard<std::mutex> hold(lineWriterLock);
    lineWriter = std::move(writer);
}

void MidiPort::writeLine(const std::string& line)
{
    std::lock_guard<std::mutex> hold(lineWriterLock);
    if (lineWriter)
    {
        lineWriter(line);
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

MidiPortRegistry& MidiPortRegistry::getInstance()
{
    // Lives to the end of the process: MIDI threads may still ask during shutdown.
    static MidiPortRegistry* instance = new MidiPortRegistry();
    return *instance;
}

void MidiPortRegistry::countDown(std::atomic<int>& counter)
{
    // The count stops at 0 even if a side is counted down once too often.
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1))
    {
    }
}

std::shared_ptr<MidiPort> MidiPortRegistry::findPort(const std::string& name) const
{
    const juce::ScopedLock hold(portsLock);
    for (const auto& port : ports)
        if (port && port->getName() == name)
            return port;
    return {};
}

// Returns a copy, so callers can run slow port calls, such as a close that waits, without holding
// portsLock.
std::vector<std::shared_ptr<MidiPort>> MidiPortRegistry::getPortList() const
{
    const juce::ScopedLock hold(portsLock);
    return ports;
}

void MidiPortRegistry::setPorts(std::vector<std::shared_ptr<MidiPort>> list)
{
    // Declared outside the block so that ports whose last reference it holds are destroyed after
    // portsLock is released; their destructors stop devices and send messages.
    std::vector<std::shared_ptr<MidiPort>> old;
    {
        const juce::ScopedLock hold(portsLock);
        old.swap(ports);
        ports = std::move(list);
    }
    publishPorts();
}

std::shared_ptr<std::atomic<bool>> MidiPortRegistry::registerController(MidiController* controller)
{
    const juce::ScopedLock hold(registryLock);
    {
        // registryLock is taken before portsLock, here and in publishPorts(). Code holding
        // portsLock must release it before publishing, or two threads could block each other.
        const juce::ScopedLock ports_(portsLock);
        snapshot = ports;
    }
    // Starts as true, so the controller's first getPorts() delivers the list.
    auto changed = std::make_shared<std::atomic<bool>>(true);
    controllers[controller] = changed;
    return changed;
}

void MidiPortRegistry::unregisterController(MidiController* controller)
{
    const juce::ScopedLock hold(registryLock);
    controllers.erase(controller);
}

bool MidiPortRegistry::getPorts(std::vector<std::shared_ptr<MidiPort>>& destination, MidiController* controller,
                                bool force)
{
    const juce::ScopedLock hold(registryLock);
    const auto it = controllers.find(controller);
    // Reading the flag also clears it, so each change is delivered once per controller. A
    // controller that is not registered gets the list only by force, and the destination stays
    // untouched when the result is false.
    const bool changed = it != controllers.end() && it->second->exchange(false);
    if (changed || force)
        destination = snapshot;
    return changed || force;
}

void MidiPortRegistry::publishPorts()
{
    // Declared before the lock and so destroyed after it: ports that only the old snapshot kept
    // alive end with registryLock released.
    std::vector<std::shared_ptr<MidiPort>> old;
    const juce::ScopedLock hold(registryLock);
    {
        const juce::ScopedLock list(portsLock);
        old.swap(snapshot);
        snapshot = ports;
    }
    for (auto& [controller, changed] : controllers)
        changed->store(true);
}

// Brings the port list in line with the system's devices. With inputs A, A, B and outputs B, C the
// merged entries are A (input, one extra), B (both) and C (output), giving the ports "A", "A (2)",
// "B" and "C".
bool MidiPortRegistry::scanDevices(MidiController& owner, MidiBackend& backend)
{
    const auto inputs = backend.getInputNames();
    const auto outputs = backend.getOutputNames();
    // Name, flags (1 input, 2 output) and extra occurrences, in the inputs' order, then outputs'.
    struct Merged
    {
        std::string name;
        int flags = 0;
        int extra = 0;
    };
    std::vector<Merged> merged;
    const auto add = [&](const std::vector<std::string>& list, int flag) {
        for (const std::string& n : list)
        {
            auto it = std::find_if(merged.begin(), merged.end(), [&](const Merged& m) { return m.name == n; });
            if (it == merged.end())
            {
                const int extra = static_cast<int>(std::count(list.begin(), list.end(), n)) - 1;
                merged.push_back({ n, flag, extra });
            }
            else
                it->flags |= flag;
        }
    };
    add(inputs, 1);
    add(outputs, 2);

    std::vector<std::pair<std::string, int>> wanted;
    std::set<std::string> wantedNames;
    for (const Merged& m : merged)
        for (const std::string& n : makeMidiPortNames(m.name, m.extra))
            if (wantedNames.insert(n).second)
                wanted.emplace_back(n, m.flags);

    bool changed = false;
    std::vector<std::shared_ptr<MidiPort>> dropped;
    {
        const juce::ScopedLock hold(portsLock);
        for (const auto& entry : wanted)
        {
            const std::string& n = entry.first;
            const int flags = entry.second;
            // A port already listed keeps its object, and with it its open devices.
            const bool known = std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p->getName() == n; });
            if (!known)
            {
                ports.push_back(std::make_shared<MidiPort>(&owner, n, flags & 1, flags & 2));
                changed = true;
            }
        }
        for (auto it = ports.begin(); it != ports.end();)
        {
            if (!wantedNames.count((*it)->getName()))
            {
                // Collected so that the surfaces are dropped, and the ports perhaps destroyed,
                // after portsLock is released.
                dropped.push_back(*it);
                it = ports.erase(it);
                changed = true;
            }
            else
                ++it;
        }
    }
    for (const auto& port : dropped)
        port->dropSurface();
    if (changed)
        publishPorts();
    return changed;
}

// Closes the outputs while the ports are still listed, then empties the list and publishes it.
// closeAllPorts() closes both sides but keeps the list.
void MidiPortRegistry::closeAllOutputs()
{
    for (const auto& port : getPortList())
        port->closeOutput();
    std::vector<std::shared_ptr<MidiPort>> old;
    {
        const juce::ScopedLock hold(portsLock);
        old.swap(ports);
    }
    publishPorts();
}

void MidiPortRegistry::closeAllPorts()
{
    for (const auto& port : getPortList())
    {
        port->closeInput();
        port->closeOutput();
    }
}

// Makes the named port the clock source and takes the role from all others; a name no port has
// leaves none. Null also comes back when the port's input could not be opened.
std::shared_ptr<MidiInputDevice> MidiPortRegistry::setClockSourceByName(const std::string& name)
{
    std::shared_ptr<MidiInputDevice> device;
    for (const auto& port : getPortList())
    {
        if (port->getName() == name)
        {
            port->setClockSource(true);
            device = port->getIsClockSource() ? port->getInputDevice() : nullptr;
        }
        else
            port->setClockSource(false);
    }
    return device;
}

std::string MidiPortRegistry::getClockSourceName() const
{
    for (const auto& port : getPortList())
        if (port->getIsClockSource())
            return port->getName();
    return {};
}

} // namespace qn
