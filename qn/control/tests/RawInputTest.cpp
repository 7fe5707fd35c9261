#include "qn/control/QNCityHash.h"
#include "qn/control/QNRawInputMessage.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

juce::MidiMessage midi(std::vector<uint8_t> bytes, double seconds = 0.0)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), seconds);
}

zk::XmlNode* parse(zk::XmlDocument& doc, std::string& text)
{
    doc.parse<0>(text.data());
    return doc.first_node();
}

TEST(RawInputTest, KindsSourcesAndTypeBits)
{
    struct Case
    {
        int kind;
        zk::ChangeSource source;
        uint32_t typeBit;
        bool isMidi;
    };
    const std::vector<Case> cases = {
        { 0, zk::ChangeSource::Keyboard, 1, false },
        { 1, zk::ChangeSource::MIDINote, 2, true },
        { 2, zk::ChangeSource::MIDIController, 2, true },
        { 3, zk::ChangeSource::MIDIController14Bit, 2, true },
        { 4, zk::ChangeSource::MIDIPitchWheel, 2, true },
        { 5, zk::ChangeSource::DMX, 8, false },
        { 6, zk::ChangeSource::OSC, 4, false },
        { 7, zk::ChangeSource::Unknown, 0, false },
        { 255, zk::ChangeSource::Unknown, 0, false },
    };
    for (const Case& c : cases)
    {
        qn::RawInputMessage m;
        m.setKey(uint64_t(c.kind) << 56);
        EXPECT_EQ(m.getChangeSource(), c.source) << c.kind;
        EXPECT_EQ(m.getInputTypeMask(), c.typeBit) << c.kind;
        EXPECT_EQ(m.isMidi(), c.isMidi) << c.kind;
        // And back from the source to the kind, for the named kinds.
        if (c.kind <= 6)
        {
            EXPECT_EQ(qn::RawInputMessage(c.source).getKind(), c.kind);
        }
    }
    EXPECT_EQ(qn::RawInputMessage(zk::ChangeSource::MIDI).getKind(), qn::MIDINote);
    EXPECT_EQ(qn::RawInputMessage(zk::ChangeSource::GUI).getKind(), 16);
    EXPECT_EQ(qn::RawInputMessage(7).getSequencePosition(), 1u);
    EXPECT_EQ(qn::RawInputMessage(zk::ChangeSource::Unknown).getDescription(), "");
    qn::RawInputMessage unknown;
    unknown.setKey(uint64_t(9) << 56);
    EXPECT_EQ(unknown.getDescription(), "UNKNOWN_DISPLAY_NAME__UNHANDLED_MESSAGE_TYPE!");
}

