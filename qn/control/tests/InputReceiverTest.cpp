/*
 * Feeds key presses and releases to an input receiver and checks what its keyboard handler is
 * handed, which lines it writes and which keys it holds as down. In the table tests the receiver
 * reads modifiers, key state and time from the fixture, so a step changes those members first and
 * calls the receiver afterwards. The handler is set through a static function rather than on one
 * receiver, so it has to be cleared before the recorder it points to is destroyed. The last test
 * replaces this staging with a real window and keys typed through XTest.
 */
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNInputReceiver.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/widgets/tests/WindowKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Writes down every keyboard input it is handed: "code value m<modifier flags>".
class RecordingKeys : public qn::KeyboardShortcutManager
{
public:
    using qn::KeyboardShortcutManager::KeyboardShortcutManager;
    // The base class is not called, so no shortcut runs. The answer is whatever the test put in
    // consume, which lets a row decide how the receiver sees its key handled.
    bool handleInput(const qn::RawInputMessage& message) override
    {
        const juce::KeyPress key = message.getKeyPress();
        heard.push_back(std::to_string(key.getKeyCode()) + " " + qntest::number(message.getValue()) + " m" +
                        std::to_string(key.getModifiers().getRawFlags()));
        return consume;
    }
    // The swap leaves the recorder empty, so a call returns just what arrived since the previous
    // one.
    Strings take()
    {
        Strings out;
        out.swap(heard);
        return out;
    }
    Strings heard;
    bool consume = false;
};

class InputReceiverTest : public ::testing::Test
{
public:
    // Public because the table tests call it again for each row, to get a new receiver and a new
    // recorder. It leaves lines, held and modifiers as they are, so the loops clear those
    // themselves.
    void SetUp() override
    {
        qn::InputReceiver::Seams seams;
        // The seams read the fixture's members when they are called, so a change to modifiers or
        // held counts from the receiver's next question on.
        seams.currentModifiers = [this] { return juce::ModifierKeys(modifiers); };
        seams.isKeyDown = [this](int code) { return held.count(code) != 0; };
        seams.writeLine = [this](const std::string& line) { lines.push_back(line); };
        seams.eventTime = [] { return qntest::kEventTime; };
        receiver = std::make_unique<qn::InputReceiver>(seams);
        keys = std::make_unique<RecordingKeys>(&set);
        // Needed after every SetUp, since the static handler still points to the recorder that was
        // just replaced.
        qn::InputReceiver::setInputHandler(keys.get());
    }
    void TearDown() override
    {
        qn::InputReceiver::setInputHandler(nullptr);
        keys.reset();
    }

    // The press as a window passes it on, with the modifiers the system reports.
    bool press(int code)
    {
        // The key is marked as held before the call, so the receiver already finds it down if it
        // asks.
        held.insert(code);
        return receiver->keyPressed(juce::KeyPress(code, juce::ModifierKeys(modifiers), 0), nullptr);
    }
    bool release(int code)
    {
        // JUCE's state change names no key. The receiver can only learn which one came up by
        // asking isKeyDown, so the code has to leave held first.
        held.erase(code);
        return receiver->keyStateChanged(false, nullptr);
    }
    // The ASCII part is the low byte of the code: 97 gives "(ASCII: a)".
    std::string lineFor(int code, int mods = 0) const
    {
        return "New key down, keycode: " + std::to_string(code) + " (ASCII: " + std::string(1, char(code & 0xFF)) +
               "), description: " + juce::KeyPress(code, juce::ModifierKeys(mods), 0).getTextDescription().toStdString() +
               "\n";
    }

    // Declared in order of dependence: the set is built on this controller and the recorder on the
    // set, so destruction in reverse order takes the users first.
    qn::MidiController setMidi{ std::make_shared<qntest::FakeMidiSystem>() };
    qn::ShortcutManagerSet set{ setMidi };
    std::unique_ptr<qn::InputReceiver> receiver;
    std::unique_ptr<RecordingKeys> keys;
    int modifiers = 0;
    std::set<int> held;
    Strings lines;
};

