/*
 * Gives each input kind its way from a raw message to a shortcut and its way of making shortcuts
 * from a path or from XML. The shared work of learning, indexing and dispatching stays in the base
 * class, and the overrides add what comes before it: pairing for MIDI, a learning filter for DMX.
 * The MIDI and OSC managers fetch their output managers from the set while being constructed, so
 * the set must have built those first. The DMX manager also attaches itself to its controller and
 * keeps a channel table derived from the key index.
 */
#include "qn/control/QNShortcutManagers.h"

#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKScopedLock.h"
#include "tarnel/coreext/ZKParamComposite.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "tarnel/coreext/ZKParamState.h"
#include "qn/dmx/QNDmxController.h"
#include "params/parameters/ZKParamCollection.h"

#include <atomic>

namespace qn {

namespace {

std::atomic<KeyboardShortcutManager*> processKeyboardManager{ nullptr };

// The parameter of the path; a link stands for what it links to.
std::shared_ptr<zk::ParamBase> findTarget(const Path& path)
{
    // Looking up a parameter must not bring the engine into being; without an engine or a
    // collection the result is null.
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::ParamCollection* params = root ? root->getParamCollection() : nullptr;
    auto param = params ? params->findParamWithPath(path.toCanonical().getPath()) : nullptr;
    if (auto* link = dynamic_cast<zk::ParamParamLink*>(param.get()))
        param = link->getLinkedParam(false);
    return param;
}

std::string nodeNameFor(const Path& path, std::string given)
{
    // A name given by the caller wins. Otherwise the target parameter supplies it, and if there is
    // no such parameter the name stays empty and the shortcut is still made.
    if (given.empty())
        if (const auto param = findTarget(path))
            given = param->getParamNodeName();
    return given;
}

// A free function because the result is an argument for the base class constructor, which runs
// before the manager itself exists. A null set gives no output manager.
OutputShortcutManager* midiOutputOf(ShortcutManagerSet* set)
{
    return set ? set->getMidiOutputManager() : nullptr;
}

OSCOutputShortcutManager* oscOutputOf(ShortcutManagerSet* set)
{
    return set ? set->getOscOutputManager() : nullptr;
}

} // namespace

KeyboardShortcutManager::KeyboardShortcutManager(ShortcutManagerSet* set) : ShortcutManager(set, 1)
{
    processKeyboardManager.store(this);
}

KeyboardShortcutManager::~KeyboardShortcutManager()
{
    processKeyboardManager.store(nullptr);
}

KeyboardShortcutManager* KeyboardShortcutManager::getProcessManager()
{
    return processKeyboardManager.load();
}

std::shared_ptr<Shortcut> KeyboardShortcutManager::createShortcut(const Path& inputPath, const RawInputMessage& input,
                                                                  zk::Subtarget subtarget, std::string paramNodeName)
{
    return std::make_shared<KeyboardShortcut>(inputPath, input, subtarget, nodeNameFor(inputPath, paramNodeName));
}

std::shared_ptr<Shortcut> KeyboardShortcutManager::createShortcutFromXml(const zk::XmlNode& element)
{
    return std::make_shared<KeyboardShortcut>(&element);
}

bool KeyboardShortcutManager::handleHeldKeys(const std::vector<RawInputMessage>& keys)
{
    if (isLearning())
        return false;
    // Matches are gathered before any is run, and the shared pointers keep them alive while the
    // handlers work. The result tells whether a relative shortcut was found, not whether it did
    // anything.
    std::vector<std::shared_ptr<Shortcut>> relative;
    for (const RawInputMessage& key : keys)
        for (const auto& s : getShortcutsForKey(key))
            if (s->getBehaviour().hasAnyOption(zk::InputBehaviour::Relative))
                relative.push_back(s);
    for (const auto& s : relative)
    {
        // Works on a copy of the shortcut's own input with the value 1.0, so the held key acts as
        // pressed on each call and the stored input stays as it is.
        RawInputMessage held(s->getRawInput());
        held.setValue(1.0);
        s->handleInput(held);
    }
    return !relative.empty();
}

MidiShortcutManager::MidiShortcutManager(ShortcutManagerSet* set) : ShortcutManager(set, 2, midiOutputOf(set)) {}

ControlSurfaceCentre* MidiShortcutManager::getControlSurfaceCentre() const
{
    return getOwner() ? getOwner()->getControlSurfaceCentre() : nullptr;
}

bool MidiShortcutManager::handleInput(const RawInputMessage& message)
{
    // Other kinds of input are reported as handled and go no further.
    if (!message.isMidi())
        return true;
    std::shared_ptr<MidiInputMessage> combined;
    if (message.getKind() == MIDIController)
    {
        // Null unless this message completes a pair. The combined input is offered to learning
        // first, and if it is taken, the plain message is neither learned nor dispatched.
        combined = RawInputMessage::pairController14Bit(pairing, message);
        if (combined && learnInput(*combined))
            return true;
    }
    if (learnInput(message))
        return true;
    // Each input goes to the shortcuts of its device, then to those of any device: the combined
    // 14-bit one first.
    bool reached = false;
    const auto withAndWithoutDevice = [this, &reached](const RawInputMessage& m) {
        // Device 0 is no device, so its key is already the one without a device and a single
        // dispatch is enough.
        const bool any = m.getDeviceId() != 0 ? dispatchInput(m, m.getKey(), m.getKeyWithoutDevice()) : dispatchInput(m);
        // The dispatch has run before the two results are joined, so a hit by the combined input
        // does not keep the plain message from its own shortcuts.
        reached = any || reached;
    };
    if (combined)
        withAndWithoutDevice(*combined);
    withAndWithoutDevice(message);
    return reached;
}

// Unlike the other managers, this one ignores the name passed in and returns null when the path
// has no parameter, so callers must check the result.
std::shared_ptr<Shortcut> MidiShortcutManager::createShortcut(const Path& inputPath, const RawInputMessage& input,
                                                              zk::Subtarget subtarget, std::string)
{
    const auto param = findTarget(inputPath);
    if (!param)
        return nullptr;
    auto shortcut =
        std::make_shared<MidiShortcut>(getControlSurfaceCentre(), inputPath, input, subtarget, param->getParamNodeName());
    const zk::ParamBase* representative = param.get();
    // A composite has no states of its own to read here, so its sibling stands in for it when the
    // named values are made. The shortcut keeps the path and node name of the composite.
    if (const auto* composite = dynamic_cast<const zk::ParamCompositeBase*>(param.get()))
        representative = composite->getSibling().get();
    if (const auto* state = dynamic_cast<const zk::ParamState*>(representative))
    {
        const size_t n = state->getNumStates();
        // A single state would divide by zero: it is the state 0.
        const double last = n < 2 ? 1.0 : static_cast<double>(n - 1);
        // Spreads the states evenly over 0 to 1: with five states last is 4, giving 0, 0.25, 0.5,
        // 0.75 and 1.
        for (size_t i = 0; i < n; ++i)
            shortcut->setNamedValue(state->getStringAt(i), static_cast<double>(i) / last);
    }
    return shortcut;
}

std::shared_ptr<Shortcut> MidiShortcutManager::createShortcutFromXml(const zk::XmlNode& element)
{
    return std::make_shared<MidiShortcut>(getControlSurfaceCentre(), &element);
}

DMXShortcutManager::DMXShortcutManager(ShortcutManagerSet* set, DmxController& dmx)
    : ShortcutManager(set, 8), controller(dmx)
{
    controller.setDMXShortcutManager(this);
}

DMXShortcutManager::~DMXShortcutManager()
{
    // Detaches only if the controller still points here, so a manager attached later keeps its
    // place.
    if (controller.getDMXShortcutManager() == this)
        controller.setDMXShortcutManager(nullptr);
}

bool DMXShortcutManager::handleInput(const RawInputMessage& message)
{
    const int32_t channel = static_cast<int32_t>(message.getKey() & 0x1FF);
    // Say channel 10 came at 1000. Channel 12 at 1050 is dropped and moves the time to 1050, so
    // channel 12 at 1120 is dropped too, being before 1150. The last channel stays 10 meanwhile,
    // and channel 9 would pass at once.
    if (isLearning() && channel > lastChannel.load() && message.getTimestamp() < lastTime.load() + 100.0)
    {
        lastTime = message.getTimestamp();
        return false;
    }
    const bool handled = ShortcutManager::handleInput(message);
    // Recorded outside learning as well, so the first input after learning starts is measured
    // against the one before it.
    lastChannel = channel;
    lastTime = message.getTimestamp();
    return handled;
}

bool DMXShortcutManager::hasSixteenBitShortcut(const RawInputMessage& message) const
{
    for (const auto& s : getShortcutsForKey(message))
        if (s->isDmx16Bit())
            return true;
    return false;
}

void DMXShortcutManager::getChannelNeeds(uint8_t dalgrid, DmxChannelNeeds& needs) const
{
    // Mapping DMX takes every input, learned or swallowed.
    const ShortcutMappingInfo* info = getMappingInfo();
    needs.every = isMapped(info);
    // The table is rebuilt inside a const method, so the lock covers the version check, the
    // rebuild and the copies handed out.
    zk::ScopedLockT<zk::CriticalSection> hold(getLock());
    if (channelsVersion != getKeyIndexVersion())
    {
        // 256 entries cover each value of the uint8_t index, so the lookup below needs no range
        // check. Assigning afresh also drops channels whose shortcuts have gone.
        channels.assign(256, DalgridChannels());
        forEachIndexedKey([&](uint64_t key, const Shortcut& s) {
            if ((key >> 56) != DMX)
                return;
            // The low 9 bits of the key are the channel, the next 8 the Dalgrid. Low bits of 1029
            // give Dalgrid 2 (1029 >> 9) and channel 5 (1029 & 0x1FF).
            DalgridChannels& c = channels[(key >> 9) & 0xFF];
            const size_t channel = key & 0x1FF;
            // Bit 17 separates the two sorts of key. Where it is set, the channel counts only if
            // the shortcut is itself 16-bit; otherwise the key adds nothing.
            if (((key >> 17) & 1) == 0)
                c.eightBit.set(channel);
            else if (s.isDmx16Bit())
                c.sixteenBit.set(channel);
        });
        channelsVersion = getKeyIndexVersion();
    }
    needs.eightBit = channels[dalgrid].eightBit;
    needs.sixteenBit = channels[dalgrid].sixteenBit;
}

void DMXShortcutManager::noteSkippedChannel(uint16_t channel, double timestamp)
{
    // Only the memory of the learning rule changes; nothing is learned or dispatched.
    lastChannel = channel;
    lastTime = timestamp;
}

std::shared_ptr<Shortcut> DMXShortcutManager::createShortcut(const Path& inputPath, const RawInputMessage& input,
                                                             zk::Subtarget subtarget, std::string paramNodeName)
{
    return std::make_shared<DMXShortcut>(inputPath, input, subtarget, nodeNameFor(inputPath, paramNodeName));
}

std::shared_ptr<Shortcut> DMXShortcutManager::createShortcutFromXml(const zk::XmlNode& element)
{
    return std::make_shared<DMXShortcut>(&element);
}

OSCShortcutManager::OSCShortcutManager(ShortcutManagerSet* set)
    : ShortcutManager(set, 4, oscOutputOf(set)),
      sendOptions(oscOutputOf(set) ? oscOutputOf(set)->getSendOptions() : nullptr)
{
    if (sendOptions)
        sendOptions->addListener(*this, false);
}

OSCShortcutManager::~OSCShortcutManager()
{
    // The option is shared and can outlive this manager, so the listener has to go before the
    // manager does.
    if (sendOptions)
        sendOptions->removeListener(*this);
}

bool OSCShortcutManager::overridesShortcutOutput() const
{
    return getOscSendOption() != OSCOutputShortcutManager::kOutputAccordingToPreset;
}

std::shared_ptr<Shortcut> OSCShortcutManager::createShortcut(const Path& inputPath, const RawInputMessage& input,
                                                             zk::Subtarget subtarget, std::string paramNodeName)
{
    return std::make_shared<OSCShortcut>(inputPath, input, subtarget, nodeNameFor(inputPath, paramNodeName));
}

std::shared_ptr<Shortcut> OSCShortcutManager::createShortcutFromXml(const zk::XmlNode& element)
{
    return std::make_shared<OSCShortcut>(&element);
}

void OSCShortcutManager::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    // The current option is read again rather than taken from the arguments. Without a broadcaster
    // the change is not reported.
    if (ShortcutManagerBroadcaster* broadcaster = getBroadcaster())
        broadcaster->notifyOscSendOptionChanged(getOscSendOption());
}

int32_t OSCShortcutManager::getOscSendOption() const
{
    return sendOptions ? sendOptions->getValue() : OSCOutputShortcutManager::kOutputAllMessages;
}

} // namespace qn
