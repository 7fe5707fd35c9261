/*
 * Checks outgoing MIDI feedback in two halves. The first sends ready-made output messages through
 * a running controller to a fake port, compares the recorded bytes, then has mido decode the same
 * bytes as an independent reading. The second uses neither port nor thread: it pairs parameters
 * with shortcuts, passes them to qn::createMidiOutputMessage and checks the value, type and device
 * name that come back. Between them they follow a parameter's position to a message value, and a
 * message value to wire bytes.
 */
#include "qn/control/tests/FakeMidi.h"
#include "qn/control/QNMidiOutput.h"
#include "qn/control/QNShortcut.h"
#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKRangedParam.h"
#include "testing/ZKTestProcess.h"

#include <cmath>
#include <functional>
#include <limits>

namespace qntest {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives a test a started controller with one enabled output-only port, whose recording is empty
// when the test body begins.
class MidiFeedbackTest : public MidiTest
{
protected:
    // The port has to exist before the controller can enable it, and the recording is cleared last
    // so that anything sent while opening does not count. If enabling fails, the assertion ends
    // SetUp and googletest does not run the test body.
    void SetUp() override
    {
        MidiTest::SetUp();
        device = system->add("A", false, true);
        auto& c = makeController();
        c.start();
        ASSERT_TRUE(c.setOutputEnabled("A", true));
        system->clearSent(device);
    }
    // The id the fake system gave port "A"; waiting, reading and clearing go by this id, not by
    // the name.
    int device = 0;
};

// What each output message becomes on the wire, through the destination, the controller's
// thread and a fake port; and what another MIDI library reads from the same bytes.
TEST_F(MidiFeedbackTest, OutputMessagesOnTheWire)
{
    struct Case
    {
        const char* name;
        // A factory, because the case list is copied out of an initializer list and a unique_ptr
        // member could not be copied.
        std::function<std::unique_ptr<zk::BaseMidiOutputMessage>()> make;
        // One entry per MIDI message, in sending order; a 14-bit controller takes two.
        std::vector<Bytes> bytes;
    };
    // Type 2 makes the controller 14-bit: the high seven bits go out on controller 7 and the low
    // seven on 7 + 32 = 39.
    const auto fourteenBit = [](double v) {
        auto m = std::make_unique<zk::ControllerMidiOutputMessage>(7, 0, v);
        m->setMessageType(2);
        return m;
    };
    // Channels here count from 0, so channel 2 gives status 0x92. Notes round while controllers
    // truncate: 0.5 * 127 = 63.5 becomes 64, but 0.999 * 127 = 126.87 becomes 126. 14-bit values
    // truncate too: 0.5 * 16383 = 8191.5 becomes 8191 = 63 * 128 + 127, sent high part first by
    // the controller pair and low part first by pitch bend. Out-of-range values clamp, and a NaN
    // note gets velocity 0.
    const std::vector<Case> cases = {
        { "note at 1.0", [] { return std::make_unique<zk::NoteMidiOutputMessage>(60, 2, 1.0); }, { { 0x92, 60, 127 } } },
        { "note at 0.5", [] { return std::make_unique<zk::NoteMidiOutputMessage>(61, 0, 0.5); }, { { 0x90, 61, 64 } } },
        { "note at NaN", [] { return std::make_unique<zk::NoteMidiOutputMessage>(62, 0, std::nan("")); },
          { { 0x90, 62, 0 } } },
        { "controller at 0.999", [] { return std::make_unique<zk::ControllerMidiOutputMessage>(7, 0, 0.999); },
          { { 0xB0, 7, 126 } } },
        { "controller at 1.0", [] { return std::make_unique<zk::ControllerMidiOutputMessage>(8, 15, 1.0); },
          { { 0xBF, 8, 127 } } },
        { "controller above 1", [] { return std::make_unique<zk::ControllerMidiOutputMessage>(9, 0, 7.0); },
          { { 0xB0, 9, 127 } } },
        { "14-bit at 1.0", [&] { return fourteenBit(1.0); }, { { 0xB0, 7, 127 }, { 0xB0, 39, 127 } } },
        { "14-bit at 0.5", [&] { return fourteenBit(0.5); }, { { 0xB0, 7, 63 }, { 0xB0, 39, 127 } } },
        { "pitch bend at 1.0", [] { return std::make_unique<zk::PitchBendMidiOutputMessage>(0, 1.0); },
          { { 0xE0, 0x7F, 0x7F } } },
        { "pitch bend at 0.5", [] { return std::make_unique<zk::PitchBendMidiOutputMessage>(0, 0.5); },
          { { 0xE0, 0x7F, 0x3F } } },
        { "pitch bend below 0", [] { return std::make_unique<zk::PitchBendMidiOutputMessage>(0, -1.0); },
          { { 0xE0, 0, 0 } } },
    };
    // Keeps the bytes of every case, since the port's recording is cleared between cases and mido
    // decodes them in one go at the end.
    std::vector<Bytes> all;
    for (const Case& c : cases)
    {
        midi->getOutputDestination().send(*c.make());
        // The bytes arrive from the controller's thread, so comparing without this wait would race
        // with the send.
        ASSERT_TRUE(system->waitForSent(device, c.bytes.size())) << c.name;
        EXPECT_EQ(system->sentBytes(device), c.bytes) << c.name;
        for (const auto& b : system->sentBytes(device))
            all.push_back(b);
        // Without this the next case would find these messages, and its wait could end before its
        // own had arrived.
        system->clearSent(device);
    }

    // Comes after the byte comparisons so that those still run on a machine without mido.
    if (!midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps installs it)";
    const std::string decoded = decodeWithMido(all);
    // One line per wire message in case order: eleven cases give thirteen lines because each
    // 14-bit case gives two. A new case above needs its lines here at the same place.
    EXPECT_EQ(decoded, "note_on channel=2 note=60 velocity=127 time=0\n"
                             "note_on channel=0 note=61 velocity=64 time=0\n"
                             "note_on channel=0 note=62 velocity=0 time=0\n"
                             "control_change channel=0 control=7 value=126 time=0\n"
                             "control_change channel=15 control=8 value=127 time=0\n"
                             "control_change channel=0 control=9 value=127 time=0\n"
                             "control_change channel=0 control=7 value=127 time=0\n"
                             "control_change channel=0 control=39 value=127 time=0\n"
                             "control_change channel=0 control=7 value=63 time=0\n"
                             "control_change channel=0 control=39 value=127 time=0\n"
                             "pitchwheel channel=0 pitch=8191 time=0\n"
                             "pitchwheel channel=0 pitch=-1 time=0\n" // mido centres the wheel at 8192
                             "pitchwheel channel=0 pitch=-8192 time=0\n");
}

// The input message decides the type of the output message: a note gives 0, a controller 1, a
// pitch wheel 3. The cases below use mode 0 for toggles, 1 for triggers and 2 for continuous
// values.
std::shared_ptr<qn::MidiShortcut> midiShortcut(const juce::MidiMessage& input, uint32_t mode, uint32_t options = 0,
                                               zk::Subtarget subtarget = zk::Subtarget())
{
    auto s = std::make_shared<qn::MidiShortcut>(nullptr, qn::Path("/p", -1), qn::RawInputMessage(input), subtarget, "");
    s->getBehaviour().setMode(mode);
    if (options)
        s->getBehaviour().addOptions(options);
    return s;
}

// A bool parameter set to the value after construction, which is what moves its position.
std::shared_ptr<zk::Param<bool>> flag(bool on)
{
    // Starting from the opposite value makes setValue a real change for true and false alike.
    auto p = std::make_shared<zk::Param<bool>>("Flag", !on);
    p->setValue(on, zk::ValueChangeInfo());
    return p;
}

std::shared_ptr<Fader> ranged(double normalized)
{
    return fader(normalized);
}

// The value each parameter class and shortcut sends.
TEST(MidiOutputValueTest, ValuesFromParameters)
{
    const auto note = juce::MidiMessage::noteOn(1, 40, uint8_t(1));
    // JUCE counts channels from 1, unlike the output message classes in the test above.
    const auto cc = juce::MidiMessage::controllerEvent(3, 12, 1);
    struct Case
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        std::shared_ptr<qn::Shortcut> shortcut;
        double value;
        int32_t type;
    };
    // Two choices with the same four entries, one set to index 2 and the other to index 1, so that
    // a shortcut on option 2 matches the first and not the second. The entries are added before an
    // index is selected.
    auto choice = std::make_shared<zk::ParamChoice<int>>("Choice", 0, 0);
    for (int i = 0; i < 4; ++i)
        choice->addChoice("c" + std::to_string(i), i);
    choice->setValueByIndex(2, zk::ValueChangeInfo());
    auto otherChoice = std::make_shared<zk::ParamChoice<int>>("Other", 0, 0);
    for (int i = 0; i < 4; ++i)
        otherChoice->addChoice("c" + std::to_string(i), i);
    otherChoice->setValueByIndex(1, zk::ValueChangeInfo());
    // Maps 0.25..0.75 onto the full output range: 0.5 gives (0.5 - 0.25) / 0.5 = 0.5, and 0.8
    // gives 1.1, clamped to 1. Inverting comes on top: 0.3 gives 0.1, sent as 0.9.
    const auto narrow = [&](uint32_t options) {
        auto s = midiShortcut(cc, 2, options);
        s->setRange(zk::ValueRange<double>(0.25, 0.75));
        return s;
    };
    // Position 2 of five states is 2 / 4 = 0.5, as the steps run from 0 to 4.
    auto state = std::make_shared<zk::ParamState>("State", std::vector<std::string>{ "a", "b", "c", "d", "e" }, 2);
    const std::vector<Case> cases = {
        { "toggle note at 1", flag(true), midiShortcut(note, 0), 1.0, 0 },
        { "toggle note at 0", flag(false), midiShortcut(note, 0), 0.0, 0 },
        { "trigger note just below max", ranged(0.9999), midiShortcut(note, 1), 0.0, 0 },
        { "trigger note at max", ranged(1.0), midiShortcut(note, 1), 1.0, 0 },
        { "option note on its choice", choice, midiShortcut(note, 0, 0, zk::Subtarget::createOption(2)), 1.0, 0 },
        { "option note on another", otherChoice, midiShortcut(note, 0, 0, zk::Subtarget::createOption(2)), 0.0, 0 },
        { "narrow controller at 0.5", ranged(0.5), narrow(0), 0.5, 1 },
        { "narrow controller at 0.8", ranged(0.8), narrow(0), 1.0, 1 },
        { "inverted narrow controller at 0.5", ranged(0.5), narrow(zk::InputBehaviour::Invert), 0.5, 1 },
        { "inverted narrow controller at 0.3", ranged(0.3), narrow(zk::InputBehaviour::Invert), 0.9, 1 },
        { "pitch bend on state 2 of 5", state, midiShortcut(juce::MidiMessage::pitchWheel(1, 0), 2), 0.5, 3 },
    };
    for (const Case& c : cases)
    {
        const auto m = qn::createMidiOutputMessage(c.param.get(), c.shortcut.get());
        ASSERT_NE(m, nullptr) << c.name;
        // A tolerance, because results such as the 0.9 of the inverted range are not exact in
        // floating point.
        EXPECT_NEAR(m->getValue(), c.value, 1e-9) << c.name;
        EXPECT_EQ(m->getMessageType(), c.type) << c.name;
        EXPECT_TRUE(m->deviceName.empty()) << c.name;
    }
    // The defaults a toggle used are stored on first use.
    auto toggle = midiShortcut(note, 0);
    // The same toggle is used once on and once off and the returned messages are dropped: what
    // counts is that creating a message also writes to the shortcut.
    auto on = flag(true);
    qn::createMidiOutputMessage(on.get(), toggle.get());
    on->setValue(false, zk::ValueChangeInfo());
    qn::createMidiOutputMessage(on.get(), toggle.get());
    EXPECT_EQ(toggle->getNamedValues(), (std::map<std::string, double>{ { "Off", 0.0 }, { "On", 1.0 } }));

