/*
 * Runs the DMX, MIDI, keyboard and OSC shortcut managers, and key bindings on top of the keyboard
 * one, and checks which shortcuts an input reaches. A test typically publishes a parameter, lets a
 * manager create a shortcut for its path, adds it to the collection or selects it for learning,
 * and then hands in messages. What goes to parameters is read with capture.drain(), notifications
 * with delivered(). Mapping mode is shared state, so tests that turn it on set it back to 0.
 */
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNInputReceiver.h"
#include "qn/control/QNKeyBinding.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcutManagers.h"
#include "tarnel/coreext/ZKParamState.h"
#include "qn/dmx/QNDmxController.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::kEventTime;
using Strings = std::vector<std::string>;

qn::RawInputMessage dmxAt(int channel, double time, int value = 200)
{
    return qn::RawInputMessage(qn::DmxInputMessage("Art-Net", 0, static_cast<uint16_t>(channel), static_cast<uint8_t>(value)),
                               time);
}

// Device 0, the default, means no device. A shortcut created from such a message takes input from
// any device.
qn::RawInputMessage midi(const juce::MidiMessage& m, uint32_t device = 0)
{
    qn::RawInputMessage raw(m);
    raw.setTimestamp(kEventTime);
    raw.setDeviceId(device);
    return raw;
}

class KindsTest : public qntest::ManagerTest
{
protected:
    void TearDown() override
    {
        // The managers go first: each was given the raw pointer of the set, and a DMX manager also
        // a reference to the controller deleted next.
        kinds.clear();
        qn::DmxController::deleteInstance();
        ManagerTest::TearDown();
    }
    // Builds a manager on the fixture's set and keeps it alive in kinds. The reference survives
    // later additions, as the vector moves the owning pointers and not the managers, but it
    // dangles after kinds.clear().
    template <typename K, typename... Args>
    K& make(Args&&... args)
    {
        auto owned = std::make_unique<K>(set.get(), std::forward<Args>(args)...);
        K& kind = *owned;
        kinds.push_back(std::move(owned));
        return kind;
    }
    std::shared_ptr<zk::ParamRange> range(const std::string& path)
    {
        auto r = publish(std::make_shared<zk::ParamRange>("Kind", 0.0, zk::ValueRange<double>(0.0, 1.0)), path);
        r->setValueNormalized(0.2, zk::ValueChangeInfo());
        return r;
    }
    std::vector<std::unique_ptr<qn::ShortcutManager>> kinds;
};

