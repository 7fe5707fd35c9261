/*
 * Tests how control surfaces are found on MIDI ports, named, and sent their modes. The SurfaceTest
 * cases run a whole controller on fake ports: enabling an input or calling startDetection begins a
 * detection, runLoopUntil turns the message loop until a condition holds, and the results are read
 * from the captured log and from the bytes a port was sent. The APCTest cases hand messages
 * straight to a qn::APC with no controller behind it. Detection goes on in the loop, so a check
 * made before the matching wait would look too early.
 */
#include "qn/control/tests/FakeMidi.h"
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNAPC.h"
#include "qn/control/QNControlSurface.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutManagers.h"
#include "core/xml/ZKXmlUtils.h"

namespace qntest {
namespace {

using Bytes = std::vector<uint8_t>;
// A universal sysex: 7E is the non-real-time class and 06 01 asks a device to identify itself.
// sentAny compares the complete message, device byte included.
const Bytes kIdentityRequest{ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };

bool endsWith(const std::string& line, const std::string& tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a line
    // shorter than the tail.
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

juce::MidiMessage sysex(const Bytes& bytes)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
}

// Modes count from 1 here, so mode 1 is sent as 0x40 and mode 3 as 0x42.
Bytes modeMessage(uint8_t model, int mode)
{
    return { 0xF0, 0x47, 0x7F, model, 0x60, 0x00, 0x04, static_cast<uint8_t>(0x40 + mode - 1), 0x04, 0x00, 0x00, 0xF7 };
}

// An identity reply, 06 02, with the maker 0x47 at index 5 and the model after it; 13 bytes in
// all.
Bytes reply(uint8_t device, uint8_t model)
{
    return { 0xF0, 0x7E, device, 0x06, 0x02, 0x47, model, 0x00, 0x19, 0x00, 0x01, 0x00, 0xF7 };
}

// The log's lines that hold the text, in order.
std::vector<std::string> linesAbout(const zktest::LogCapture& log, const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

// The surface's detection lines about the port, in order.
std::vector<std::string> detectionLines(const zktest::LogCapture& log, const std::string& port)
{
    // Matches at the end of the line, so port P does not pick up lines about a port P2. Two tails
    // are needed because the opening line names the kind after the port, while the later ones end
    // with the port.
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (endsWith(line, " on " + port + ", starting with Feedback Detection") || endsWith(line, " on port " + port))
            out.push_back(line);
    return out;
}

// A started controller whose set has the control-surface centre, on a loop that runs the
// engine's message-thread tasks.
class SurfaceTest : public MidiTest
{
protected:
    // Built from the bottom up: the set refers to the controller and the manager to the set, and
    // the controller has its manager before start().
    void SetUp() override
    {
        MidiTest::SetUp();
        pump = std::make_unique<EngineMessagePump>();
        makeController();
        set = std::make_unique<qn::ShortcutManagerSet>(*midi);
        manager = std::make_unique<qn::MidiShortcutManager>(set.get());
        midi->setShortcutManager(manager.get());
        midi->start();
    }
    // Undoes SetUp in reverse. The controller lets go of the manager first, so it holds no pointer
    // to one that is gone; the test for midi covers a set-up that ended before there was a
    // controller.
    void TearDown() override
    {
        if (midi)
            midi->setShortcutManager(nullptr);
        manager.reset();
        set.reset();
        midi.reset();
        pump.reset();
        MidiTest::TearDown();
    }
    qn::ControlSurfaceCentre& centre() { return *set->getControlSurfaceCentre(); }
    // False when detections are still open after 60 seconds. With none open the condition already
    // holds, so a detection has to be started before this is called.
    bool detectionEnds() { return runLoopUntil([&] { return centre().getNumDetections() == 0; }, std::chrono::seconds(60)); }
    bool sentAny(int device, const Bytes& bytes)
    {
        const auto sent = system->sentBytes(device);
        return std::find(sent.begin(), sent.end(), bytes) != sent.end();
    }
    // The APC mode messages the device was sent (a one-off send also closes with all-off).
    std::vector<Bytes> modesSent(int device)
    {
        // Keeps messages that begin F0 47, which leaves out the identity request (F0 7E) and the
        // all-off messages.
        std::vector<Bytes> out;
        for (const Bytes& b : system->sentBytes(device))
            if (b.size() > 2 && b[0] == 0xF0 && b[1] == 0x47)
                out.push_back(b);
        return out;
    }

    std::unique_ptr<EngineMessagePump> pump;
    std::unique_ptr<qn::ShortcutManagerSet> set;
    std::unique_ptr<qn::MidiShortcutManager> manager;
    zktest::LogCapture log;
};

TEST_F(SurfaceTest, SilentPortTriesEveryKind)
{
    const int port = system->add("P", true, true);
    midi->refreshPorts(false);
    ASSERT_TRUE(midi->setInputEnabled("P", true));
    ASSERT_TRUE(detectionEnds());
    // The order is part of the check: the loop check comes first, the APC is tried after it fails,
    // and the closing line appears once no kind is left.
    const std::vector<std::string> expected = {
        "Start detecting control surfaces on P, starting with Feedback Detection",
        "Failed to detect Feedback Detection on port P",
        "Now detecting Akai APC on port P",
        "Failed to detect Akai APC on port P",
        "No surfaces detected on port P",
    };
    const auto lines = detectionLines(log, "P");
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(endsWith(lines[i], expected[i])) << lines[i];
    // Each kind asked the port in turn: the loop check, then the identity request. What the port
    // saw shows it, however long a busy machine took.
    const juce::MidiMessage check = qn::FeedbackDetection::makeCheckMessage();
    const Bytes checkBytes(check.getRawData(), check.getRawData() + check.getRawDataSize());
    const auto sent = system->sentBytes(port);
    const auto checkAt = std::find(sent.begin(), sent.end(), checkBytes);
    const auto requestAt = std::find(sent.begin(), sent.end(), kIdentityRequest);
    // If either message were missing, its position would be the end and the order comparison below
    // would mean nothing.
    ASSERT_NE(checkAt, sent.end());
    ASSERT_NE(requestAt, sent.end());
    EXPECT_LT(checkAt, requestAt);
    EXPECT_FALSE(centre().isTicking());
    EXPECT_EQ(centre().findSurface("P"), nullptr);
}

// A port wired back to itself: the check comes back, every detection ends, no identity request.
TEST_F(SurfaceTest, LoopedPortEndsEveryDetection)
{
    const int looped = system->add("L", true, true, true);
    const int silent = system->add("S", true, true);
    midi->refreshPorts(false);
    // S is enabled first, so it has a detection of its own that L's loop must end as well.
    ASSERT_TRUE(midi->setInputEnabled("S", true));
    ASSERT_TRUE(midi->setInputEnabled("L", true));
    ASSERT_TRUE(detectionEnds());
    EXPECT_FALSE(centre().isTicking());
    EXPECT_FALSE(sentAny(looped, kIdentityRequest));
    EXPECT_FALSE(sentAny(silent, kIdentityRequest));
    // The name NULL shows that no surface was found on the port. A "No surfaces detected" line may
    // not appear, since that one belongs to a port where each kind was tried and failed.
    const auto announced = linesAbout(log, "MIDI port L now has control surface");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(endsWith(announced[0], "MIDI port L now has control surface NULL"));
    EXPECT_TRUE(linesAbout(log, "No surfaces detected").empty());
}

TEST_F(SurfaceTest, DetectionEntriesAndSurfaces)
{
    auto& c = centre();
    c.startDetection("A");
    // A port under detection is not entered twice: the count stays 1 and no second start line is
    // logged.
    c.startDetection("A");
    EXPECT_EQ(c.getNumDetections(), 1u);
    EXPECT_EQ(linesAbout(log, "Start detecting control surfaces on A").size(), 1u);
    c.startDetection("B");
    EXPECT_EQ(c.getNumDetections(), 2u);
    // No port of these names exists: both kinds end by time-out unless a reply comes.
    ASSERT_TRUE(runLoopUntil([&] { return linesAbout(log, "Now detecting Akai APC on port A").size() == 1; },
                             std::chrono::seconds(60)));
    // Given directly, with no port behind it, once the log shows that A has moved on to the APC.
    c.handleMessageNow("A", sysex(reply(0, 0x29)));
    EXPECT_EQ(c.getNumDetections(), 1u);
    EXPECT_TRUE(c.isTicking()) << "B is still under way";
    ASSERT_NE(c.findSurface("A"), nullptr);
    EXPECT_EQ(c.findSurface("A")->getName(), "Akai APC40 mkII");
    ASSERT_TRUE(runLoopUntil([&] { return c.getNumDetections() == 0; }, std::chrono::seconds(60)));
    EXPECT_FALSE(c.isTicking());

    // A second recognition on the port replaces the first surface.
    const auto first = c.findSurface("A");
    c.startDetection("A");
    // The first round's line is still in the log, so this waits for the second one; a count of 1
    // would hold at once.
    ASSERT_TRUE(runLoopUntil([&] { return linesAbout(log, "Now detecting Akai APC on port A").size() == 2; },
                             std::chrono::seconds(60)));
    c.handleMessageNow("A", sysex(reply(0, 0x28)));
    ASSERT_NE(c.findSurface("A"), nullptr);
    EXPECT_NE(c.findSurface("A"), first);
    EXPECT_EQ(c.findSurface("A")->getName(), "Akai APCmini");
    EXPECT_TRUE(c.removeSurface("A"));
    EXPECT_FALSE(c.removeSurface("A"));

    EXPECT_EQ(c.getNamedValues(""), (std::map<std::string, double>{ { "Off", 0.0 }, { "On", 1.0 } }));
    ASSERT_NE(c.setSurface("Akai APC40", "A"), nullptr);
    EXPECT_NE(c.findConfiguredSurface("Akai APC40", "A"), nullptr);
    // An unknown name does more than return null: the surface configured for the port before is
    // gone afterwards.
    EXPECT_EQ(c.setSurface("Nothing known", "A"), nullptr);
    EXPECT_EQ(c.findConfiguredSurface("Akai APC40", "A"), nullptr);
}

TEST(APCTest, IdentityReplies)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // In the rows below, 2 when the reply was accepted and 3 when it was refused.
        int32_t state;
        const char* surface;
        bool clipValues;
    };
    // Two rows have a model without a name of its own: 0x7B is accepted as "Akai Unknown model",
    // while 0x30 is refused and keeps the plain name. The row with five data bytes (7E 00 06 02
    // 47) ends before the model byte.
    const std::vector<Case> cases = {
        { "APC40 mkII, device 5", reply(5, 0x29), 2, "Akai APC40 mkII", true },
        { "APC40 mkII, device 0", reply(0, 0x29), 2, "Akai APC40 mkII", true },
        { "APCmini", reply(0x7F, 0x28), 2, "Akai APCmini", true },
        { "APC40", reply(0, 0x73), 2, "Akai APC40", true },
        { "unknown model", reply(0, 0x7B), 2, "Akai Unknown model", false },
        { "model outside the table", reply(0, 0x30), 3, "Akai APC", false },
        { "another maker", { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x29, 0xF7 }, 3, "Akai APC", false },
        { "wrong fixed byte", { 0xF0, 0x7E, 0x00, 0x06, 0x03, 0x47, 0x29, 0xF7 }, 3, "Akai APC", false },
        { "five data bytes", { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x47, 0xF7 }, 3, "Akai APC", false },
        { "without F7", { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x47, 0x29, 0x00 }, 3, "Akai APC", false },
        { "too long", [] {
              // The 60 zeros go in before the final F7, so start and end stay valid and the
              // length, 13 + 60 = 73 bytes, is what gets it refused.
              Bytes b = reply(0, 0x29);
              b.insert(b.end() - 1, 60, 0x00);
              return b;
          }(), 3, "Akai APC", false },
        { "not a sysex", { 0x90, 0x3C, 0x7F }, 3, "Akai APC", false },
    };
    for (const Case& c : cases)
    {
        // A new object for each row, because an answer once given is kept.
        qn::APC apc(nullptr, "P");
        // Exactly the bytes given, in a block of their size.
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_EQ(apc.handleDetectionMessage(juce::MidiMessage(exact.data(), static_cast<int>(exact.size()))), c.state)
            << c.name;
        EXPECT_EQ(apc.getName(), c.surface) << c.name;
        EXPECT_EQ(apc.getNamedValues().empty(), !c.clipValues) << c.name;
        // The first answer holds.
        EXPECT_EQ(apc.handleDetectionMessage(sysex(reply(0, 0x73))), c.state) << c.name;
        EXPECT_EQ(apc.getName(), c.surface) << c.name;
    }
    qn::APC mkII(nullptr, "P");
    mkII.handleDetectionMessage(sysex(reply(0, 0x29)));
    const auto values = mkII.getNamedValues();
    // Named values are a 7-bit value divided by 127, so 3 gives about 0.024 and 28 about 0.220.
    EXPECT_DOUBLE_EQ(values.at("Connected"), 3 / 127.0);
    EXPECT_DOUBLE_EQ(values.at("Previewing"), 28 / 127.0);
    EXPECT_EQ(mkII.getOptions()["Alternate Ableton Live Mode (recomended)"], "option");
    // Mode 3 is marked as the default, which agrees with the mode a fresh port is sent in
    // ModesReachTheDevice.
    EXPECT_EQ(mkII.getOptions().getValue("3", ""), "default");
}

TEST(APCTest, ValueNames)
{
    // Has a new APC recognise the model, then asks it to describe one message, a note or a
    // controller of the same number. Both results are returned because names can be filled while
    // the answer is false.
    const auto named = [](uint8_t model, int note, bool noteKind = true) {
        qn::APC apc(nullptr, "P");
        apc.handleDetectionMessage(sysex(reply(0, model)));
        std::map<int, std::string> names;
        const qn::RawInputMessage m(noteKind ? juce::MidiMessage::noteOn(1, note, uint8_t(1))
                                             : juce::MidiMessage::controllerEvent(1, note, 1));
        const bool answer = apc.describeValues(m, names);
        return std::make_pair(answer, names);
    };
    {
        const auto [answer, names] = named(0x29, 40);
        EXPECT_TRUE(answer);
        ASSERT_EQ(names.size(), 128u);
        EXPECT_EQ(names.at(0), "Akai APC40 mkII: #000000");
        EXPECT_EQ(names.at(127), "Akai APC40 mkII: #4B1502");
        EXPECT_EQ(names.at(100), "Akai APC40 mkII: #392b00");
        EXPECT_EQ(names.at(5), "Akai APC40 mkII: #FF0000");
    }
    {
        const auto [answer, names] = named(0x29, 66);
        EXPECT_TRUE(answer);
        EXPECT_EQ(names.at(0), "Off");
        EXPECT_EQ(names.at(1), "Akai APC40 mkII: Yellow");
        for (int v = 2; v < 128; ++v)
            EXPECT_EQ(names.at(v), "Akai APC40 mkII: Orange") << v;
    }
    using Names = std::map<int, std::string>;
    struct Case
    {
        uint8_t model;
        int note;
        bool noteKind;
        bool answer;
        Names names;
    };
    // The answer cannot be told from the names: for model 0x73, notes 70 and 30 give the same two
    // names, but the first answers true and the second false. For model 0x28 the device's own name
    // replaces "On" at 127.
    const std::vector<Case> cases = {
        { 0x29, 60, true, false, { { 0, "Off" }, { 127, "On" } } },
        { 0x29, 40, false, false, {} },
        { 0x73, 52, true, true, { { 0, "Off" }, { 1, "Akai APC40: On" }, { 2, "Akai APC40: Blink" }, { 127, "On" } } },
        { 0x73, 70, true, true, { { 0, "Off" }, { 127, "On" } } },
        { 0x73, 30, true, false, { { 0, "Off" }, { 127, "On" } } },
        { 0x28, 10, true, true,
          { { 0, "Off" }, { 1, "Akai APCmini: Green" }, { 2, "Akai APCmini: Blink green" }, { 3, "Akai APCmini: Red" },
            { 4, "Akai APCmini: Blink Red" }, { 5, "Akai APCmini: Yellow" }, { 6, "Akai APCmini: Blink Yellow" },
            { 127, "Akai APCmini: Green" } } },
        { 0x28, 64, true, false, { { 0, "Off" }, { 127, "On" } } },
        { 0x7B, 10, true, true, { { 0, "Off" }, { 127, "On" } } },
    };
    for (const Case& c : cases)
    {
        const auto [answer, names] = named(c.model, c.note, c.noteKind);
        // Streamed as an int, since a uint8_t would print as a character: 0x29 shows as 41.
        EXPECT_EQ(answer, c.answer) << int(c.model) << " note " << c.note;
        EXPECT_EQ(names, c.names) << int(c.model) << " note " << c.note;
    }
}

// Modes over a fake APC: the default on a fresh port, the earlier surface's mode on a port seen
// before, nothing for a mode out of range, and a surface made by name from the settings holds
// its mode for the APC recognised later.
TEST_F(SurfaceTest, ModesReachTheDevice)
{
    const int apc = system->addApc("APC", 0x29);
    midi->refreshPorts(false);
    ASSERT_TRUE(midi->setInputEnabled("APC", true));
    ASSERT_TRUE(runLoopUntil([&] { return sentAny(apc, modeMessage(0x29, 3)); }, std::chrono::seconds(60)));
    ASSERT_TRUE(detectionEnds());
    const auto surface = midi->getControlSurface("APC");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getName(), "Akai APC40 mkII");
    EXPECT_EQ(surface->getMode(), 3);

