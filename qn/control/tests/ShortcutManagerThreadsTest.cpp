/*
 * Stresses two shortcut managers with input threads while the message thread edits the same data,
 * then checks that the result is consistent. Both tests set up their shortcuts on the message
 * thread, push raw input through handleInput from two threads, and join those threads before
 * comparing anything. The first test looks at the state left behind, where the list of members and
 * the look-up by key must agree. The second counts what the capture heard, so a single dropped
 * input shows as a wrong total.
 */
#include "qn/control/tests/ManagerSupport.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qntest::kEventTime;

// One thread learns keys while another dispatches MIDI, and the message thread selects, learns
// anew and removes shortcuts of both managers under them.
using ShortcutManagerThreadsTest = qntest::ManagerTest;

TEST_F(ShortcutManagerThreadsTest, LearningAndDispatchingRunBesideSelectionAndRemoval)
{
    auto target = publish(std::make_shared<zk::ParamRange>("Threads", 0.0, zk::ValueRange<double>(0.0, 1.0)), "/t/range");
    auto& keys = manager(1);
    auto& midi = manager(2);
    const qn::RawInputMessage cc7(juce::MidiMessage::controllerEvent(1, 7, 64));
    // i = 0 and 2 point at /t/none, where this test publishes nothing, i = 1 and 3 at /t/range.
    // One controller message therefore matches shortcuts with and without a parameter behind them.
    for (int i = 0; i < 4; ++i)
        midi.getShortcutCollection().add(
            midi.createShortcut(qn::Path(i % 2 ? "/t/range" : "/t/none", -1), cc7, zk::Subtarget(), ""), false, true);
    info().setMappingMode(1);

    constexpr int kRounds = 400;
    std::atomic<int> finished{ 0 };
    std::thread learner([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            // i % 7 binds before the addition, so the keys run from a to g and start over: the
            // learner meets keys it has pressed before as well as new ones. 1.0 is the press, 0.0
            // the release.
            keys.handleInput(qn::RawInputMessage(juce::KeyPress('a' + i % 7), 1.0, kEventTime));
            keys.handleInput(qn::RawInputMessage(juce::KeyPress('a' + i % 7), 0.0, kEventTime));
        }
        ++finished;
    });
    std::thread dispatcher([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            qn::RawInputMessage m(juce::MidiMessage::controllerEvent(1, 7, i % 128));
            midi.handleInput(m);
        }
        ++finished;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int round = 0;
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        ++round;
        // createShortcut does not add to the collection, so this blank one is held by the
        // selection alone.
        auto blank = keys.createShortcut(qn::Path("/t/range", -1), qn::ShortcutMappingInfo::blankInput(1),
                                         zk::Subtarget(), "");
        info().setSelection({ blank }, true);
        // A local copy of the list, so front() stays valid while the learner thread changes the
        // collection.
        const auto learned = keys.getShortcuts();
        if (!learned.empty() && round % 3 == 0)
            keys.removeShortcut(learned.front(), true);
        const auto dispatched = midi.getShortcuts();
        if (round % 5 == 0 && !dispatched.empty())
        {
            midi.removeShortcut(dispatched.back(), true);
            midi.addShortcut(midi.createShortcut(qn::Path("/t/range", -1), cc7, zk::Subtarget(), ""));
        }
        // Runs the message loop briefly in each round, so messages posted by the input threads are
        // delivered while those threads still work.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    learner.join();
    dispatcher.join();
    ASSERT_EQ(finished.load(), 2) << "the input threads did not finish within two minutes";
    capture.drain();
    qntest::flushMessages();

    // Every member is indexed under its own key, and only members are.
    for (auto* m : { static_cast<qn::ShortcutManager*>(&keys), static_cast<qn::ShortcutManager*>(&midi) })
    {
        const auto members = m->getShortcutCollection().getShortcuts();
        EXPECT_EQ(m->getShortcuts().size(), members.size());
        for (const auto& s : members)
        {
            const auto under = m->getShortcutsForKey(s->getRawInput().getKey());
            EXPECT_NE(std::find(under.begin(), under.end(), s), under.end());
        }
    }
}

// Two input threads feed one shortcut at once: the one that finds its look-up memo taken looks
// the path up without it, and every input reaches the parameter.
TEST_F(ShortcutManagerThreadsTest, TwoThreadsOnOneShortcutEachReachTheParameterEveryTime)
{
    auto target = publish(std::make_shared<zk::ParamRange>("Both", 0.0, zk::ValueRange<double>(0.0, 1.0)), "/t/both");
    auto& midi = manager(2);
    const auto shortcut = midi.createShortcut(qn::Path("/t/both", -1),
                                              qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 7, 0)),
                                              zk::Subtarget(), "");
    ASSERT_TRUE(midi.getShortcutCollection().add(shortcut, false, true));

    constexpr int kInputs = 2000;
    std::atomic<int> waiting{ 2 };
    // A start gate: the first thread sees 1 and yields until the second brings the count to 0. The
    // closure holds references to locals of the test, so both threads must be joined before those
    // go out of scope.
    const auto feed = [&] {
        // Both start together, so their inputs overlap.
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
        // Values run from 1 to 126 and then start again, so two neighbouring inputs of one thread
        // differ in value.
        for (int i = 0; i < kInputs; ++i)
            midi.handleInput(qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 7, 1 + i % 126)));
    };
    std::thread first(feed);
    std::thread second(feed);
    first.join();
    second.join();
    const auto heard = capture.drain();
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    const auto values = std::count_if(heard.begin(), heard.end(), [](const std::string& m) { return m.rfind("norm", 0) == 0; });
    EXPECT_EQ(values, 2 * kInputs);
    // 12000 messages for 4000 inputs: three for an input, one of them the "norm" message counted
    // above.
    EXPECT_EQ(heard.size(), 6u * kInputs);
}

} // namespace
