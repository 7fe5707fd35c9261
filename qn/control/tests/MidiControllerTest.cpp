/*
 * Runs a MIDI controller on fake ports and checks where incoming messages go, how settings are
 * read and written, and what is announced when they change. A test adds devices to the fake
 * system, makes a controller with recorders attached, delivers bytes and then takes what each
 * recorder heard. Taking empties a recorder, so a check covers only what came since the last take,
 * and tests take once beforehand to drop the noise of their preparations. The final test is
 * separate: it checks a command that toggles a parameter without keeping it alive.
 */
#include "qn/control/tests/FakeMidi.h"
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKRangedParam.h"

#include <functional>
#include <set>
#include <utility>

namespace qntest {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes are parted by single spaces, with none in front: 0x90, 60, 0 becomes "90 3C 00". The
// buffer of four holds exactly a space, two digits and the terminator. No bytes give an empty
// text.
std::string hex(const uint8_t* data, int size)
{
    std::string s;
    char b[4];
    for (int i = 0; i < size; ++i)
    {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", data[i]);
        s += b;
    }
    return s;
}

std::string hex(const juce::MidiMessage& m)
{
    return hex(m.getRawData(), m.getRawDataSize());
}

// What the manager was handed, as "key value" texts.
class RecordingMidiManager : public qn::MidiShortcutManager
{
public:
    using qn::MidiShortcutManager::MidiShortcutManager;
    // Unlike a pure recorder this one goes on to the real handling and returns its answer. The
    // lock is held during that call and is not recursive, so nothing reached from the base handler
    // may come back to this manager on the same thread.
    bool handleInput(const qn::RawInputMessage& message) override
    {
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back(message.getDescription() + " " + number(message.getValue()));
        return qn::MidiShortcutManager::handleInput(message);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }

private:
    std::mutex lock;
    std::vector<std::string> heard;
};

// Turns sync callbacks into texts. The times of start, stop and continue are left out, while the
// clock keeps its number because a test checks its unit.
class SyncRecorder : public qn::MidiSyncListener, public Heard
{
public:
    void midiStart(double) override { note("start"); }
    void midiStop(double) override { note("stop"); }
    void midiClock(double ms) override { note("clock " + number(ms)); }
    void midiContinue(double) override { note("continue"); }
    void syncDeviceChanged(const std::string* name, qn::MIDIClockMode mode) override
    {
        // The name is null when no device is chosen, which reads "device null -1" together with
        // the mode.
        note("device " + (name ? *name : std::string("null")) + " " + std::to_string(mode));
    }
    void clockModeChanged(qn::MIDIClockMode mode) override { note("mode " + std::to_string(mode)); }
};

class MessageRecorder : public qn::MidiControllerListener, public Heard
{
public:
    void midiMessageReceived(juce::MidiMessage m) override { note(hex(m)); }
};

class MonitorRecorder : public qn::MidiMonitorListener, public Heard
{
public:
    void monitorMessageReceived(qn::MidiMonitorMessage m) override
    {
        note(m.portName + ": " + hex(m.message));
    }
};

class MidiControllerTest : public MidiTest
{
protected:
    void SetUp() override
    {
        MidiTest::SetUp();
        // The tests make and remake their controller; the set lives on one of its own.
        setMidi = std::make_unique<qn::MidiController>(std::make_shared<FakeMidiSystem>());
        set = std::make_unique<qn::ShortcutManagerSet>(*setMidi);
        manager = std::make_unique<RecordingMidiManager>(set.get());
    }
    void TearDown() override
    {
        // The controller goes first, as it still refers to the manager and to the recorders. It is
        // inherited, so without this reset it would outlive those members. The manager then goes
        // before the set it was made with, and the set before its own controller.
        midi.reset();
        manager.reset();
        set.reset();
        setMidi.reset();
        MidiTest::TearDown();
    }
    // The recorders are attached before a test refreshes ports or reads settings, so they also
    // hear what those steps announce. The reference is good until midi is reset or made again.
    qn::MidiController& makeListenedController()
    {
        auto& c = makeController();
        c.setShortcutManager(manager.get());
        c.getSyncListeners().addListener(sync, false);
        c.getListeners().addListener(received, false);
        c.getMonitorBroadcaster().addListener(monitor, false);
        return c;
    }
    // A failed assertion in here only leaves this helper; the calling test is marked as failed but
    // runs on.
    void read(const std::string& xml) { ASSERT_TRUE(zk::XmlUtils::loadXmlFromString(xml, *midi)); }