// Tab, backspace and delete are passed over when pressed alone, but handled like other keys once
// shift is down.
TEST_F(InputReceiverTest, IgnoredKeysLeaveNoTraceWithoutModifiers)
{
    const int shift = juce::ModifierKeys::shiftModifier;
    const struct
    {
        const char* name;
        int code;
        int mods;
        bool processed;
    } rows[] = {
        { "tab", juce::KeyPress::tabKey, 0, false },
        { "backspace", juce::KeyPress::backspaceKey, 0, false },
        { "delete", juce::KeyPress::deleteKey, 0, false },
        { "shift-tab", juce::KeyPress::tabKey, shift, true },
        { "shift-backspace", juce::KeyPress::backspaceKey, shift, true },
        { "shift-delete", juce::KeyPress::deleteKey, shift, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts the row with no keys down and nothing recorded.
        SetUp();
        modifiers = row.mods;
        // The modifier itself went down first.
        receiver->keyStateChanged(true, nullptr);
        // Drops whatever the modifier change delivered, so the count below is about the pressed
        // key alone.
        keys->take();
        // False in the processed rows too, because a new recorder does not consume.
        EXPECT_FALSE(press(row.code));
        EXPECT_EQ(keys->take().size(), row.processed ? 1u : 0u);
        EXPECT_EQ(lines.size(), row.processed ? 1u : 0u);
        EXPECT_EQ(receiver->getKeysDown().size(), row.processed ? 1u : 0u);
        lines.clear();
        held.clear();
        modifiers = 0;
    }
}

TEST_F(InputReceiverTest, PressesAndReleasesAreDeliveredOnceEach)
{
    const int a = 'a';
    const int shift = juce::ModifierKeys::shiftModifier;
    struct Row
    {
        const char* name;
        bool consume;
        bool handler;
        std::function<void(InputReceiverTest&, std::vector<bool>&)> steps;
        std::vector<bool> answers;
        // For example "97 1 m0" is a going down without modifiers and "97 0 m0" is a coming up.
        Strings delivered;
        size_t lineCount;
    };
    // However often a press repeats, the handler gets one press and one release and a single line
    // is written. The repeats still answer as the first press did: true when it was consumed,
    // false when not.
    const std::vector<Row> rows = {
        { "press and release", false, true,
          [a](InputReceiverTest& t, std::vector<bool>& out) {
              out.push_back(t.press(a));
              out.push_back(t.release(a));
          },
          { false, false }, { "97 1 m0", "97 0 m0" }, 1 },
        { "consumed auto-repeats", true, true,
          [a](InputReceiverTest& t, std::vector<bool>& out) {
              out.push_back(t.press(a));
              out.push_back(t.press(a));
              out.push_back(t.press(a));
              out.push_back(t.release(a));
          },
          { true, true, true, true }, { "97 1 m0", "97 0 m0" }, 1 },
        { "unconsumed auto-repeats", false, true,
          [a](InputReceiverTest& t, std::vector<bool>& out) {
              out.push_back(t.press(a));
              out.push_back(t.press(a));
              out.push_back(t.release(a));
          },
          { false, false, false }, { "97 1 m0", "97 0 m0" }, 1 },
        { "shift while a is held", true, true,
          [a, shift](InputReceiverTest& t, std::vector<bool>& out) {
              out.push_back(t.press(a));
              t.modifiers = shift;
              // A key going down answers false, consumed or not.
              out.push_back(t.receiver->keyStateChanged(true, nullptr));
              // Shift is down by now, yet the release is expected with m0, the flags a was pressed
              // with.
              out.push_back(t.release(a));
          },
          { true, false, false }, { "97 1 m0", "97 0 m0" }, 1 },
        { "no handler", true, false,
          [a](InputReceiverTest& t, std::vector<bool>& out) {
              // Without a handler the keys are still followed and written, one line each for a and
              // b, but nothing is consumed even though the row sets consume.
              out.push_back(t.press(a));
              out.push_back(t.press('b'));
              out.push_back(t.release(a));
              out.push_back(t.release('b'));
          },
          { false, false, false, false }, {}, 2 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SetUp();
        // Has to follow SetUp, which makes a new recorder with consume false.
        keys->consume = row.consume;
        if (!row.handler)
            qn::InputReceiver::setInputHandler(nullptr);
        std::vector<bool> answers;
        row.steps(*this, answers);
        EXPECT_EQ(answers, row.answers);
        EXPECT_EQ(keys->take(), row.delivered);
        // Stops here on a wrong count, so front() below is not called on an empty list.
        ASSERT_EQ(lines.size(), row.lineCount);
        EXPECT_EQ(lines.front(), lineFor(a));
        EXPECT_TRUE(receiver->getKeysDown().empty());
        lines.clear();
        held.clear();
        modifiers = 0;
    }
    EXPECT_EQ(qn::getModifierText(juce::ModifierKeys()), "NOTHING!");
    EXPECT_EQ(qn::getModifierText(juce::ModifierKeys(shift)), "SHIFT ");
    // Two spaces, because SHIFT brings its own trailing one and " + " follows it.
    EXPECT_EQ(qn::getModifierText(juce::ModifierKeys(shift | juce::ModifierKeys::altModifier)), "SHIFT  + OPTION");
    EXPECT_EQ(qn::getModifierText(juce::ModifierKeys(juce::ModifierKeys::commandModifier)), "CMD");
}

// A window that passes its keys to the receiver as the GL windows do, typed into with XTest.
TEST(InputReceiverWindowTest, RealKeysReachAKeyboardShortcutWindow)
{
    const auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << qntest::XTestInput::error();
    qn::MidiController setMidi(std::make_shared<qntest::FakeMidiSystem>());
    qn::ShortcutManagerSet set(setMidi);
    RecordingKeys keys(&set);
    qn::InputReceiver receiver;
    qn::InputReceiver::setInputHandler(&keys);
    {
        // The inner scope destroys the window while the receiver and the recorder still exist.
        qntest::TestWindow window({ 100, 100, 300, 200 });
        ASSERT_TRUE(window.shown());
        window.content().setWantsKeyboardFocus(true);
        window.content().addKeyListener(&receiver);
        window.content().grabKeyboardFocus();
        // Focus arrives through the message loop some time after the request. Keys typed earlier
        // could go to another window, so the test ends if it does not come.
        ASSERT_TRUE(qntest::runLoopUntil([&] { return window.content().hasKeyboardFocus(true); }));

        input->key("a", true);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return keys.heard.size() >= 1; }));
        input->key("a", false);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return keys.heard.size() >= 2; }));
        EXPECT_EQ(keys.take(), Strings({ "97 1 m0", "97 0 m0" }));

        const int left = juce::KeyPress::leftKey;
        const std::string shift = std::to_string(juce::ModifierKeys::shiftModifier);
        input->key("Shift_L", true);
        input->key("Left", true);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return keys.heard.size() >= 1; }));
        input->key("Left", false);
        EXPECT_TRUE(qntest::runLoopUntil([&] { return keys.heard.size() >= 2; }));
        input->key("Shift_L", false);
        // The condition is never true, so the loop runs for the full time. An extra input caused
        // by letting go of shift would then show up in the comparison below.
        qntest::runLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        // Four key events give two entries: shift itself is not delivered, it only appears in the
        // flags of the arrow key.
        EXPECT_EQ(keys.take(), Strings({ std::to_string(left) + " 1 m" + shift, std::to_string(left) + " 0 m" + shift }));
        window.content().removeKeyListener(&receiver);
    }
    // The recorder is a local, so the static handler must not keep pointing to it after the test.
    qn::InputReceiver::setInputHandler(nullptr);
}

} // namespace