TEST(RawInputTest, MidiMessagesTable)
{
    zk::Defaults<int>::setValue("MidiMiddleC", 4);
    struct Case
    {
        std::vector<uint8_t> bytes;
        int kind;
        double value;
        int numSteps;
        const char* description;
    };
    const std::vector<Case> cases = {
        { { 0x90, 60, 127 }, 1, 1.0, 128, "1/C4" },
        { { 0x90, 60, 0 }, 1, 0.0, 128, "1/C4" },
        { { 0x80, 60, 99 }, 1, 0.0, 128, "1/C4" },
        { { 0x91, 61, 64 }, 1, 64 / 127.0, 128, "2/C#4" },
        { { 0xB0, 7, 100 }, 2, 100 / 127.0, 128, "1/CC7" },
        { { 0xE0, 0, 64 }, 4, 8192 / 16383.0, 16383, "1/Pitchbend" },
        { { 0xE3, 127, 127 }, 4, 1.0, 16383, "4/Pitchbend" },
        { { 0xC0, 5 }, 0, 0.0, 128, "" },
        { { 0xF8 }, 0, 0.0, 128, "" },
    };
    for (const Case& c : cases)
    {
        const qn::RawInputMessage m(midi(c.bytes, 0.25));
        EXPECT_EQ(m.getKind(), c.kind) << c.description;
        EXPECT_DOUBLE_EQ(m.getValue(), c.value) << c.description;
        EXPECT_EQ(m.getNumSteps(), c.numSteps) << c.description;
        EXPECT_DOUBLE_EQ(m.getTimestamp(), 250.0);
        if (c.kind != 0)
        {
            EXPECT_EQ(m.getDescription(), c.description);
        }
        else
        {
            EXPECT_EQ(m.getKey(), 0u);
        }
    }
    // Note-off and note-on of one note share a key; the pitch wheel stores no data byte.
    EXPECT_EQ(qn::RawInputMessage(midi({ 0x82, 60, 10 })).getKey(), qn::RawInputMessage(midi({ 0x92, 60, 10 })).getKey());
    EXPECT_EQ(qn::RawInputMessage(midi({ 0x92, 60, 10 })).getKey() & 0xFFFF, 0x3C92u);
    EXPECT_EQ(qn::RawInputMessage(midi({ 0xE0, 5, 64 })).getMidiNumber(), 0);

    zk::Defaults<int>::setValue("MidiMiddleC", 3);
    EXPECT_EQ(qn::RawInputMessage(midi({ 0x91, 60, 1 })).getDescription(), "2/C3");
    zk::Defaults<int>::setValue("MidiMiddleC", 4);
}

TEST(RawInputTest, ControllerNumbersAnd14Bit)
{
    struct Case
    {
        int controller;
        bool on;
        bool changed;
        int partner;
        int kind;
    };
    const std::vector<Case> cases = {
        { 7, true, true, 39, 3 },    { 0, true, true, 32, 3 },     { 31, true, true, 63, 3 },
        // From 32 up a partner would be no LSB controller (96 would give 128): refused.
        { 32, true, false, 0, 2 },   { 96, true, false, 0, 2 },    { 127, true, false, 0, 2 },
        { 7, false, false, 0, 2 },
    };
    for (const Case& c : cases)
    {
        qn::RawInputMessage m(midi({ 0xB2, static_cast<uint8_t>(c.controller), 3 }), "Pads");
        const uint64_t before = m.getKey();
        EXPECT_EQ(m.set14Bit(c.on), c.changed) << c.controller;
        EXPECT_EQ((m.getKey() >> 16) & 0xFF, uint64_t(c.partner)) << c.controller;
        EXPECT_EQ(m.getKind(), c.kind) << c.controller;
        if (!c.changed)
        {
            EXPECT_EQ(m.getKey(), before);
        }
        EXPECT_EQ(m.getMidiChannel(), 2);
        EXPECT_EQ(m.getMidiNumber(), c.controller);
        EXPECT_EQ(m.getDeviceId(), qn::RawInputMessage::deviceIdOf("Pads"));
    }
    qn::RawInputMessage m(midi({ 0xB0, 7, 3 }));
    ASSERT_TRUE(m.set14Bit(true));
    EXPECT_TRUE(m.setControllerNumber(40));
    EXPECT_FALSE(m.has14BitPartner());
    EXPECT_EQ(m.getKind(), qn::MIDIController);
}

