/*
 * Feeds hand-built key, MIDI and DMX messages to shortcuts and checks the value a shortcut stores
 * and the messages it sends to the parameter under its path. The fixture publishes a range
 * parameter at 0.5 and installs a pointer source whose position the test sets. A test hands over
 * an input and then calls capture.drain(), which returns the messages and also lets them take
 * effect, so a later step sees the result of an earlier one. A second fixture adds choice
 * parameters for option shortcuts that share one key. Other tests cover how a path finds its
 * parameter and when that has to be looked up again.
 */
#include "qn/control/QNShortcut.h"

#include "qn/control/tests/InputCapture.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/tests/WindowKit.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qntest::kEventTime;
using Behaviour = zk::InputBehaviour;
using Strings = std::vector<std::string>;

// The pointer moves in the tests are sized for this area. A change of 1.0 takes 0.175 of the width
// or height: 175 pixels across 1000, or 140 pixels down 800.
class FakePointer : public qn::PointerSource
{
public:
    juce::Rectangle<int> getUsableDisplayArea() override { return area; }
    juce::Point<int> getPointerPosition() override { return at; }

    juce::Rectangle<int> area{ 0, 0, 1000, 800 };
    juce::Point<int> at;
};

qn::RawInputMessage key(double value)
{
    return qn::RawInputMessage(juce::KeyPress('k'), value, kEventTime);
}

qn::RawInputMessage stamped(qn::RawInputMessage m)
{
    m.setTimestamp(kEventTime);
    return m;
}

qn::RawInputMessage cc(int raw)
{
    return stamped(qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 20, raw)));
}

qn::RawInputMessage note(double velocity)
{
    // Velocity 1 keeps this a note-on, as MIDI treats a note-on with velocity 0 as a note-off. The
    // wanted value is set afterwards because a fraction such as 0.3 has no exact 7-bit velocity
    // (0.3 * 127 = 38.1).
    auto m = stamped(qn::RawInputMessage(juce::MidiMessage::noteOn(1, 60, juce::uint8(1))));
    m.setValue(velocity);
    return m;
}

qn::RawInputMessage dmx(double value)
{
    auto m = stamped(qn::RawInputMessage(qn::DmxInputMessage("Art-Net", 0, 4, 0), 0.0));
    m.setValue(value);
    return m;
}

const qn::Path rangePath("/shaping/range", -1);

class ShortcutInputTest : public qntest::InputRootTest
{
protected:
    void SetUp() override
    {
        InputRootTest::SetUp();
        range = publish(std::make_shared<zk::ParamRange>("Range", 0.0, zk::ValueRange<double>(0.0, 1.0)),
                        rangePath.getPath());
        // Starting halfway shows which way a toggle goes: from 0.5, a press of the plain toggle
        // key sends "norm 0".
        range->setValueNormalized(0.5, zk::ValueChangeInfo());
        qn::KeyboardShortcut::setPointerSource(&pointer);
    }
    void TearDown() override
    {
        // Has to happen before the fixture is destroyed, as the class was given the address of its
        // pointer member.
        qn::KeyboardShortcut::setPointerSource(nullptr);
        InputRootTest::TearDown();
    }

    std::shared_ptr<qn::Shortcut> keyboard(uint32_t mode, uint32_t options)
    {
        auto s = std::make_shared<qn::KeyboardShortcut>(rangePath, key(1.0), zk::Subtarget(), "");
        s->getBehaviour().setMode(mode);
        s->getBehaviour().addOptions(options);
        return s;
    }
    std::shared_ptr<qn::Shortcut> midi(const qn::RawInputMessage& learned, uint32_t mode, uint32_t options)
    {
        auto s = std::make_shared<qn::MidiShortcut>(nullptr, rangePath, learned, zk::Subtarget(), "");
        s->getBehaviour().setMode(mode);
        s->getBehaviour().addOptions(options);
        return s;
    }

    FakePointer pointer;
    std::shared_ptr<zk::ParamRange> range;
};