    system->clearSent(apc);
    for (int mode : { 0, -1, 4 })
        surface->setMode(mode);
    // Set after the refused modes, so that its message marks the end of the wait; the exact
    // comparison then shows that nothing else went out with it.
    surface->setMode(1);
    ASSERT_TRUE(runLoopUntil([&] { return !modesSent(apc).empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(modesSent(apc), std::vector<Bytes>{ modeMessage(0x29, 1) }) << "modes out of range went out";

    // Found again: the port's earlier mode comes back.
    system->clearSent(apc);
    // The mode set above, 1, has to return instead of the default 3.
    centre().startDetection("APC");
    ASSERT_TRUE(detectionEnds());
    ASSERT_TRUE(runLoopUntil([&] { return !modesSent(apc).empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(modesSent(apc), std::vector<Bytes>{ modeMessage(0x29, 1) });

    // From the settings: a surface by name with mode 2, silent until the device is recognised.
    const int second = system->addApc("Second", 0x29);
    zk::XmlUtils::loadXmlFromString("<midiController><controlSurfaces>"
                                    "<device port=\"Second\" name=\"Akai APC40 mkII\" option=\"2\"/>"
                                    "</controlSurfaces></midiController>",
                                    *midi);
    const auto configured = centre().findConfiguredSurface("Akai APC40 mkII", "Second");
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(configured->getMode(), 2);
    // Runs what is queued, so that a mode sent too early would be seen by the check that follows.
    flushMessages();
    EXPECT_TRUE(modesSent(second).empty()) << "a surface without a model sent its mode";
    // Enabling the port starts the detection; the APC it finds takes over mode 2 from the
    // configured surface, where a fresh port would get 3.
    ASSERT_TRUE(midi->setInputEnabled("Second", true));
    ASSERT_TRUE(runLoopUntil([&] { return !modesSent(second).empty(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(detectionEnds());
    EXPECT_EQ(modesSent(second), std::vector<Bytes>{ modeMessage(0x29, 2) });
}

} // namespace
} // namespace qntest