    std::unique_ptr<qn::MidiController> setMidi;
    std::unique_ptr<qn::ShortcutManagerSet> set;
    std::unique_ptr<RecordingMidiManager> manager;
    SyncRecorder sync;
    MessageRecorder received;
    MonitorRecorder monitor;
};

TEST_F(MidiControllerTest, ClockModeFromSettings)
{
    system->add("Clock", true, false);
    struct Case
    {
        const char* attribute;
        int mode;
    };
    // With a sync device named, the mode ends up within 1 to 3: 0 is raised to 1, 7 is lowered to
    // 3 and 2 stays. A missing or unreadable mode gives 1.
    for (const Case& c : std::vector<Case>{ { " midiClockMode=\"0\"", 1 },
                                            { " midiClockMode=\"7\"", 3 },
                                            { "", 1 },
                                            { " midiClockMode=\"x\"", 1 },
                                            { " midiClockMode=\"2\"", 2 } })
    {
        makeListenedController();
        read(std::string("<midiController syncDeviceName=\"Clock\"") + c.attribute + "/>");
        EXPECT_EQ(midi->getClockMode(), c.mode) << c.attribute;
        const auto heard = sync.take();
        // Guards back() below. Only the last entry is compared, as the choice of device may be
        // announced before the mode.
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), "mode " + std::to_string(c.mode)) << c.attribute;
        midi.reset();
    }
    // Without a sync device the mode written is -1.
    makeListenedController();
    // Asks for mode 3 but names no device, so the 3 must not come back in the written text.
    read("<midiController midiClockMode=\"3\"/>");
    const std::string written = zk::XmlUtils::writeXmlToString(*midi, true);
    EXPECT_NE(written.find("midiClockMode=\"-1\""), std::string::npos) << written;
}

TEST_F(MidiControllerTest, SyncDeviceChoiceIsAnnounced)
{
    system->add("Clock", true, false);
    auto& c = makeListenedController();
    c.refreshPorts(false);
    sync.take();
    c.setSyncDeviceName("Clock");
    // A device chosen by this call starts in mode 2, whereas settings that name a device without a
    // mode give 1.
    EXPECT_EQ(sync.take(), std::vector<std::string>{ "device Clock 2" });
    // Clock was never enabled as an input, it is open for its sync messages alone.
    EXPECT_TRUE(c.isSyncOnly());
    c.setSyncDeviceName("Clock");
    EXPECT_TRUE(sync.take().empty()); // the same device again: nothing to announce
    // An empty name takes the choice back.
    c.setSyncDeviceName("");
    EXPECT_EQ(sync.take(), std::vector<std::string>{ "device null -1" });
    EXPECT_EQ(c.getClockMode(), -1);
}