// While learning, a higher channel that follows closely is dropped: after 10 at 1000 ms, 12 at
// 1020 is refused and 12 at 1150 is learned. A lower channel passes even at 1020, so 8 replaces
// 10.
TEST_F(KindsTest, DmxLearningDropsHigherChannelsOfABurst)
{
    range("/d/p");
    const struct
    {
        const char* name;
        bool learning;
        int second;
        double gap;
        bool secondHandled;
        int channelAfter;
    } rows[] = {
        { "12 after 20 ms is dropped", true, 12, 20.0, false, 10 },
        { "12 after 150 ms is learned", true, 12, 150.0, true, 12 },
        { "8 after 20 ms passes", true, 8, 20.0, true, 8 },
        { "nothing is dropped outside learning", false, 12, 20.0, true, -1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto& dmx = make<qn::DMXShortcutManager>(qn::DmxController::getInstance());
        EXPECT_EQ(qn::DmxController::getInstance().getDMXShortcutManager(), &dmx);
        std::shared_ptr<qn::Shortcut> blank;
        if (row.learning)
        {
            info().setMappingMode(8);
            blank = dmx.createShortcut(qn::Path("/d/p", -1), qn::ShortcutMappingInfo::blankInput(8), zk::Subtarget(), "");
            info().setSelection({ blank }, false);
        }
        else
        {
            // Outside learning there must be a shortcut to reach, and it is added for the second
            // channel alone. Channel 10 then finds nothing and gives false, which is why that
            // result is compared with row.learning.
            dmx.getShortcutCollection().add(dmx.createShortcut(qn::Path("/d/p", -1), dmxAt(row.second, 0.0),
                                                               zk::Subtarget(), ""),
                                            false, false);
        }
        EXPECT_EQ(dmx.handleInput(dmxAt(10, 1000.0)), row.learning);
        EXPECT_EQ(dmx.handleInput(dmxAt(row.second, 1000.0 + row.gap)), row.secondHandled);
        if (blank)
        {
            EXPECT_EQ(blank->getRawInput().getDmxChannel(), row.channelAfter);
        }
        else
        {
            EXPECT_EQ(capture.drain().size(), 3u);
        }
        info().setMappingModeQuietly(0);
        // Destroys this row's manager, which has to take itself off the controller. The dmx
        // reference must not be used after this.
        kinds.clear();
        EXPECT_EQ(qn::DmxController::getInstance().getDMXShortcutManager(), nullptr);
        capture.drain();
    }
    auto& dmx = make<qn::DMXShortcutManager>(qn::DmxController::getInstance());
    // Two messages, on channels 20 and 21, form one 16-bit input. Neither a single message nor the
    // pair on 22 and 23 may match it.
    auto wide = dmx.createShortcut(qn::Path("/d/p", -1), qn::RawInputMessage(qn::DmxInputMessage("a", 0, 20, 0),
                                                                              qn::DmxInputMessage("a", 0, 21, 0), 0.0),
                                   zk::Subtarget(), "");
    dmx.getShortcutCollection().add(wide, false, false);
    EXPECT_TRUE(dmx.hasSixteenBitShortcut(wide->getRawInput()));
    EXPECT_FALSE(dmx.hasSixteenBitShortcut(dmxAt(20, 0.0)));
    EXPECT_FALSE(dmx.hasSixteenBitShortcut(qn::RawInputMessage(qn::DmxInputMessage("a", 0, 22, 0),
                                                               qn::DmxInputMessage("a", 0, 23, 0), 0.0)));
}

TEST_F(KindsTest, MidiInputFromADeviceAlsoReachesShortcutsWithoutOne)
{
    range("/mi/any");
    range("/mi/three");
    auto& m = make<qn::MidiShortcutManager>();
    const auto cc = [](int value) { return juce::MidiMessage::controllerEvent(1, 7, value); };
    auto any = m.createShortcut(qn::Path("/mi/any", -1), midi(cc(0)), zk::Subtarget(), "");
    auto three = m.createShortcut(qn::Path("/mi/three", -1), midi(cc(0), 3), zk::Subtarget(), "");
    ASSERT_TRUE(any && three);
    // Told apart by their values: the device's shortcut inverts.
    three->getBehaviour().addOptions(zk::InputBehaviour::Invert);
    m.getShortcutCollection().add(any, false, false);
    m.getShortcutCollection().add(three, false, false);
    // 100 / 127 = 0.787402, and inverted 1 - 0.787402 = 0.212598, so a bracket shows which
    // shortcut sent it.
    const std::vector<std::string> anyBracket = { "user 1", "norm 0.787402 now", "user 0" };
    const std::vector<std::string> threeBracket = { "user 1", "norm 0.212598 now", "user 0" };
    std::vector<std::string> both = threeBracket;
    both.insert(both.end(), anyBracket.begin(), anyBracket.end());
    const struct
    {
        const char* name;
        uint32_t device;
        std::vector<std::string> messages;
    } rows[] = {
        { "from device 3: the device's shortcut, then the device-less one", 3, both },
        { "without a device: only the device-less one", 0, anyBracket },
        { "from device 4: only the device-less one", 4, anyBracket },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(m.handleInput(midi(cc(100), row.device)));
        EXPECT_EQ(capture.drain(), row.messages);
    }
    // A key press is no MIDI input and still gives true, so the result alone does not say that a
    // shortcut ran.
    EXPECT_TRUE(m.handleInput(qn::RawInputMessage(juce::KeyPress('k'), 1.0, 0.0)));
    EXPECT_EQ(m.createShortcut(qn::Path("/mi/missing", -1), midi(cc(0)), zk::Subtarget(), ""), nullptr);

    // A 14-bit pair is learned as one input.
    info().setMappingMode(2);
    auto blank = m.createShortcut(qn::Path("/mi/any", -1), qn::ShortcutMappingInfo::blankInput(2), zk::Subtarget(), "");
    info().setSelection({ blank }, false);
    // MIDI pairs controller 1 with 33 (1 + 32) as the upper and lower 7 bits of one value. Once
    // the second message arrives, 1 ms later, the learned input is a 14-bit one with 128 * 128 =
    // 16384 steps.
    auto msb = midi(juce::MidiMessage::controllerEvent(1, 1, 64));
    auto lsb = midi(juce::MidiMessage::controllerEvent(1, 33, 10));
    lsb.setTimestamp(kEventTime + 1.0);
    EXPECT_TRUE(m.handleInput(msb));
    EXPECT_TRUE(m.handleInput(lsb));
    EXPECT_EQ(blank->getRawInput().getKind(), qn::MIDIController14Bit);
    EXPECT_EQ(blank->getRawInput().getNumSteps(), 16384);
    // The shortcut has to be found under the key it learned, not the blank one it was created
    // with.
    EXPECT_EQ(m.getShortcutsForKey(blank->getRawInput().getKey()).size(), 1u);
    info().setMappingMode(0);
}

// The states are spread evenly from 0 to 1 by index / (count - 1), so B, the second of three, gets
// 1 / 2 = 0.5. A single state would be 0 / 0 and must get 0.0 instead.
TEST_F(KindsTest, MidiShortcutsOfStatesNameEveryState)
{
    const struct
    {
        const char* name;
        std::vector<std::string> states;
        std::map<std::string, double> expected;
    } rows[] = {
        { "three states", { "A", "B", "C" }, { { "A", 0.0 }, { "B", 0.5 }, { "C", 1.0 } } },
        // The Part's formula divides by zero here.
        { "one state", { "Only" }, { { "Only", 0.0 } } },
    };
    auto& m = make<qn::MidiShortcutManager>();
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = "/st/" + std::to_string(n++);
        publish(std::make_shared<zk::ParamState>("State", row.states, 0u), path);
        auto s = m.createShortcut(qn::Path(path, -1), midi(juce::MidiMessage::controllerEvent(1, 9, 0)), zk::Subtarget(), "x");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getNamedValues(), row.expected);
        EXPECT_NE(s->getParamNodeName(), "x");
    }
}

