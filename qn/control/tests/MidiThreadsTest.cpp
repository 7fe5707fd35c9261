#include "qn/control/tests/FakeMidi.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutManagers.h"

#include <thread>

namespace qntest {
namespace {

// Input on the input thread, queued sends from three threads and port refreshes on the message
// thread all at once; afterwards the output still answers.
TEST_F(MidiTest, InputSendsAndRefreshesAtOnce)
{
    const int keys = system->add("Keys", true, true);
    const int synth = system->add("Synth", false, true);
    auto& controller = makeController();
    auto set = std::make_unique<qn::ShortcutManagerSet>(controller);
    auto manager = std::make_unique<qn::MidiShortcutManager>(set.get());
    controller.setShortcutManager(manager.get());
    controller.start();
    ASSERT_TRUE(controller.setInputEnabled("Keys", true));
    ASSERT_TRUE(controller.setOutputEnabled("Synth", true));

    std::atomic<bool> stop{ false };
    std::vector<std::thread> threads;
    // JUCE has one input thread for all devices.
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            system->deliver(keys, juce::MidiMessage::controllerEvent(1 + i % 16, i % 64, i % 128));
            system->deliver(keys, juce::MidiMessage::noteOn(1, i % 128, uint8_t(i % 127 + 1)));
            std::this_thread::yield();
        }
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // A bounded count keeps the output queue finite without pacing the senders.
            for (int i = 0; !stop.load() && i < 4096; ++i)
            {
                controller.sendMessage(juce::MidiMessage::controllerEvent(t + 1, 7, i % 128), t == 0 ? "" : "Synth", true);
                std::this_thread::yield();
            }
        });
    for (int i = 0; i < 5; ++i)
    {
        controller.refreshPorts(true);
        flushMessages();
    }
    stop = true;
    for (auto& t : threads)
        t.join();

    system->clearSent(synth);
    controller.sendMessage(juce::MidiMessage::noteOn(1, 1, uint8_t(1)), "Synth", true);
    ASSERT_TRUE(system->waitForSent(synth, 1));
    EXPECT_TRUE(port("Synth")->isOutputEnabled());
    EXPECT_TRUE(port("Keys")->isInputEnabled());
    EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumOutputsEnabled(), 1);
    EXPECT_EQ(qn::MidiPortRegistry::getInstance().getNumInputsEnabled(), 1);
    midi.reset();
    manager.reset();
    set.reset();
}

} // namespace
} // namespace qntest