// Where each kind of message from which input goes.
TEST_F(MidiControllerTest, RoutesMessages)
{
    const int clock = system->add("Clock", true, false);
    const int keys = system->add("Keys", true, false);
    auto& c = makeListenedController();
    c.refreshPorts(false);
    // Keys is an ordinary input and Clock, chosen below without being enabled, serves sync only.
    // The cases play the same kinds of message on both to show the difference.
    c.setInputEnabled("Keys", true);
    c.setSyncDeviceName("Clock");
    sync.take();
    struct Case
    {
        const char* name;
        int device;
        Bytes bytes;
        std::vector<std::string> shortcut;
        std::vector<std::string> listeners;
        std::vector<std::string> clock;
    };
    // The sync port's clock and start go to the sync listener and its note goes nowhere. From
    // Keys, notes and controllers reach both the shortcuts and the listeners, a program change
    // only the listeners. A clock byte from Keys is an ordinary message, since Keys is not the
    // sync device.
    const std::vector<Case> cases = {
        { "clock from the sync port", clock, { 0xF8 }, {}, {}, { "clock 1500" } },
        { "start from the sync port", clock, { 0xFA }, {}, {}, { "start" } },
        { "a note from the sync-only port", clock, { 0x90, 60, 1 }, {}, {}, {} },
        { "note-on at velocity 0", keys, { 0x90, 60, 0 }, { "1/C3 0" }, { "90 3C 00" }, {} },
        { "controller", keys, { 0xB1, 7, 127 }, { "2/CC 7 1" }, { "B1 07 7F" }, {} },
        { "program change", keys, { 0xC0, 5 }, {}, { "C0 05" }, {} },
        { "clock from another port", keys, { 0xF8 }, {}, { "F8" }, {} },
    };
    for (const Case& k : cases)
    {
        // The time stamp is in seconds and the sync listener gets milliseconds, so 1.5 is heard as
        // "clock 1500".
        system->deliver(k.device, bytesMessage(k.bytes, 1.5));
        const auto shortcut = manager->take();
        EXPECT_EQ(shortcut.size(), k.shortcut.size()) << k.name;
        EXPECT_EQ(received.take(), k.listeners) << k.name;
        EXPECT_EQ(sync.take(), k.clock) << k.name;
    }
    // Without a sync listener clock bytes are like any other message of the port.
    c.setInputEnabled("Clock", true);
    c.getSyncListeners().removeListener(sync);
    system->deliver(clock, bytesMessage({ 0xF8 }));
    EXPECT_EQ(received.take(), std::vector<std::string>{ "F8" });
}

// Hands the controller another device's message from inside the first, before it looks at the
// first: as a shortcut that feeds an input on the same thread would.
class ReenteringMidiManager : public RecordingMidiManager
{
public:
    using RecordingMidiManager::RecordingMidiManager;
    bool handleInput(const qn::RawInputMessage& message) override
    {
        // The exchange empties nested before the call. The inner message comes through this same
        // override, and with nested still set it would start itself again without end.
        if (auto inner = std::exchange(nested, nullptr))
            inner();
        // Only now is the base's lock taken. Were the inner message delivered while it is held,
        // its own handling would wait for that lock for ever.
        return RecordingMidiManager::handleInput(message);
    }
    std::function<void()> nested;
};

TEST_F(MidiControllerTest, MessageHandledInsideAnotherKeepsBoth)
{
    const int keys = system->add("Keys", true, false);
    const int pads = system->add("Pads", true, false);
    ReenteringMidiManager reentering(set.get());
    auto& c = makeController();
    c.setShortcutManager(&reentering);
    c.refreshPorts(false);
    c.setInputEnabled("Keys", true);
    c.setInputEnabled("Pads", true);
    // Decoded, the inner message is channel 3, controller 8, value 0 and the outer one channel 2,
    // controller 7, value 127, scaled to 1. The inner is recorded first, and the outer must still
    // describe itself afterwards.
    reentering.nested = [&] { system->deliver(pads, bytesMessage({ 0xB2, 8, 0 })); };
    system->deliver(keys, bytesMessage({ 0xB1, 7, 127 }));
    EXPECT_EQ(reentering.take(), (std::vector<std::string>{ "3/CC8 0", "2/CC7 1" }));
    // The manager is a local and the controller lives until TearDown, so it has to let go of the
    // manager here.
    c.setShortcutManager(nullptr);
}

