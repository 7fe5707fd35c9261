#include "qn/control/tests/FakeMidi.h"

#include <future>

namespace qntest {
namespace {

TEST(MidiPortNameTest, SplitsAndMakesNames)
{
    struct Case
    {
        const char* name;
        const char* base;
        int index;
    };
    const std::vector<Case> cases = {
        { "Synth", "Synth", 0 },
        { "Synth (2)", "Synth", 1 },
        { "Synth (10)", "Synth", 9 },
        { "Synth (123)", "Synth", 122 },
        { "Foo (3)", "Foo", 2 },
        { "Foo (1)", "Foo (1)", 0 },        // the first of a name never carries a number
        { "Foo (0)", "Foo (0)", 0 },
        { "Foo (02)", "Foo (02)", 0 },
        { "Foo (x) (4)", "Foo (x)", 3 },    // the search goes on past a group that does not qualify
        { "Foo (4", "Foo (4", 0 },
        { "Foo ()", "Foo ()", 0 },
        { "Foo (99999999999)", "Foo (99999999999)", 0 }, // more than fits: no group
        { "", "", 0 },
    };
    for (const Case& c : cases)
    {
        const qn::MidiPortName split = qn::splitMidiPortName(c.name);
        EXPECT_EQ(split.base, c.base) << c.name;
        EXPECT_EQ(split.index, c.index) << c.name;
    }
    // Every generated name resolves to its own device, however many there are.
    const auto names = qn::makeMidiPortNames("Synth", 11);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[1], "Synth (2)");
    EXPECT_EQ(names[11], "Synth (12)");
    const std::vector<std::string> list(12, "Synth");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(qn::findMidiDeviceIndex(list, qn::splitMidiPortName(names[i])), static_cast<int>(i)) << names[i];
    EXPECT_EQ(qn::findMidiDeviceIndex({ "A", "Synth" }, { "Synth", 1 }), -1);
}

using Bytes = std::vector<uint8_t>;

// The all-off sequence: controllers 123, 120 and 121 at 0 on every channel in order.
std::vector<Bytes> allOff()
{
    std::vector<Bytes> out;
    for (int channel = 0; channel < 16; ++channel)
        for (uint8_t controller : { 123, 120, 121 })
            out.push_back({ static_cast<uint8_t>(0xB0 | channel), controller, 0 });
    return out;
}

class MidiPortTest : public MidiTest
{
};

// Which device of a name a port opens: the output it enables is the one that is sent to.
TEST_F(MidiPortTest, PortNamesOpenTheirOwnDevice)
{
    std::vector<int> synths;
    for (int i = 0; i < 10; ++i)
        synths.push_back(system->add("Synth", false, true));
    const int foo = system->add("Foo (3)", false, true);
    auto& controller = makeController();
    controller.refreshPorts(false);
    struct Case
    {
        const char* port;
        int device; // -1: cannot open
    };
    const std::vector<Case> cases = {
        { "Synth", synths[0] },
        { "Synth (2)", synths[1] },
        { "Synth (10)", synths[9] },
        { "Foo (3)", -1 },
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(port(c.port), nullptr) << c.port;
        EXPECT_EQ(controller.setOutputEnabled(c.port, true), c.device >= 0) << c.port;
        controller.sendMessage(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), c.port, false);
        for (int id : synths)
            EXPECT_EQ(system->sent(id).size(), id == c.device ? 1u : 0u) << c.port << " device " << id;
        EXPECT_TRUE(system->sent(foo).empty()) << c.port;
        controller.setOutputEnabled(c.port, false);
        for (int id : synths)
            system->clearSent(id);
    }
    EXPECT_EQ(port("Synth (11)"), nullptr);
}

TEST_F(MidiPortTest, IacBusRefusesItsSecondSide)
{
    system->add("IAC Bus 1", true, true);
    system->add("Plain", true, true);
    auto& controller = makeController();
    controller.refreshPorts(false);
    struct Case
    {
        const char* port;
        bool outputFirst;
        bool secondOpens;
    };
    for (const Case& c : std::vector<Case>{ { "IAC Bus 1", true, false },
                                            { "IAC Bus 1", false, false },
                                            { "Plain", true, true },
                                            { "Plain", false, true } })
    {
        const auto p = port(c.port);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(c.outputFirst ? p->openOutput() : p->openInput()) << c.port;
        EXPECT_EQ(c.outputFirst ? p->openInput() : p->openOutput(), c.secondOpens) << c.port << c.outputFirst;
        p->closeInput();
        p->closeOutput();
    }
}