TEST(RawInputTest, Pairing14Bit)
{
    struct Step
    {
        std::vector<uint8_t> bytes;
        double milliseconds;
        bool combined;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        { "partner within 4 ms", { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0xB0, 39, 5 }, 1004.0, true } } },
        { "partner after 5 ms", { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0xB0, 39, 5 }, 1005.0, false } } },
        { "stored 40 is no MSB and is replaced",
          { { { 0xB0, 40, 1 }, 1000.0, false }, { { 0xB0, 39, 5 }, 1001.0, false }, { { 0xB0, 7, 1 }, 1002.0, false },
            { { 0xB0, 39, 5 }, 1003.0, true } } },
        { "other channel", { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0xB1, 39, 5 }, 1001.0, false } } },
        { "not the partner", { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0xB0, 40, 5 }, 1001.0, false } } },
        { "notes do not take part",
          { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0x90, 39, 5 }, 1001.0, false }, { { 0xB0, 39, 5 }, 1002.0, true } } },
        { "controllers above 63 do not take part",
          { { { 0xB0, 7, 100 }, 1000.0, false }, { { 0xB0, 64, 5 }, 1001.0, false }, { { 0xB0, 39, 5 }, 1002.0, true } } },
    };
    for (const Case& c : cases)
    {
        qn::Midi14BitPairingTable table;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& s = c.steps[i];
            // The time stamps in milliseconds as the message carries them, exactly.
            qn::RawInputMessage message(midi(s.bytes));
            message.setTimestamp(s.milliseconds);
            const auto result = qn::RawInputMessage::pairController14Bit(table, message);
            EXPECT_EQ(result != nullptr, s.combined) << c.name << " step " << i;
        }
    }

    qn::Midi14BitPairingTable table;
    qn::RawInputMessage::pairController14Bit(table, qn::RawInputMessage(midi({ 0xB0, 7, 100 }, 2.0)));
    const auto combined =
        qn::RawInputMessage::pairController14Bit(table, qn::RawInputMessage(midi({ 0xB0, 39, 5 }, 2.004)));
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->getKind(), qn::MIDIController14Bit);
    EXPECT_DOUBLE_EQ(combined->getValue(), (100 * 128 + 5) / 16383.0);
    EXPECT_EQ(combined->getNumSteps(), 16384);
    EXPECT_EQ(combined->getDescription(), "1/CC7&39");
    EXPECT_DOUBLE_EQ(combined->getTimestamp(), 2000.0);
    ASSERT_TRUE(table.channels[0].held);
    EXPECT_EQ((table.channels[0].key >> 8) & 0xFF, 39u);
}

TEST(RawInputTest, KeysFromJuce)
{
    const std::vector<juce::KeyPress> presses = {
        juce::KeyPress(juce::KeyPress::F1Key),
        juce::KeyPress(juce::KeyPress::leftKey),
        juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::commandModifier, 0),
        juce::KeyPress('q'),
    };
    std::vector<uint64_t> keys;
    for (const juce::KeyPress& press : presses)
    {
        const qn::RawInputMessage m(press, 1.0, 5.0);
        EXPECT_EQ(m.getKind(), qn::Keyboard);
        EXPECT_EQ(juce::KeyPress::createFromDescription(juce::String(m.getDescription())), press)
            << m.getDescription();
        EXPECT_EQ(m.getKeyPress(), press) << m.getDescription();
        for (uint64_t other : keys)
            EXPECT_NE(m.getKey(), other) << m.getDescription();
        keys.push_back(m.getKey());
    }
    // Caps lock must not make another key.
    EXPECT_EQ(qn::RawInputMessage(juce::KeyPress('Q'), 1.0, 0.0).getKey(), qn::RawInputMessage(juce::KeyPress('q'), 1.0, 0.0).getKey());
}