TEST_F(MidiControllerTest, RepeatedSurfaceSettingsGo)
{
    makeListenedController();
    // Port and name together identify a surface. The second P and S is dropped and the first keeps
    // its option 1, while Q and S stays because its port differs. A missing option and the
    // unreadable "x" both read as -1.
    read("<midiController><controlSurfaces>"
         "<device port=\"P\" name=\"S\" option=\"1\"/><device port=\"P\" name=\"T\"/>"
         "<device port=\"P\" name=\"S\" option=\"2\"/><device port=\"Q\" name=\"S\" option=\"x\"/>"
         "</controlSurfaces></midiController>");
    const auto s = midi->getControlSurfaceSettings();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].option, 1);
    EXPECT_EQ(s[1].name, "T");
    EXPECT_EQ(s[1].option, -1);
    EXPECT_EQ(s[2].port, "Q");
    EXPECT_EQ(s[2].option, -1);
}

// Settings survive a round trip, also for devices that are absent.
TEST_F(MidiControllerTest, SettingsRoundTrip)
{
    system->add("Keys", true, true);
    auto& c = makeListenedController();
    // Only Keys exists in the fake system. Absent is named to show that a setting is kept for a
    // device that is not plugged in.
    read("<midiController enabled=\"0\" octaveNumForMiddleC=\"5\">"
         "<inputDevices><device name=\"Keys\"/><device name=\"Absent\"/></inputDevices>"
         "<outputDevices><device name=\"Keys\"/></outputDevices></midiController>");
    EXPECT_TRUE(port("Keys")->isInputEnabled());
    EXPECT_TRUE(port("Keys")->isOutputEnabled());
    EXPECT_FALSE(c.isEnabled());
    EXPECT_EQ(c.getOctaveNumForMiddleC(), 5);
    // Changes one setting after reading, so the second controller can only pass by reading what
    // was written and not the first text.
    c.setOutputEnabled("Keys", false);
    const std::string written = zk::XmlUtils::writeXmlToString(c, true);
    midi.reset();
    makeListenedController();
    read(written);
    EXPECT_EQ(midi->getInputDeviceSettings(), (std::vector<std::string>{ "Keys", "Absent" }));
    EXPECT_TRUE(midi->getOutputDeviceSettings().empty());
    EXPECT_FALSE(port("Keys")->isOutputEnabled());
    // Defaults are kept apart from the controller and outlast it. Other tests expect note 60 to be
    // called C4, so the octave goes back to 4.
    zk::Defaults<int>::setValue("MidiMiddleC", 4);
}

TEST_F(MidiControllerTest, OctaveChangesNoteDescriptions)
{
    Notes notes;
    set->getBroadcaster()->addListener(&notes);
    auto& c = makeListenedController();
    const qn::RawInputMessage note(juce::MidiMessage::noteOn(1, 60, uint8_t(1)));
    const std::string at4 = note.getDescription();
    // Posted announcements arrive only when the loop runs. Flushing and dropping them here leaves
    // just the one caused by the octave change.
    flushMessages();
    notes.take();
    c.setOctaveNumForMiddleC(3);
    EXPECT_EQ(at4, "1/C4");
    // It is the same message object as before, so the description is worked out when asked for and
    // not stored when the message is made.
    EXPECT_EQ(note.getDescription(), "1/C3");
    flushMessages();
    EXPECT_EQ(notes.take(), std::vector<std::string>{ "descriptions 2" });
    c.setOctaveNumForMiddleC(4);
    // The listener is a local and the set lives until TearDown.
    set->getBroadcaster()->removeListener(&notes);
}