// Closing an enabled output: the all-off sequence with 5 ms between channels, then the Closed
// line; on the message thread with the output thread running and without it (never started:
// the close must not wait for a thread that is not there), and off the message thread.
TEST_F(MidiPortTest, EnablingAndClosingAnOutput)
{
    const int synth = system->add("Synth", true, true);
    enum class Where { threadRunning, neverStarted, offMessageThread };
    for (Where where : { Where::threadRunning, Where::neverStarted, Where::offMessageThread })
    {
        SCOPED_TRACE(static_cast<int>(where));
        auto& controller = makeController();
        if (where == Where::threadRunning)
            controller.start();
        controller.refreshPorts(false);
        lines.take();
        EXPECT_TRUE(controller.setOutputEnabled("Synth", true));
        EXPECT_EQ(lines.take(), std::vector<std::string>{ "[MIDI] Opened \"Synth\". Num outputs enabled: 1.\n" });
        EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumOutputsEnabled(), 1);
        system->clearSent(synth);
        if (where == Where::offMessageThread)
            std::async(std::launch::async, [&] { controller.setOutputEnabled("Synth", false); }).get();
        else
            EXPECT_TRUE(controller.setOutputEnabled("Synth", false));
        const auto sent = system->sent(synth);
        std::vector<Bytes> bytes;
        for (const auto& s : sent)
            bytes.push_back(s.bytes);
        EXPECT_EQ(bytes, allOff());
        for (size_t i = 3; i < sent.size(); i += 3)
            EXPECT_GE(sent[i].at - sent[i - 1].at, std::chrono::milliseconds(5)) << "before channel " << i / 3 + 1;
        // Every path updates the state, the count and the line.
        EXPECT_EQ(lines.take(), std::vector<std::string>{ "[MIDI] Closed \"Synth\". Num outputs enabled: 0.\n" });
        EXPECT_EQ(port("Synth")->getOutputState(), qn::MidiPort::kOutputClosed);
        EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumOutputsEnabled(), 0);
        EXPECT_EQ(system->getOpenOutputs(), 0);
        midi.reset();
    }
}

// A never-started controller with an enabled output is destroyed without waiting on anything.
TEST_F(MidiPortTest, NeverStartedControllerGoesAtOnce)
{
    system->add("Synth", true, true);
    auto& controller = makeController();
    controller.refreshPorts(false);
    ASSERT_TRUE(controller.setOutputEnabled("Synth", true));
    auto gone = std::async(std::launch::async, [&] { midi.reset(); });
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "destruction hangs";
    EXPECT_EQ(system->getOpenOutputs(), 0);
    EXPECT_TRUE(qn::MidiPortRegistry::getInstance().getPortList().empty());
}

// A one-off send opens the output in state 1 and the message thread closes it after the send,
// without an Opened or a Closed line.
TEST_F(MidiPortTest, OneOffSendOpensAndClosesQuietly)
{
    const int synth = system->add("Synth", true, true);
    auto& controller = makeController();
    controller.start();
    lines.take();
    const auto p = port("Synth");
    ASSERT_NE(p, nullptr);
    controller.sendMessageToPort(juce::MidiMessage::noteOn(1, 64, uint8_t(1)), p, true);
    EXPECT_EQ(p->getOutputState(), qn::MidiPort::kOutputOneOff);
    ASSERT_TRUE(system->waitForSent(synth, 1));
    EXPECT_EQ(system->sentBytes(synth).front(), (Bytes{ 0x90, 64, 1 }));
    EXPECT_TRUE(runLoopUntil([&] { return p->getOutputState() == qn::MidiPort::kOutputClosed; },
                             std::chrono::seconds(60)));
    EXPECT_TRUE(runLoopUntil([&] { return system->getOpenOutputs() == 0; }, std::chrono::seconds(60)));
    EXPECT_FALSE(system->inputOpen(synth));
    EXPECT_TRUE(lines.take().empty());
    EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumOutputsEnabled(), 0);
}

// Unplugged, an enabled input loses its side and keeps its setting; plugged back it opens again.
TEST_F(MidiPortTest, UnpluggedInputReopensWhenPluggedBack)
{
    const int keys = system->add("Keys", true, false);
    auto& controller = makeController();
    controller.refreshPorts(false);
    ASSERT_TRUE(controller.setInputEnabled("Keys", true));
    ASSERT_TRUE(system->inputOpen(keys));
    const auto before = port("Keys");

    system->unplug(keys);
    EXPECT_FALSE(before->stillExists());
    EXPECT_FALSE(before->getHasInput());
    EXPECT_FALSE(system->inputOpen(keys));
    FakeMidiSystem::announceUsb(false);
    ASSERT_TRUE(runLoopUntil([&] { return port("Keys") == nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(controller.getInputDeviceSettings(), std::vector<std::string>{ "Keys" });

    system->plugBack(keys);
    FakeMidiSystem::announceUsb(true);
    ASSERT_TRUE(runLoopUntil([&] { return port("Keys") != nullptr; }, std::chrono::seconds(60)));
    EXPECT_TRUE(port("Keys")->isInputEnabled());
    EXPECT_TRUE(system->inputOpen(keys));
    EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumInputsEnabled(), 1);
}

// A new clock source releases the old one's input device unless that input is enabled.
TEST_F(MidiPortTest, NewClockSourceReleasesTheOld)
{
    const int a = system->add("A", true, false);
    const int b = system->add("B", true, false);
    auto& controller = makeController();
    controller.refreshPorts(false);
    for (bool bEnabled : { false, true })
    {
        controller.setInputEnabled("B", bEnabled);
        controller.setSyncDeviceName("B");
        ASSERT_TRUE(system->inputOpen(b));
        EXPECT_FALSE(system->inputOpen(a));
        controller.setSyncDeviceName("A");
        EXPECT_TRUE(system->inputOpen(a));
        EXPECT_EQ(system->inputOpen(b), bEnabled) << bEnabled;
        EXPECT_EQ(qn::MidiPortRegistry::getInstance().getClockSourceName(), "A");
        controller.setSyncDeviceName("");
        EXPECT_FALSE(system->inputOpen(a));
    }
}

} // namespace
} // namespace qntest