TEST_F(KindsTest, KeyboardAndOscManagers)
{
    // The set's own until another is made; the last one made is the process's until it goes.
    EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), set->getKeyboardManager());
    {
        auto& keys = make<qn::KeyboardShortcutManager>();
        EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), &keys);
        range("/k/held");
        auto relative = keys.createShortcut(qn::Path("/k/held", -1), qn::RawInputMessage(juce::KeyPress('r'), 1.0, 0.0),
                                            zk::Subtarget(), "");
        relative->getBehaviour().setMode(zk::InputBehaviour::Continuous);
        relative->getBehaviour().addOptions(zk::InputBehaviour::Relative);
        auto plain = keys.createShortcut(qn::Path("/k/held", -1), qn::RawInputMessage(juce::KeyPress('p'), 1.0, 0.0),
                                         zk::Subtarget(), "");
        keys.getShortcutCollection().add(relative, false, false);
        keys.getShortcutCollection().add(plain, false, false);
        const std::vector<qn::RawInputMessage> held = { qn::RawInputMessage(juce::KeyPress('p'), 1.0, 0.0),
                                                        qn::RawInputMessage(juce::KeyPress('r'), 1.0, 0.0) };
        // Of the two held keys just the relative one acts while held, so the call with 'p' alone
        // gives false.
        EXPECT_TRUE(keys.handleHeldKeys(held));
        EXPECT_EQ(capture.drain().size(), 4u); // the start of the hold and the relative step
        EXPECT_FALSE(keys.handleHeldKeys({ held[0] }));
        // While mapping, a held key must not move its parameter: the call gives false and nothing
        // is captured.
        info().setMappingMode(1);
        info().setSelection({ plain }, false);
        EXPECT_FALSE(keys.handleHeldKeys(held));
        info().setMappingModeQuietly(0);
        EXPECT_TRUE(capture.drain().empty());
        kinds.clear();
    }
    // The set's own manager does not become the process's again when the later one goes.
    EXPECT_EQ(qn::KeyboardShortcutManager::getProcessManager(), nullptr);

    // The set's own: a second one would tell of each change again.
    auto& osc = *set->getOscManager();
    const auto options = set->getOscOutputManager()->getSendOptions();
    // Discards what is already waiting, so that each row sees just its own notification.
    delivered();
    const struct
    {
        int option;
        bool overrides;
    } rows[] = { { 100005, false }, { 100006, true }, { 100007, true } };
    for (const auto& row : rows)
    {
        // The option numbers follow the order of the choice from 100005 on, so 100007 is index 2.
        options->setValueByIndex(static_cast<size_t>(row.option - 100005), zk::ValueChangeInfo());
        EXPECT_EQ(osc.getOscSendOption(), row.option);
        EXPECT_EQ(osc.overridesShortcutOutput(), row.overrides) << row.option;
        // Each row changes the option: one notification with the new value.
        EXPECT_EQ(delivered(), Strings({ "osc 4 " + std::to_string(row.option) }));
    }
}