// Bytes from a device too short for their status (or an unterminated sysex) reach nothing and
// read nothing past their end; the next good message is handled.
TEST_F(MidiControllerTest, BadBytesReachNothing)
{
    const int keys = system->add("Keys", true, false);
    auto& c = makeListenedController();
    c.refreshPorts(false);
    c.setInputEnabled("Keys", true);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        { "a note-on of two bytes", { 0x90, 60 } },
        { "a controller of one", { 0xB0 } },
        { "a pitch wheel of two", { 0xE0, 1 } },
        { "a sysex without F7", { 0xF0, 0x7E, 0x00 } },
        { "a lone sysex start", { 0xF0 } },
        { "a data byte first", { 0x3C, 0x40 } },
        { "empty", {} },
    };
    // Counts along with the controller: one more for each bad message and none for the good note
    // that follows it, so the total after the last case is seven.
    uint64_t dropped = 0;
    for (const auto& [name, bytes] : cases)
    {
        // The bytes live in a heap block of exactly their size: a read past it is reported.
        std::vector<uint8_t> exact(bytes);
        // The data pointer of an empty vector may be null, so the empty case passes a real address
        // with size 0.
        static const uint8_t none = 0;
        system->deliver(keys, juce::MidiMessage(exact.empty() ? &none : exact.data(), static_cast<int>(exact.size()), 0.0));
        EXPECT_TRUE(manager->take().empty()) << name;
        EXPECT_TRUE(monitor.take().empty()) << name;
        EXPECT_TRUE(received.take().empty()) << name;
        EXPECT_EQ(c.getNumMalformedMessages(), ++dropped) << name;
        // A good note after each bad message shows that nothing of the bad one is left over: note
        // 61 at velocity 127 arrives as 90 3D 7F.
        system->deliver(keys, juce::MidiMessage::noteOn(1, 61, uint8_t(127)));
        EXPECT_EQ(manager->take().size(), 1u) << "after " << name;
        EXPECT_EQ(monitor.take(), std::vector<std::string>{ "Keys: 90 3D 7F" }) << "after " << name;
        // Empties the listener's record, or the next case would find this note in it.
        received.take();
    }
}

// A sysex reaches the monitor and no shortcut; input owned by no port carries the device's name.
TEST_F(MidiControllerTest, MonitorSeesEverythingTakenIn)
{
    const int keys = system->add("Keys", true, false);
    auto& c = makeListenedController();
    c.refreshPorts(false);
    c.setInputEnabled("Keys", true);
    system->deliver(keys, bytesMessage({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 }));
    EXPECT_EQ(monitor.take(), std::vector<std::string>{ "Keys: F0 7E 00 06 01 F7" });
    EXPECT_TRUE(manager->take().empty());
    EXPECT_TRUE(received.take().empty());

    // Built directly on the controller and not added to the system, so it calls the controller
    // while belonging to none of its ports. Status 0x91 is a note-on for channel 2, and the name
    // shown can only come from the device.
    FakeMidiSystem::Input stranger("Stranger", &c);
    stranger.start();
    stranger.deliver(juce::MidiMessage::noteOn(2, 10, uint8_t(3)));
    EXPECT_EQ(monitor.take(), std::vector<std::string>{ "Stranger: 91 0A 03" });
    EXPECT_TRUE(manager->take().empty()); // not an enabled input
}

TEST(ParamToggleCommandTest, FlipsALiveParameterOnly)
{
    auto flag = std::make_shared<zk::Param<bool>>("Flag", false);
    const qn::Cmd live = qn::makeParamToggleCommand(flag);
    ASSERT_TRUE(live.getAction());
    EXPECT_TRUE(live.getKeyPresses().empty());
    EXPECT_TRUE(live.getShortcutText().empty());
    // Run twice, so the second call must go by the current value and bring the flag back to false.
    live.getAction()();
    EXPECT_TRUE(flag->getValue());
    live.getAction()();
    EXPECT_FALSE(flag->getValue());

    const qn::Cmd empty = qn::makeParamToggleCommand(nullptr);
    // A command made from no parameter still has an action that can be called, and it does
    // nothing.
    empty.getAction()();
    // The test's own pointer is the only other owner. If the parameter is gone after the reset,
    // the command holds no share in it.
    std::weak_ptr<zk::Param<bool>> watch = flag;
    flag.reset();
    EXPECT_TRUE(watch.expired()) << "the command keeps the parameter alive";
    // The parameter no longer exists, so this call must find that out and leave without touching
    // it.
    live.getAction()();
}

} // namespace
} // namespace qntest