TEST(RawInputTest, DmxOscAndDevices)
{
    qn::RawInputMessage dmx;
    dmx.setKey(qn::RawInputMessage::makeDmxKey(0, 511, false));
    EXPECT_EQ(dmx.getDescription(), "L1/C512");
    dmx.setKey(qn::RawInputMessage::makeDmxKey(255, 0, true));
    EXPECT_EQ(dmx.getDescription(), "L256/C1");
    EXPECT_TRUE(dmx.isDmx16Bit());
    EXPECT_FALSE(dmx.setDmx16Bit(true));
    EXPECT_TRUE(dmx.setDmx16Bit(false));
    EXPECT_EQ(dmx.getNumSteps(), 256);

    struct Dmx
    {
        qn::RawInputMessage message;
        int universe;
        int channel;
        bool is16Bit;
        double value;
        int numSteps;
    };
    const std::vector<Dmx> fromInputs = {
        { qn::RawInputMessage(qn::DmxInputMessage("In", 3, 511, 255), 7.0), 3, 511, false, 1.0, 256 },
        // Channels beyond 511 keep their low 9 bits.
        { qn::RawInputMessage(qn::DmxInputMessage("In", 255, 513, 51), 7.0), 255, 1, false, 0.2, 256 },
        { qn::RawInputMessage(qn::DmxInputMessage("In", 1, 10, 0x12), qn::DmxInputMessage("In", 9, 11, 0x34), 7.0), 1, 10,
          true, 0x1234 / 65535.0, 65536 },
    };
    for (const Dmx& c : fromInputs)
    {
        EXPECT_EQ(c.message.getKind(), qn::DMX);
        EXPECT_EQ(c.message.getDmxUniverse(), c.universe);
        EXPECT_EQ(c.message.getDmxChannel(), c.channel);
        EXPECT_EQ(c.message.isDmx16Bit(), c.is16Bit);
        EXPECT_DOUBLE_EQ(c.message.getValue(), c.value);
        EXPECT_EQ(c.message.getNumSteps(), c.numSteps);
        EXPECT_DOUBLE_EQ(c.message.getTimestamp(), 7.0);
    }

    const std::string address = "/layer1/opacity";
    const qn::RawInputMessage osc(address, 0.5, 3.0);
    EXPECT_EQ(osc.getKind(), qn::OSC);
    EXPECT_EQ(osc.getKey() & ((uint64_t(1) << 56) - 1), qn::cityHash64(address) & ((uint64_t(1) << 56) - 1));
    EXPECT_EQ(osc.getDescription(), "");

    EXPECT_EQ(qn::RawInputMessage::deviceIdOf("Launchpad"), static_cast<uint32_t>(qn::cityHash64("Launchpad")));
    const qn::RawInputMessage fromDevice(midi({ 0x90, 60, 1 }), "Launchpad");
    EXPECT_EQ(fromDevice.getDeviceName(), "Launchpad");
    EXPECT_EQ(fromDevice.withoutDevice().getDeviceId(), 0u);
    EXPECT_EQ(fromDevice.withoutDevice().getMidiNumber(), 60);
    EXPECT_EQ(qn::RawInputMessage::getDeviceName(0), "");
    EXPECT_EQ(qn::RawInputMessage::getDeviceName(0x12345678), "");
}

TEST(RawInputTest, XmlTable)
{
    struct Case
    {
        const char* name;
        qn::RawInputMessage message;
        const char* xml;
    };
    qn::RawInputMessage dmx;
    dmx.setKey(qn::RawInputMessage::makeDmxKey(2, 300, false));
    dmx.setNumSteps(256);
    const std::vector<Case> cases = {
        { "key", qn::RawInputMessage(juce::KeyPress('a'), 1.0, 0.0),
          R"(<RawInputMessage name="RawInputMessage" key="416611827712" value="1"/>)" },
        { "osc", qn::RawInputMessage(6.0), R"(<RawInputMessage name="RawInputMessage" key="432345564227567616" value="0"/>)" },
        { "dmx", dmx, R"(<RawInputMessage name="RawInputMessage" key="360287970189641004" value="0" numSteps="256" 9bit="1"/>)" },
        { "controller", qn::RawInputMessage(midi({ 0xB0, 7, 127 })),
          R"(<RawInputMessage name="RawInputMessage" key="144115188075857840" value="1" numSteps="128"/>)" },
    };
    for (const Case& c : cases)
    {
        zk::XmlPool pool;
        qn::RawInputMessage copy(c.message);
        std::string text = zk::XmlUtils::nodeToString(copy.writeState(pool, true));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\t'))
            text.pop_back();
        EXPECT_EQ(text, c.xml) << c.name;
        // A value, found by no one: named for its element, with no path to look it up by.
        EXPECT_EQ(c.message.getName(), "RawInputMessage") << c.name;
        EXPECT_FALSE(c.message.hasPath()) << c.name;
        EXPECT_FALSE(copy.hasPath()) << c.name;
        qn::RawInputMessage back;
        zk::XmlDocument doc;
        back.readState(parse(doc, text), false);
        EXPECT_EQ(back.getKey(), c.message.getKey()) << c.name;
        EXPECT_EQ(back.getNumSteps(), c.message.getNumSteps()) << c.name;
        EXPECT_DOUBLE_EQ(back.getValue(), c.message.getValue()) << c.name;
    }

    // The earlier DMX layout: universe byte 2 in bits 8-15, channel byte 10 in bits 0-7.
    std::string old = "<RawInputMessage key=\"" + std::to_string((uint64_t(5) << 56) | (2u << 8) | 10u) + "\"/>";
    zk::XmlDocument doc;
    qn::RawInputMessage read;
    read.readState(parse(doc, old), false);
    EXPECT_EQ(read.getDmxUniverse(), 2);
    EXPECT_EQ(read.getDmxChannel(), 10);
}