    // A 14-bit controller gives type 2, the device follows the shortcut's output device.
    const qn::RawInputMessage msb(juce::MidiMessage::controllerEvent(1, 7, 10));
    // Controller 39 is the low half that belongs to controller 7; the pair together makes the
    // input 14-bit.
    const qn::RawInputMessage lsb(juce::MidiMessage::controllerEvent(1, 39, 0));
    auto wide = std::make_shared<qn::MidiShortcut>(nullptr, qn::Path("/p", -1), qn::RawInputMessage(msb, lsb),
                                                   zk::Subtarget(), "");
    wide->setOutputDeviceName("Faders");
    // The temporary parameter lives until the end of this statement, so the message is read below
    // after the parameter is gone.
    const auto m = qn::createMidiOutputMessage(ranged(0.5).get(), wide.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMessageType(), 2);
    EXPECT_EQ(m->deviceName, "Faders");

    // Keyboard and DMX shortcuts give nothing.
    const auto param = ranged(1.0);
    // The parameter is valid and at its maximum, so a null result here comes from the kind of
    // shortcut.
    qn::KeyboardShortcut key(qn::Path("/p", -1), qn::RawInputMessage(juce::KeyPress('a'), 1.0, 0.0), zk::Subtarget(), "");
    EXPECT_EQ(qn::createMidiOutputMessage(param.get(), &key), nullptr);
    qn::DMXShortcut dmx(qn::Path("/p", -1), qn::RawInputMessage(qn::DmxInputMessage("ArtNet #0", 0, 1, 255), 0.0),
                        zk::Subtarget(), "");
    EXPECT_EQ(qn::createMidiOutputMessage(param.get(), &dmx), nullptr);
    // This toggle produced messages above, so here the null comes from the missing parameter.
    EXPECT_EQ(qn::createMidiOutputMessage(nullptr, toggle.get()), nullptr);
}

} // namespace
} // namespace qntest
