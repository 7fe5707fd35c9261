#include "qn/control/tests/FakeMidi.h"
#include "testing/ZKTestProcess.h"

#include <cstdio>
#include <fstream>
#include <future>

namespace qntest {
namespace {

using Bytes = std::vector<uint8_t>;
using Batch = std::vector<qn::MidiController::Message>;

juce::MidiMessage cc(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}

juce::MidiMessage note(int number)
{
    return juce::MidiMessage::noteOn(1, number, uint8_t(100));
}

class MidiOutputThreadTest : public MidiTest
{
protected:
    // A started controller with "A" and "B" enabled and "Off" not; nothing recorded yet.
    void SetUp() override
    {
        MidiTest::SetUp();
        a = system->add("A", false, true);
        b = system->add("B", false, true);
        off = system->add("Off", false, true);
        auto& c = makeController();
        c.start();
        ASSERT_TRUE(c.setOutputEnabled("A", true));
        ASSERT_TRUE(c.setOutputEnabled("B", true));
        for (int id : { a, b, off })
            system->clearSent(id);
    }
    // Queues the batch while the thread is held inside a send, so all of it is drained at once;
    // returns what "A" was sent of it.
    std::vector<Bytes> sendAsOneBatch(const Batch& batch, int device)
    {
        system->holdSends();
        midi->sendMessage(note(1), "A", true);
        EXPECT_TRUE(system->waitUntilHeld());
        midi->sendMessages(batch, true);
        // A marker ends the batch: once it arrives the batch has been sent.
        midi->sendMessage(note(2), "", true);
        system->releaseSends();
        EXPECT_TRUE(runLoopUntil(
            [&] {
                const auto sent = system->sentBytes(device);
                return !sent.empty() && sent.back() == Bytes{ 0x90, 2, 100 };
            },
            std::chrono::seconds(60)));
        const size_t markers = device == a ? 2 : 1;
        std::vector<Bytes> got = system->sentBytes(device);
        EXPECT_GE(got.size(), markers);
        if (device == a && !got.empty())
            got.erase(got.begin()); // the held message
        if (!got.empty())
            got.pop_back();
        for (int id : { a, b, off })
            system->clearSent(id);
        return got;
    }

    int a = 0;
    int b = 0;
    int off = 0;
};

TEST_F(MidiOutputThreadTest, ThinsControllerBursts)
{
    struct Case
    {
        const char* name;
        Batch batch;
        std::vector<Bytes> expected;
    };
    const std::vector<Case> cases = {
        { "a fader burst sends its first value",
          { { cc(1, 7, 10), "A" }, { cc(1, 7, 20), "A" }, { cc(1, 7, 30), "A" } },
          { { 0xB0, 7, 10 } } },
        { "end positions survive once each",
          { { cc(1, 7, 127), "A" }, { cc(1, 7, 0), "A" }, { cc(1, 7, 127), "A" }, { cc(1, 7, 0), "A" } },
          { { 0xB0, 7, 127 }, { 0xB0, 7, 0 } } },
        { "notes are never thinned",
          { { note(60), "A" }, { note(60), "A" } },
          { { 0x90, 60, 100 }, { 0x90, 60, 100 } } },
        { "eight faders on eight channels all go",
          { { cc(1, 7, 10), "A" }, { cc(2, 7, 20), "A" }, { cc(3, 7, 30), "A" }, { cc(8, 7, 40), "A" } },
          { { 0xB0, 7, 10 }, { 0xB1, 7, 20 }, { 0xB2, 7, 30 }, { 0xB7, 7, 40 } } },
        { "the same controller for two devices goes to each",
          { { cc(1, 7, 10), "B" }, { cc(1, 7, 20), "A" } },
          { { 0xB0, 7, 20 } } },
        { "an empty name reaches every enabled output", { { note(5), "" } }, { { 0x90, 5, 100 } } },
        { "a disabled port's name reaches none", { { note(6), "Off" } }, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sendAsOneBatch(c.batch, a), c.expected) << c.name;
    EXPECT_EQ(sendAsOneBatch({ { note(5), "" } }, b), (std::vector<Bytes>{ { 0x90, 5, 100 } }));
    EXPECT_TRUE(system->sent(off).empty());
}

// Destroying the controller while the thread is inside a pass: the pass ends, the outputs close
// with their all-off sequence and nothing is left open.
TEST_F(MidiOutputThreadTest, DestroyingDuringAPassFinishesIt)
{
    system->holdSends();
    midi->sendMessages({ { note(1), "A" }, { note(2), "A" }, { note(3), "A" } }, true);
    ASSERT_TRUE(system->waitUntilHeld());
    auto gone = std::async(std::launch::async, [&] { midi.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    system->releaseSends();
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "destruction hangs";
    const auto sent = system->sentBytes(a);
    // The send in progress ends; the all-off of the close may come before or after it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{ 0x90, 1, 100 }), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{ 0xB0, 123, 0 }), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{ 0xBF, 121, 0 }), 1);
    EXPECT_EQ(system->getOpenOutputs(), 0);
}

// What the fake port records is what a MIDI library of its own reads from the bytes.
TEST_F(MidiOutputThreadTest, RecordedBytesDecodeElsewhere)
{
    const Batch batch = { { juce::MidiMessage::noteOn(3, 64, uint8_t(127)), "A" },
                          { juce::MidiMessage::noteOff(3, 64, uint8_t(0)), "A" },
                          { cc(16, 7, 99), "A" },
                          { juce::MidiMessage::pitchWheel(1, 0x3FFF), "A" },
                          { juce::MidiMessage::programChange(2, 5), "A" } };
    const auto sent = sendAsOneBatch(batch, a);
    ASSERT_EQ(sent.size(), batch.size());
    if (!midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps installs it)";
    const std::string decoded = decodeWithMido(sent);
    // mido counts channels from 0.
    EXPECT_EQ(decoded, "note_on channel=2 note=64 velocity=127 time=0\n"
                       "note_off channel=2 note=64 velocity=0 time=0\n"
                             "control_change channel=15 control=7 value=99 time=0\n"
                             "pitchwheel channel=0 pitch=8191 time=0\n"
                             "program_change channel=1 program=5 time=0\n");
}

} // namespace
} // namespace qntest