TEST(RawInputTest, MonitorDescriptions)
{
    zk::Defaults<int>::setValue("MidiMiddleC", 4);
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* type;
        const char* channel;
        const char* data;
    };
    const std::vector<Case> cases = {
        { { 0x80, 60, 64 }, "Note Off, C4", "1", "Velocity 64" },
        { { 0x9F, 61, 1 }, "Note On, C#4", "16", "Velocity 1" },
        { { 0xA2, 62, 7 }, "Poly Aftertouch D4", "3", "7" },
        { { 0xB0, 7, 100 }, "Controller 7", "1", "100" },
        { { 0xC1, 5 }, "Program Change", "2", "5" },
        { { 0xD1, 9 }, "Channel Aftertouch", "2", "9" },
        { { 0xE0, 0, 64 }, "Pitch Wheel", "1", "8192" },
        { { 0xF0, 0x41, 0xF7 }, "Sysex start", "-", "Manf. ID: 65" },
        { { 0xF1, 3 }, "Quarter Frame (MTC)", "-", "3" },
        { { 0xF2, 1, 2 }, "Song pointer", "-", "257" },
        { { 0xF3, 4 }, "Song select", "-", "4" },
        { { 0xF6 }, "Tune request", "-", "-" },
        { { 0xF8 }, "Clock", "-", "-" },
        { { 0xFA }, "Start", "-", "-" },
        { { 0xFB }, "Continue", "-", "-" },
        { { 0xFC }, "Stop", "-", "-" },
        { { 0xFE }, "Active sensing", "-", "-" },
        { { 0xFF }, "Reset", "-", "-" },
        { { 0xF4 }, "UNKNOWN!", "-", "UNKNOWN!" },
        { { 0xFD }, "UNKNOWN!", "-", "UNKNOWN!" },
        // Only the bytes a message has are read; a missing one prints "-".
        { { 0x90 }, "Note On, -", "1", "-" },
        { { 0x90, 60 }, "Note On, C4", "1", "-" },
        { { 0xB3 }, "Controller -", "4", "-" },
        { { 0xB3, 7 }, "Controller 7", "4", "-" },
        { { 0xE0, 5 }, "Pitch Wheel", "1", "-" },
        { { 0xF2, 1 }, "Song pointer", "-", "-" },
        { { 0xC0 }, "Program Change", "1", "-" },
        { { 0xF0 }, "Sysex start", "-", "-" },
    };
    for (const Case& c : cases)
    {
        const qn::MidiMessageDescription d = qn::RawInputMessage::describeMidiMessage(midi(c.bytes));
        EXPECT_EQ(d.type, c.type) << c.type;
        EXPECT_EQ(d.channel, c.channel) << c.type;
        EXPECT_EQ(d.data, c.data) << c.type;
    }
}

} // namespace