// One input and what must follow from it. For relative kinds the stored value is the change, not a
// position.
struct Step
{
    qn::RawInputMessage input;
    double stored;
    // Checked when given.
    std::optional<Strings> messages = std::nullopt;
    juce::Point<int> pointer = {};
};

TEST_F(ShortcutInputTest, KindsShapeTheirInputBeforeTheParameterGetsIt)
{
    // One encoder tick, out of the 128 values of a 7-bit controller. With SignedEncoder, 1 and 65
    // both mean one tick up, 127 and 63 one tick down, and 64 none. Invert swaps the signs, so 1
    // gives -n.
    const double n = 1.0 / 128.0;
    struct Row
    {
        const char* name;
        std::function<std::shared_ptr<qn::Shortcut>()> make;
        // Run on one shortcut, since some kinds depend on what came before. The direction encoder
        // stores 0 for its first value, 10, which is just a reference. Then 11 gives n, 11 again
        // repeats n, and 9 gives -n although it is two lower: the direction counts, not the
        // distance.
        std::vector<Step> steps;
    };
    // In the mouse rows a change is measured from the previous press, not from the start of the
    // hold: x at 100, 275, 100 stores 0, then 175 / 175 = 1, then -1. The first press sets the
    // reference and opens the hold with an extra "user 1", which the release closes with an extra
    // "user 0". At 500 after the release the result is 0, where a remembered 100 would give 400 /
    // 175. The vertical row ignores the 800 pixels across and turns the 140 down into 1.
    const std::vector<Row> rows = {
        { "mouse-relative key",
          [&] { return keyboard(Behaviour::Continuous, Behaviour::Relative); },
          {
              { key(1.0), 0.0, Strings{ "user 1", "user 1", "norm +0 now", "user 0" }, { 100, 300 } },
              { key(1.0), 1.0, Strings{ "user 1", "norm +1 now", "user 0" }, { 275, 300 } },
              { key(1.0), -1.0, Strings{ "user 1", "norm +-1 now", "user 0" }, { 100, 300 } },
              { key(0.0), 0.0, Strings{ "user 0", "user 1", "norm +0 now", "user 0" }, { 100, 300 } },
              // After a release the position is forgotten.
              { key(1.0), 0.0, Strings{ "user 1", "user 1", "norm +0 now", "user 0" }, { 500, 300 } },
          } },
        { "mouse-relative key inverted",
          [&] { return keyboard(Behaviour::Continuous, Behaviour::Relative | Behaviour::Invert); },
          { { key(1.0), 0.0, std::nullopt, { 100, 300 } }, { key(1.0), -1.0, std::nullopt, { 275, 300 } },
            { key(1.0), 1.0, std::nullopt, { 100, 300 } } } },
        { "mouse-relative key, vertical",
          [&] { return keyboard(Behaviour::Continuous, Behaviour::Relative | Behaviour::VerticalMouse); },
          { { key(1.0), 0.0, std::nullopt, { 100, 300 } }, { key(1.0), 1.0, std::nullopt, { 900, 440 } } } },
        { "inverted key", [&] { return keyboard(Behaviour::Toggle, Behaviour::Invert | Behaviour::Momentary); },
          { { key(1.0), 0.0 }, { key(0.0), 1.0 } } },
        { "toggle note", [&] { return midi(note(1.0), Behaviour::Toggle, 0); },
          { { note(0.3), 1.0 }, { note(0.0), 0.0 } } },
        { "set-value note", [&] { return midi(note(1.0), Behaviour::Continuous, 0); }, { { note(0.3), 0.3 } } },
        { "signed encoder",
          [&] { return midi(cc(0), Behaviour::Continuous, Behaviour::SignedEncoder); },
          { { cc(1), n }, { cc(127), -n }, { cc(65), n }, { cc(63), -n },
            { cc(64), 0.0 } } },
        { "signed encoder inverted",
          [&] { return midi(cc(0), Behaviour::Continuous, Behaviour::SignedEncoder | Behaviour::Invert); },
          { { cc(1), -n }, { cc(127), n } } },
        { "direction encoder",
          [&] { return midi(cc(0), Behaviour::Continuous, Behaviour::DirectionEncoder); },
          { { cc(10), 0.0 }, { cc(11), n }, { cc(11), n }, { cc(9), -n },
            { cc(9), -n } } },
        { "controller as button",
          [&] { return midi(cc(0), Behaviour::Toggle, Behaviour::ControllerAsButton); },
          { { cc(1), 1.0 }, { cc(0), 0.0 } } },
        { "inverted DMX",
          [] {
              auto s = std::make_shared<qn::DMXShortcut>(rangePath, dmx(0.0), zk::Subtarget(), "");
              s->getBehaviour().addOptions(Behaviour::Invert);
              return s;
          },
          { { dmx(0.25), 0.75 } } },
        // A shortcut read without "numSteps" divides by the message's resolution.
        { "encoder that never learned its steps",
          [&] {
              auto s = midi(cc(0), Behaviour::Continuous, Behaviour::SignedEncoder);
              // With 0 steps a plain division would give infinity, which the isfinite check below
              // would report. The message's own 128 steps give 1 / 128.
              s->getRawInput().setNumSteps(0);
              return s;
          },
          { { cc(1), n } } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto shortcut = row.make();
        for (size_t i = 0; i < row.steps.size(); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = row.steps[i];
            pointer.at = step.pointer;
            shortcut->handleInput(step.input);
            EXPECT_TRUE(std::isfinite(shortcut->getRawInput().getValue()));
            EXPECT_NEAR(shortcut->getRawInput().getValue(), step.stored, 1e-12);
            const Strings heard = capture.drain();
            if (step.messages)
            {
                EXPECT_EQ(heard, *step.messages);
            }
            else
            {
                // Rows that list no messages must still send something and close the bracket they
                // opened.
                ASSERT_GE(heard.size(), 2u);
                EXPECT_EQ(heard.back(), "user 0");
            }
        }
    }
}

TEST_F(ShortcutInputTest, ShapedInputNeedsAParameterThatTakesItsType)
{
    // The cleared bits are taken out of the parameter's mask. 0xFE leaves just 0x01, the keyboard
    // bit, and the input gets through; clearing 0x01 alone stops it.
    const struct
    {
        const char* name;
        uint8_t cleared;
        Strings expected;
    } rows[] = {
        { "every other bit cleared", 0xFE, { "user 1", "norm 0 now", "user 0" } },
        { "keyboard bit cleared", 0x01, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Clearing can just remove bits, so each row starts from a full mask. Otherwise the second
        // row would go from 0x01 to 0 and not show that this one bit decides.
        range->setInputShortcutTypeMask(0xFF);
        range->clearInputShortcutTypeMask(row.cleared);
        const auto s = keyboard(Behaviour::Continuous, 0);
        s->handleInput(key(0.0));
        EXPECT_EQ(capture.drain(), row.expected);
    }
    range->setInputShortcutTypeMask(0xFF);
    // No parameter under the path: the value is still stored, nothing is pushed.
    auto lost = std::make_shared<qn::KeyboardShortcut>(qn::Path("/shaping/none", -1), key(1.0), zk::Subtarget(), "");
    lost->handleInput(key(1.0));
    EXPECT_EQ(lost->getRawInput().getValue(), 1.0);
    EXPECT_TRUE(capture.drain().empty());
}

TEST_F(ShortcutInputTest, WithoutADisplayAMouseRelativeKeyGivesNothing)
{
    // An empty area has width 0, so there is nothing to divide a pixel distance by. The 300 pixel
    // move must come out as a step of 0, not as infinity.
    pointer.area = {};
    const auto s = keyboard(Behaviour::Continuous, Behaviour::Relative);
    pointer.at = { 0, 0 };
    s->handleInput(key(1.0));
    pointer.at = { 300, 0 };
    s->handleInput(key(1.0));
    EXPECT_EQ(s->getRawInput().getValue(), 0.0);
    const Strings heard = capture.drain();
    // Four messages come from the first press, which opens the hold, and three from the second.
    // Index 5 is therefore the step made after the move.
    ASSERT_EQ(heard.size(), 7u);
    EXPECT_EQ(heard[5], "norm +0 now");
}

class SharedInputTest : public ShortcutInputTest
{
protected:
    std::shared_ptr<qn::Shortcut> option(const std::string& path, int index, uint32_t options = 0)
    {
        auto s = std::make_shared<qn::KeyboardShortcut>(qn::Path(path, -1), key(1.0), zk::Subtarget::createOption(index),
                                                        "");
        s->getBehaviour().addOptions(options);
        return s;
    }
    zk::ParamContainer holder{ "Holder", false };
};

// Option shortcuts on one parameter act as a group: a press makes one change, to the next held
// option after the current choice. With options 1 and 3 and choice 1 current, the first press
// gives 3 and the second wraps round to 1. A release sends nothing unless the options are
// momentary, and then it sends a single "return".
TEST_F(SharedInputTest, OptionShortcutsOnOneKeyStepThroughTheirOptions)
{
    auto choice = publish(holder.addParamChoice("Mode", 0, { "A", "B", "C", "D" }, false), "/shared/mode");
    const std::string path = "/shared/mode";
    struct Row
    {
        const char* name;
        int64_t current;
        std::function<std::vector<std::shared_ptr<qn::Shortcut>>()> shortcuts;
        std::vector<std::pair<double, Strings>> events;
    };
    const std::vector<Row> rows = {
        { "options 1 and 3 step 1, 3, 1", 1,
          [&] { return std::vector{ option(path, 1), option(path, 3) }; },
          { { 1.0, { "user 1", "choice 3", "user 0" } },
            { 0.0, {} },
            { 1.0, { "user 1", "choice 1", "user 0" } } } },
        { "a single option on the current choice does nothing", 2, [&] { return std::vector{ option(path, 2) }; },
          { { 1.0, {} } } },
        { "a momentary option returns on release", 0,
          [&] { return std::vector{ option(path, 2, Behaviour::Momentary), option(path, 3, Behaviour::Momentary) }; },
          { { 1.0, { "user 1", "choice 2", "user 0" } }, { 0.0, { "user 1", "return", "user 0" } } } },
        // The group of a path without a parameter goes without; the next group still gets the input.
        { "a missing group leaves the next one", 1,
          [&] { return std::vector{ option("/shared/lost", 1), option(path, 3) }; },
          { { 1.0, { "user 1", "choice 3", "user 0" } } } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        choice->setValueByIndex(static_cast<size_t>(row.current), zk::ValueChangeInfo());
        const auto shortcuts = row.shortcuts();
        for (const auto& [value, expected] : row.events)
        {
            qn::Shortcut::handleSharedInput(key(value), shortcuts);
            // Drained means applied: the next press sees the choice it made.
            EXPECT_EQ(capture.drain(), expected) << value;
        }
    }
}

TEST_F(SharedInputTest, PlainShortcutsHandleTheInputThemselves)
{
    publish(holder.addParamChoice("Mode", 0, { "A", "B" }, false), "/shared/mode");
    const auto plain = keyboard(Behaviour::Toggle, 0);
    // The group without a parameter is passed over, the second group sends its choice, and then
    // the plain toggle handles the key on its own. It takes the range from 0.5 to 0, while the
    // value it stores is the key's, 1.0.
    qn::Shortcut::handleSharedInput(key(1.0), { option("/shared/lost", 1), option("/shared/mode", 1), plain });
    EXPECT_EQ(capture.drain(), Strings({ "user 1", "choice 1", "user 0", "user 1", "norm 0", "user 0" }));
    EXPECT_EQ(plain->getRawInput().getValue(), 1.0);
}

// Moves the real pointer on the test display between two presses of a mouse-relative key.
TEST_F(ShortcutInputTest, MouseRelativeKeyFollowsTheRealPointerWindow)
{
    const auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << qntest::XTestInput::error();
    // Null makes the shortcut read the real pointer in place of the fake one from SetUp. TearDown
    // sets null as well, so nothing has to be put back.
    qn::KeyboardShortcut::setPointerSource(nullptr);
    const juce::Displays::Display* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(screen, nullptr);
    const int width = screen->userArea.getWidth();
    // The distance for a change of 1.0 in whole pixels, since the pointer cannot stop between two;
    // a width of 1920 gives 1920 * 0.175 = 336. Because of the rounding, the values below are
    // compared with a tolerance.
    const int shift = static_cast<int>(std::lround(width * qn::KeyboardShortcut::mouseScale));
    const auto moveTo = [&](int x, int y) { input->moveTo({ x, y }); };
    const auto s = keyboard(Behaviour::Continuous, Behaviour::Relative);
    moveTo(10, 100);
    s->handleInput(key(1.0));
    EXPECT_EQ(s->getRawInput().getValue(), 0.0);
    moveTo(10 + shift, 100);
    s->handleInput(key(1.0));
    EXPECT_NEAR(s->getRawInput().getValue(), 1.0, 1.0 / width);
    moveTo(10, 100);
    s->handleInput(key(1.0));
    EXPECT_NEAR(s->getRawInput().getValue(), -1.0, 1.0 / width);
    s->handleInput(key(0.0));
    capture.drain();
}

} // namespace

// A shortcut remembers the parameter its path found; every change that moves the path to another
// parameter, or to none, must reach the next input.
TEST_F(ShortcutInputTest, TheParameterFoundFollowsChangesToThePathAndTheRegister)
{
    enum Gets
    {
        First,
        Second,
        Neither
    };
    using Make = std::function<void(zk::ParamCollection&, const std::shared_ptr<zk::ParamRange>& first,
                                    const std::shared_ptr<zk::ParamRange>& second, qn::Shortcut& s)>;
    const struct
    {
        const char* name;
        // Runs after the shortcut has found the first parameter and before its next input. The
        // second parameter is not published yet at that point, so a row that wants it found has to
        // publish it.
        Make change;
        Gets gets;
    } rows[] = {
        { "nothing changed", [](auto&, auto&, auto&, auto&) {}, First },
        { "the parameter removed", [](auto& c, auto& first, auto&, auto&) { c.removeParam(first); }, Neither },
        { "another registered under the path",
          [this](auto& c, auto& first, auto& second, auto&) {
              c.removeParam(first);
              publish(second, "/memo/first");
          },
          Second },
        { "the parameter renamed",
          [](auto& c, auto& first, auto&, auto&) {
              first->setPath("/memo/renamed", false);
              // The path was changed on the parameter itself, so the collection has to be told
              // that its map of paths is out of date.
              c.invalidateMap();
          },
          Neither },
        { "renamed, and another under the old path",
          [this](auto& c, auto& first, auto& second, auto&) {
              first->setPath("/memo/renamed", false);
              c.invalidateMap();
              publish(second, "/memo/first");
          },
          Second },
        { "the shortcut's path changed",
          [this](auto&, auto&, auto& second, auto& s) {
              publish(second, "/memo/second");
              s.setInputPath(qn::Path("/memo/second", -1));
          },
          Second },
        { "a new root with another under the path",
          [this](auto&, auto&, auto& second, auto&) {
              // The old root's register goes with it; the first parameter lives on here.
              TearDown();
              SetUp();
              publish(second, "/memo/first");
          },
          Second },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto first = publish(std::make_shared<zk::ParamRange>("First", 0.0, zk::ValueRange<double>(0.0, 1.0)),
                                   "/memo/first");
        const auto second = std::make_shared<zk::ParamRange>("Second", 0.0, zk::ValueRange<double>(0.0, 1.0));
        const auto s = std::make_shared<qn::KeyboardShortcut>(qn::Path("/memo/first", -1), key(1.0), zk::Subtarget(), "");
        s->getBehaviour().setMode(Behaviour::Continuous);
        // Makes the shortcut look up its path once, so that the change below meets a remembered
        // parameter and not a first lookup.
        s->handleInput(key(0.25));
        capture.drain();
        ASSERT_DOUBLE_EQ(first->getValueNormalized(), 0.25);
        row.change(*root->getParamCollection(), first, second, *s);
        s->handleInput(key(0.75));
        const Strings heard = capture.drain();
        // 0.25 and 0.75 are exact in binary, so plain equality works. A first parameter still at
        // 0.25 got the first input and missed the second.
        EXPECT_EQ(first->getValueNormalized(), row.gets == First ? 0.75 : 0.25);
        EXPECT_EQ(second->getValueNormalized(), row.gets == Second ? 0.75 : 0.0);
        EXPECT_EQ(heard.empty(), row.gets == Neither);
        // Asks root for its collection again, because one row replaces the root. Removing both
        // parameters frees "/memo/first" for the next row.
        root->getParamCollection()->removeParams({ first, second });
    }
}

namespace {

TEST_F(SharedInputTest, NextOptionIndexFollowsTheSteppingRule)
{
    auto choice = publish(holder.addParamChoice("Mode", 0, { "A", "B", "C", "D" }, false), "/shared/mode");
    auto unset = holder.addParamChoice("Unset", 9, { "A", "B" }, false);
    ASSERT_EQ(unset->getCurrentChoiceIndex(), -1) << "a value that is no choice";
    struct Case
    {
        const char* name;
        int64_t current; // -1: the choice without a current option
        // The search starts after the current choice and wraps: from 3 with { 1, 3 } it passes 0
        // and stops at 1. The current choice is no answer, so { 2 } at 2 gives -1. Option 7 is not
        // met among four choices, but without a current choice the first option given comes back
        // unchecked, 7 even for a parameter with two choices.
        std::vector<int32_t> options;
        int32_t next;
    };
    const Case cases[] = {
        { "the next one held", 1, { 1, 3 }, 3 },
        { "wraps past the last choice", 3, { 1, 3 }, 1 },
        { "in choice order, not the order given", 0, { 3, 2 }, 2 },
        { "only the current one: none", 2, { 2 }, -1 },
        { "nothing given", 0, {}, -1 },
        { "options past the choices are never reached", 0, { 7 }, -1 },
        { "no current choice: the first given", -1, { 7, 1 }, 7 },
        { "no current choice, nothing given", -1, {}, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.current >= 0)
            choice->setValueByIndex(static_cast<size_t>(c.current), zk::ValueChangeInfo());
        const zk::GenericParamChoice& asked = c.current >= 0 ? *choice : *unset;
        EXPECT_EQ(qn::Shortcut::nextOptionIndex(asked, c.options), c.next);
    }
}

TEST_F(SharedInputTest, InputParamIsTheOneOfTheCanonicalInputPath)
{
    auto choice = publish(holder.addParamChoice("Mode", 0, { "A", "B" }, false), "/shared/mode");
    struct Case
    {
        const char* name;
        // The same address with another type has to find the same parameter as its canonical form.
        // A path that leads nowhere, the empty one included, gives null.
        qn::Path path;
        std::shared_ptr<zk::ParamBase> expected;
    };
    const Case cases[] = {
        { "a canonical path", qn::Path("/shared/mode", -1), choice },
        { "the range of the fixture", rangePath, range },
        { "a path of another type, made canonical first", qn::Path("/shared/mode", 4, -1), choice },
        { "a path nothing has", qn::Path("/shared/lost", -1), nullptr },
        { "an empty path", qn::Path(), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Gets no input before the question, so getInputParam() has to do the lookup by itself,
        // and on a const shortcut.
        const qn::KeyboardShortcut s(c.path, key(1.0), zk::Subtarget(), "");
        EXPECT_EQ(s.getInputParam(), c.expected);
    }
}

} // namespace