// A binding puts its shortcut into the reserved collection when built and takes it out when
// destroyed. The inner blocks therefore decide how long a key works.
TEST_F(KindsTest, KeyBindingsHoldReservedShortcuts)
{
    auto& keys = make<qn::KeyboardShortcutManager>();
    const juce::KeyPress undo('z', juce::ModifierKeys::commandModifier, 0);
    const qn::RawInputMessage press(undo, 1.0, kEventTime), release(undo, 0.0, kEventTime);
    Strings heard;
    {
        // A callback that takes a bool hears both press and release; one without arguments, as
        // used below, runs on presses only.
        qn::KeyBinding binding(&keys, undo, [&](bool down) { heard.push_back(down ? "down" : "up"); });
        EXPECT_EQ(keys.getReservedCollection().size(), 1u);
        EXPECT_FALSE(binding.getKeyText().empty());
        EXPECT_TRUE(keys.handleInput(press));
        EXPECT_TRUE(keys.handleInput(release));
        EXPECT_EQ(heard, Strings({ "down", "up" }));
        EXPECT_TRUE(delivered().empty());
    }
    EXPECT_EQ(keys.getReservedCollection().size(), 0u);
    EXPECT_TRUE(keys.getShortcutsForKey(press).empty());

    int first = 0, second = 0;
    {
        // Two bindings on one key: the one made first gets it and the other gets nothing. Two
        // presses and two releases count as 2, not 4.
        qn::KeyBinding one(&keys, undo, [&] { ++first; });
        qn::KeyBinding two(&keys, undo, [&] { ++second; });
        for (const auto& m : { press, release, press, release })
            keys.handleInput(m);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 0);
        // Mapping leaves reserved keys working.
        info().setMappingMode(1);
        keys.handleInput(press);
        EXPECT_EQ(first, 3);
        info().setMappingMode(0);
    }
    EXPECT_EQ(keys.getReservedCollection().size(), 0u);
    qn::KeyBinding keyless(&keys, [] {});
    EXPECT_EQ(keyless.getKeyText(), "");
    EXPECT_TRUE(qn::isUndoKey(undo));
    EXPECT_FALSE(qn::isRedoKey(undo));
    // Shift tells the two apart: Z with the command modifier alone is undo and not redo.
    EXPECT_TRUE(qn::isRedoKey(juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
}

} // namespace
