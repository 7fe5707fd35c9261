#include "qn/control/tests/FakeMidi.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace qntest {
namespace {

// Without a sequencer (containers, build machines) the controller on JUCE's devices has no
// ports, opens nothing, says so once in the log, and everything else still works.
TEST_F(MidiTest, JuceBackendWithoutSequencer)
{
    std::string error;
    if (qn::alsaSequencerOpens(&error))
        GTEST_SKIP() << "an ALSA sequencer exists here; its ports are tested in JuceBackendVirtualPorts";
    zktest::LogCapture log;
    {
        qn::MidiController controller;
        controller.start();
        controller.refreshPorts(true);
        EXPECT_TRUE(controller.getPorts().empty());
        EXPECT_FALSE(controller.setOutputEnabled("Synth", true));
        EXPECT_FALSE(controller.setInputEnabled("Synth", true));
        controller.setSyncDeviceName("Synth");
        controller.sendMessage(juce::MidiMessage::noteOn(1, 60, uint8_t(1)), "", true);
        controller.sendMessage(juce::MidiMessage::noteOn(1, 60, uint8_t(1)), "", false);
        const std::string written = zk::XmlUtils::writeXmlToString(controller, true);
        EXPECT_NE(written.find("midiController"), std::string::npos);
    }
    const auto all = log.lines();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& line) { return line.find("MIDI is unavailable") != std::string::npos; }),
              1)
        << ::testing::PrintToString(all);
}

// Where the sequencer exists: two virtual ports of JUCE's, one each way, looped through the
// controller: what the controller sends to the virtual input comes back on its output.
TEST_F(MidiTest, JuceBackendVirtualPorts)
{
    std::string error;
    if (!qn::alsaSequencerOpens(&error))
        GTEST_SKIP() << "no ALSA sequencer: snd_seq_open failed (" << error << ")";
    struct Collector : juce::MidiInputCallback
    {
        std::mutex lock;
        std::vector<std::string> heard;
        void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> hold(lock);
            heard.push_back(juce::String::toHexString(m.getRawData(), m.getRawDataSize()).toStdString());
        }
        size_t size()
        {
            std::lock_guard<std::mutex> hold(lock);
            return heard.size();
        }
    } collector;
    // A virtual input of ours is an output the controller lists, and the other way round.
    auto ours = juce::MidiInput::createNewDevice("ZkLoopIn", &collector);
    auto theirs = juce::MidiOutput::createNewDevice("ZkLoopOut");
    ASSERT_TRUE(ours && theirs);
    ours->start();
    qn::MidiController controller;
    controller.refreshPorts(false);
    ASSERT_TRUE(controller.setOutputEnabled("ZkLoopIn", true));
    controller.sendMessage(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), "ZkLoopIn", false);
    EXPECT_TRUE(runLoopUntil([&] { return collector.size() >= 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(collector.heard.front(), "90 3c 64");
    controller.setOutputEnabled("ZkLoopIn", false);
    ours->stop();
}

} // namespace
} // namespace qntest
