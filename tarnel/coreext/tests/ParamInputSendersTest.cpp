/*
 * Sends parameter input through the sender functions and checks what the input controller applies:
 * kind, payload, target, source, time, group mark and order. In the fixture a Capture listener
 * copies the applied messages, and drain() sends a marker parameter and waits for it, which turns
 * asynchronous delivery into a list that can be compared. Tables of rows pair a send with the
 * expected result, so one loop serves many kinds. Later tests cover heap messages, concurrent
 * senders, batches and sends made while a batch is being applied. The last test runs without a
 * controller, where a send must have no effect.
 */
#include "tarnel/coreext/ZKParamInputSenders.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamTrigger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::ChangeSource;
using zk::MessageGroup;
using zk::ParamInputMessage;
using Clock = std::chrono::steady_clock;

// Generous: the input thread runs every 10 ms, but a sanitizer on a busy machine is slow.
constexpr auto kDeadline = std::chrono::seconds(60);

// Keeps a copy of every message the controller applied, in order.
class Capture : public zk::InputControllerListener
{
public:
    // Runs on whichever thread applies the message, usually the input thread. The stored copy
    // holds shared pointers to the targets, so it counts towards their use counts until clear().
    void inputMessageApplied(const ParamInputMessage& message) override
    {
        {
            // The lock is released before the notification, so the woken test thread does not run
            // straight into a mutex that is still held.
            std::lock_guard<std::mutex> hold(lock);
            heard.push_back(message);
        }
        changed.notify_all();
    }

    // Everything heard once the predicate holds for it, or at the deadline.
    template <typename Predicate>
    std::vector<ParamInputMessage> waitUntil(Predicate done)
    {
        // The predicate is tested under the lock at the start and after each wake, so a message
        // that arrived earlier or a spurious wake does no harm. It must not call back into this
        // object, as the mutex is not recursive.
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_until(hold, Clock::now() + kDeadline, [&] { return done(heard); });
        // Also reached when the deadline passes, so the caller has to test the list itself. The
        // messages stay stored until clear().
        return heard;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        heard.clear();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock, since the applying thread appends while the test thread reads and clears.
    std::vector<ParamInputMessage> heard;
};

// The empty pointer has the same static type as the real one, so a row's send compiles to the same
// call whether or not it has a target.
template <typename P>
std::shared_ptr<P> pick(bool empty, const std::shared_ptr<P>& p)
{
    return empty ? std::shared_ptr<P>() : p;
}

// The parameters every row sends to, one of each target kind.
struct Targets
{
    // Has to come first: members are initialised in the order they are declared, and several below
    // are created through the container.
    zk::ParamContainer container{ "Senders", false };
    std::shared_ptr<zk::ParamRange> range = container.addParamRange("Range", 0.5, false);
    std::shared_ptr<zk::Param<bool>> flag = std::make_shared<zk::Param<bool>>("Flag", false);
    std::shared_ptr<zk::Param<int>> integer = std::make_shared<zk::Param<int>>("Int", 0);
    std::shared_ptr<zk::Parameter<unsigned char>> byte =
        std::make_shared<zk::Parameter<unsigned char>>("Byte", 0, 0, zk::ParamBase::PhaseSourceFactory());
    std::shared_ptr<zk::Parameter<unsigned short>> word =
        std::make_shared<zk::Parameter<unsigned short>>("Word", 0, 0, zk::ParamBase::PhaseSourceFactory());
    std::shared_ptr<zk::Param<unsigned int>> count = std::make_shared<zk::Param<unsigned int>>("Count", 0u);
    std::shared_ptr<zk::Parameter<unsigned long long>> wide =
        std::make_shared<zk::Parameter<unsigned long long>>("Wide", 0, 0, zk::ParamBase::PhaseSourceFactory());
    std::shared_ptr<zk::Param<double>> real = std::make_shared<zk::Param<double>>("Real", 0.0);
    std::shared_ptr<zk::Param<std::string>> text = std::make_shared<zk::Param<std::string>>("Text", "");
    std::shared_ptr<zk::Param<zk::Color>> tint = std::make_shared<zk::Param<zk::Color>>("Tint", zk::Color());
    std::shared_ptr<zk::ParamChoice<int>> choice = container.addParamChoice("Mode", 0, { "A", "B", "C" }, false);
    std::shared_ptr<zk::ParamTrigger> trigger = container.addParamTrigger("Go", false);
    std::shared_ptr<zk::ParamColor> color = container.addParamColor("Color", zk::Color(1, 0, 0, 1), false);
    std::shared_ptr<zk::ParamDuration> duration = std::make_shared<zk::ParamDuration>(
        "Length", zk::Duration::fromSeconds(1.0), zk::ValueRange<double>(0.0, 10.0));

    // The list holds its own copies, so each use count in it is one higher while the list lives.
    // The choice and the colour are not part of it and are counted separately by the test.
    std::vector<std::shared_ptr<zk::ParamBase>> all() const
    {
        return { range, flag, integer, byte, word, count, wide, real, text, tint, trigger, duration };
    }
};

struct Row
{
    const char* name;
    // Position of the kind among the alternatives of the message's variant.
    size_t index;
    // A raw pointer, used for comparing addresses; it adds nothing to the use counts that the test
    // watches.
    const zk::ParamBase* target;
    // Sends with the given time; with empty set, to an empty target.
    std::function<void(bool empty, const zk::optional<double>& time, MessageGroup group)> send;
    // Tells whether the variant holds the expected kind with the values that were sent.
    std::function<bool(const zk::ParamInputVariant&)> payload;
};

// Wraps a check of one kind into a check of the whole variant. The caller has to name Kind,
// because it cannot be deduced from a lambda passed as a std::function.
template <typename Kind>
std::function<bool(const zk::ParamInputVariant&)> holds(std::function<bool(const Kind&)> check)
{
    return [check](const zk::ParamInputVariant& v) {
        // get_if gives null when another kind is held, so a wrong kind fails the row rather than
        // throwing.
        const Kind* kind = std::get_if<Kind>(&v);
        return kind && check(*kind);
    };
}

// The lambdas refer to t, so the rows must not outlive the targets; the source and the absolute
// range are locals and are captured by value. Rows follow the order of the variant from 1 to 48.
// Index 0 belongs to heap messages, which have a test of their own.
std::vector<Row> rowsFor(Targets& t)
{
    using namespace zk;
    const ChangeSource s = ChangeSource::OSC;
    using T = const optional<double>&;
    const ValueRange<double> absolute(2.0, 3.0);
    return {
        { "phase", 1, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamPhaseInput>(0.25, pick(e, t.range), s, time, g); },
          holds<ParamPhaseInput>([](const auto& k) { return k.phase == 0.25 && k.operation == ParamOperation::Set; }) },
        { "normalised value", 2, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ParamNormalizedValueInput>(0.75, pick(e, t.range), s, time, g);
          },
          holds<ParamNormalizedValueInput>([&t](const auto& k) {
              // The message keeps its target as a pointer to the ranged interface. Casting the
              // range to the same base makes the comparison one between like pointers.
              return k.value == 0.75 && k.param.get() == static_cast<RangedParamInterface*>(t.range.get());
          }) },
        { "bool value", 3, t.flag.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamValueInput<bool>>(true, pick(e, t.flag), s, time, g); },
          holds<ParamValueInput<bool>>([](const auto& k) { return k.value; }) },
        { "int value", 4, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamValueInput<int>>(-7, pick(e, t.integer), s, time, g); },
          holds<ParamValueInput<int>>([](const auto& k) { return k.value == -7 && k.operation == ParamOperation::Set; }) },
        { "byte value", 5, t.byte.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // 200 does not fit a signed byte, so a detour through one would show.
              sendParamInput<ParamValueInput<unsigned char>>(200, pick(e, t.byte), s, time, g);
          },
          holds<ParamValueInput<unsigned char>>([](const auto& k) { return k.value == 200; }) },
        { "short value", 6, t.word.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // 60000 is above 32767, the largest signed 16-bit value.
              sendParamInput<ParamValueInput<unsigned short>>(60000, pick(e, t.word), s, time, g);
          },
          holds<ParamValueInput<unsigned short>>([](const auto& k) { return k.value == 60000; }) },
        { "unsigned value", 7, t.count.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // Above 2147483647, so the value would not survive a signed 32-bit int.
              sendParamInput<ParamValueInput<unsigned int>>(4000000000u, pick(e, t.count), s, time, g);
          },
          holds<ParamValueInput<unsigned int>>([](const auto& k) { return k.value == 4000000000u; }) },
        { "64-bit value", 8, t.wide.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // 2 to the power of 40 needs more than 32 bits; a cut to 32 would leave 0.
              sendParamInput<ParamValueInput<unsigned long long>>(1ull << 40, pick(e, t.wide), s, time, g);
          },
          holds<ParamValueInput<unsigned long long>>([](const auto& k) { return k.value == 1ull << 40; }) },
        { "double value", 9, t.real.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamValueInput<double>>(2.5, pick(e, t.real), s, time, g); },
          holds<ParamValueInput<double>>([](const auto& k) { return k.value == 2.5; }) },
        { "string value", 10, t.text.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ParamValueInput<std::string>>("words", pick(e, t.text), s, time, g);
          },
          holds<ParamValueInput<std::string>>([](const auto& k) { return k.value == "words"; }) },
        { "colour value", 11, t.tint.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ParamValueInput<Color>>(Color(0, 1, 0, 1), pick(e, t.tint), s, time, g);
          },
          holds<ParamValueInput<Color>>([](const auto& k) { return k.value == Color(0, 1, 0, 1); }) },
        { "expression", 12, t.text.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              std::string caller = "an expression long enough to live on the heap";
              sendParamInput<ParamExpressionInput>(std::move(caller), pick(e, t.text), s, time, g);
              // The string was moved from, not copied. This line also runs for the send to an
              // empty target, so the sender takes the string over even when it has nothing to
              // push.
              EXPECT_TRUE(caller.empty());
          },
          holds<ParamExpressionInput>(
              [](const auto& k) { return k.expression == "an expression long enough to live on the heap"; }) },
        { "choice index", 13, t.choice.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamChoiceIndexInput>(2, pick(e, t.choice), s, time, g); },
          holds<ParamChoiceIndexInput>([](const auto& k) { return k.index == 2u; }) },
        { "range start", 14, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamRangeStartInput>(0.1, pick(e, t.range), s, time, g); },
          holds<ParamRangeStartInput>([](const auto& k) { return k.value == 0.1; }) },
        { "range stop", 15, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamRangeStopInput>(0.9, pick(e, t.range), s, time, g); },
          holds<ParamRangeStopInput>([](const auto& k) { return k.value == 0.9; }) },
        { "range start-stop", 16, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // Two values come before the target. Being different, they would show a swap of
              // start and stop.
              sendParamInput<ParamRangeStartStopInput>(0.2, 0.8, pick(e, t.range), s, time, g);
          },
          holds<ParamRangeStartStopInput>([](const auto& k) { return k.start == 0.2 && k.stop == 0.8; }) },
        { "user state", 17, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ParamUserStateChange>(ParamUserState::Editing, pick(e, t.integer), s, time, g);
          },
          holds<ParamUserStateChange>([](const auto& k) { return k.state == ParamUserState::Editing; }) },
        { "reset", 18, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamReset>(true, pick(e, t.integer), s, time, g); },
          holds<ParamReset>([](const auto& k) { return k.resetAnimation; }) },
        { "alternative name", 19, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              std::string caller = "Another name for the integer parameter";
              sendParamInput<ParamAltNameInput>(std::move(caller), pick(e, t.integer), s, time, g);
              EXPECT_TRUE(caller.empty());
          },
          holds<ParamAltNameInput>([](const auto& k) { return k.altName == "Another name for the integer parameter"; }) },
        { "trigger", 20, t.trigger.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamTriggerInput>(pick(e, t.trigger), s, time, g); },
          holds<ParamTriggerInput>([](const auto&) { return true; }) },
        { "absolute start-stop", 21, t.range.get(),
          [&t, s, absolute](bool e, T time, MessageGroup g) {
              sendParamInput<ParamRangeAbsoluteStartStopInput>(absolute, pick(e, t.range), s, time, g);
          },
          holds<ParamRangeAbsoluteStartStopInput>([](const auto& k) { return k.range.min == 2.0 && k.range.max == 3.0; }) },
        { "link", 22, t.real.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // The master is a second parameter carried in the payload beside the target. It is
              // given as a pointer, so the name stays empty.
              sendParamInput<ParamLinkInput>(t.range, pick(e, t.real), s, time, g);
          },
          holds<ParamLinkInput>([&t](const auto& k) { return k.master == t.range && k.name.empty(); }) },
        { "increment", 23, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamIncrementInput>(true, pick(e, t.range), s, time, g); },
          holds<ParamIncrementInput>([](const auto& k) { return k.pressed; }) },
        { "decrement", 24, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamDecrementInput>(true, pick(e, t.range), s, time, g); },
          holds<ParamDecrementInput>([](const auto& k) { return k.pressed; }) },
        { "multiply", 25, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamMultiplyInput>(false, pick(e, t.range), s, time, g); },
          holds<ParamMultiplyInput>([](const auto& k) { return !k.pressed; }) },
        { "divide", 26, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamDivideInput>(true, pick(e, t.range), s, time, g); },
          holds<ParamDivideInput>([](const auto& k) { return k.pressed; }) },
        { "default", 27, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamDefaultInput>(pick(e, t.integer), s, time, g); },
          holds<ParamDefaultInput>([](const auto&) { return true; }) },
        { "choice return", 28, t.choice.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamChoiceReturnInput>(pick(e, t.choice), s, time, g); },
          holds<ParamChoiceReturnInput>([](const auto&) { return true; }) },
        { "choice increment", 29, t.choice.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamChoiceIncrementInput>(pick(e, t.choice), s, time, g); },
          holds<ParamChoiceIncrementInput>([](const auto&) { return true; }) },
        { "choice decrement", 30, t.choice.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamChoiceDecrementInput>(pick(e, t.choice), s, time, g); },
          holds<ParamChoiceDecrementInput>([](const auto&) { return true; }) },
        { "random choice", 31, t.choice.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamRandomChoiceInput>(pick(e, t.choice), s, time, g); },
          holds<ParamRandomChoiceInput>([](const auto&) { return true; }) },
        { "absolute start", 32, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamAbsoluteRangeStartInput>(0.3, pick(e, t.range), s, time, g); },
          holds<ParamAbsoluteRangeStartInput>([](const auto& k) { return k.value == 0.3; }) },
        { "absolute stop", 33, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamAbsoluteRangeStopInput>(0.7, pick(e, t.range), s, time, g); },
          holds<ParamAbsoluteRangeStopInput>([](const auto& k) { return k.value == 0.7; }) },
        { "range minimum", 34, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamRangeMinInput>(-1.0, pick(e, t.range), s, time, g); },
          holds<ParamRangeMinInput>([](const auto& k) { return k.value == -1.0; }) },
        { "range maximum", 35, t.range.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamRangeMaxInput>(4.0, pick(e, t.range), s, time, g); },
          holds<ParamRangeMaxInput>([](const auto& k) { return k.value == 4.0; }) },
        { "state release", 36, t.integer.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamStateReleaseInput>(pick(e, t.integer), s, time, g); },
          holds<ParamStateReleaseInput>([](const auto&) { return true; }) },
        { "toggle", 37, t.flag.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ParamToggleInput>(pick(e, t.flag), s, time, g); },
          holds<ParamToggleInput>([](const auto&) { return true; }) },
        { "palette insert", 38, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // Index 0 is given as a filled optional. The check asks for its presence as well as
              // its value, since a lost index and index 0 are different things.
              sendParamInput<ColorPaletteInsertEntryInput>(Color(0, 0, 1, 1), optional<int32_t>(0), pick(e, t.color), s,
                                                           time, g);
          },
          holds<ColorPaletteInsertEntryInput>(
              [](const auto& k) { return k.color == Color(0, 0, 1, 1) && k.index && *k.index == 0; }) },
        { "palette duplicate", 39, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteDuplicateEntryInput>(0, pick(e, t.color), s, time, g); },
          holds<ColorPaletteDuplicateEntryInput>([](const auto& k) { return k.index == 0; }) },
        { "palette remove", 40, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteRemoveEntryInput>(1, pick(e, t.color), s, time, g); },
          holds<ColorPaletteRemoveEntryInput>([](const auto& k) { return k.index == 1; }) },
        { "palette move", 41, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteMoveEntryInput>(1, 0, pick(e, t.color), s, time, g); },
          holds<ColorPaletteMoveEntryInput>([](const auto& k) { return k.from == 1 && k.to == 0; }) },
        { "palette change", 42, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ColorPaletteChangeEntryInput>(0, Color(1, 1, 0, 1), pick(e, t.color), s, time, g);
          },
          holds<ColorPaletteChangeEntryInput>([](const auto& k) { return k.index == 0 && k.color == Color(1, 1, 0, 1); }) },
        { "palette clear", 43, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteClearInput>(pick(e, t.color), s, time, g); },
          holds<ColorPaletteClearInput>([](const auto&) { return true; }) },
        { "palette to default", 44, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteToDefaultInput>(pick(e, t.color), s, time, g); },
          holds<ColorPaletteToDefaultInput>([](const auto&) { return true; }) },
        { "palette sort", 45, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              sendParamInput<ColorPaletteSortInput>(ColorPalette::Hue, pick(e, t.color), s, time, g);
          },
          holds<ColorPaletteSortInput>([](const auto& k) { return k.mode == ColorPalette::Hue; }) },
        { "palette flip", 46, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) { sendParamInput<ColorPaletteFlipInput>(pick(e, t.color), s, time, g); },
          holds<ColorPaletteFlipInput>([](const auto&) { return true; }) },
        { "palette state", 47, t.color.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // The text only has to arrive: the row looks for a piece of it in the message and
              // asks nothing of the palette.
              std::string caller = "<ColorPalette>not a palette anyone saved</ColorPalette>";
              sendParamInput<ColorPaletteStateInput>(std::move(caller), pick(e, t.color), s, time, g);
              EXPECT_TRUE(caller.empty());
          },
          holds<ColorPaletteStateInput>([](const auto& k) { return k.xml.find("anyone saved") != std::string::npos; }) },
        { "duration unit and value", 48, t.duration.get(),
          [&t, s](bool e, T time, MessageGroup g) {
              // This kind also goes to a duration, yet the test expects a single message for it.
              // The kinds that do bring a second one are listed in the duration test below.
              sendParamInput<DurationChangeUnitAndValueInput>(1, 500.0, pick(e, t.duration), s, time, g);
          },
          holds<DurationChangeUnitAndValueInput>([](const auto& k) { return k.unit == 1 && k.value == 500.0; }) },
    };
}

// The target a message acts on, whatever its kind.
const void* targetOf(const ParamInputMessage& message)
{
    // A target may be held through different base classes, whose addresses within one object can
    // differ. dynamic_cast to const void* yields the start of the complete object, so the same
    // parameter compares equal however the message refers to it. Expected addresses are therefore
    // formed with the same cast wherever the static type may be a base.
    return std::visit(
        [](const auto& kind) -> const void* {
            using K = std::decay_t<decltype(kind)>;
            // A heap message sits behind its own shared pointer, which may be null, and keeps the
            // target inside the object it points to.
            if constexpr (std::is_same_v<K, std::shared_ptr<zk::HeapInputMessage>>)
                return kind ? kind->param.get() : nullptr;
            else
                return dynamic_cast<const void*>(kind.param.get());
        },
        message.payload);
}

// A root with the input controller and its thread, as the application makes it; the capture
// hears every message applied.
class ParamInputSendersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the input controller is asked for. setup() has to succeed before the controller is
        // fetched.
        root = zk::Zenkit::create(zk::Zenkit::INPUT_CONTROLLER_BIT);
        ASSERT_TRUE(root->setup());
        controller = root->getInputController();
        ASSERT_NE(controller, nullptr);
        controller->addListener(capture, false);
    }
    // GoogleTest calls this even when SetUp stopped at an assertion, hence the null checks. The
    // listener goes first, because the controller refers to the capture, which is a member of this
    // fixture.
    void TearDown() override
    {
        if (controller)
            controller->removeListener(capture);
        if (root)
            root->shutdown();
        // Removes the global instances, so the next test starts from none. The test without a
        // controller, at the end, asserts exactly that.
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    // Pushes a marker after whatever was sent and waits for it: everything sent before it has
    // been applied by then (one input thread, in push order). Returns what came before it.
    std::vector<ParamInputMessage> drain()
    {
        // Works only if whatever is to be collected was sent before this call; a thread still
        // sending could slip in behind the marker.
        zk::sendParamInput<zk::ParamTriggerInput>(marker, ChangeSource::System);
        std::vector<ParamInputMessage> heard = capture.waitUntil([this](const std::vector<ParamInputMessage>& h) {
            return !h.empty() && targetOf(h.back()) == marker.get();
        });
        // Emptied before the check below, so one failed wait does not leave its messages to the
        // next call.
        capture.clear();
        EXPECT_TRUE(!heard.empty() && targetOf(heard.back()) == marker.get()) << "the marker never came";
        // Takes the marker off the end, leaving what the test itself sent.
        if (!heard.empty())
            heard.pop_back();
        return heard;
    }

    // Not owned here: the instance is released through Zenkit::deleteInstance().
    zk::Zenkit* root = nullptr;
    zk::InputController* controller = nullptr;
    Capture capture;
    // Recognised by its address, so a test may send triggers to other parameters without ending
    // the wait early.
    std::shared_ptr<zk::ParamTrigger> marker = std::make_shared<zk::ParamTrigger>("Marker");
};

// Sends each row three times: with a fixed time, with no time and with no target. Afterwards it
// compares use counts with those taken before, to see that the messages have let go of the
// parameters.
TEST_F(ParamInputSendersTest, EveryKindArrivesUnderItsIndexWithItsPayload)
{
    Targets targets;
    // Counted while a list of all of them holds one more, as below.
    std::vector<long> useCounts;
    for (const auto& p : targets.all())
        useCounts.push_back(p.use_count());
    const long choiceUses = targets.choice.use_count(), colorUses = targets.color.use_count();
    {
        const std::vector<Row> rows = rowsFor(targets);
        // A kind left out of the table would shorten it, so the count is fixed before the loop.
        ASSERT_EQ(rows.size(), 48u);
        for (const Row& row : rows)
        {
            // A given time is kept, even one long past.
            row.send(false, 1234.5, MessageGroup::Single);
            std::vector<ParamInputMessage> heard = drain();
            size_t ownMessages = heard.size();
            // The duration kinds' follow-up is checked on its own below.
            ASSERT_GE(ownMessages, 1u) << row.name;
            // Copied out of the controller by the capture, so it can be inspected after the
            // message was applied. The assertion above has to come first, as front() needs a
            // non-empty list.
            const ParamInputMessage& m = heard.front();
            EXPECT_EQ(m.payload.index(), row.index) << row.name;
            EXPECT_TRUE(row.payload(m.payload)) << row.name;
            EXPECT_EQ(targetOf(m), dynamic_cast<const void*>(row.target)) << row.name;
            EXPECT_EQ(m.source, ChangeSource::OSC) << row.name;
            EXPECT_EQ(m.time, 1234.5) << row.name;
            EXPECT_EQ(m.group, MessageGroup::Single) << row.name;
            EXPECT_EQ(ownMessages, 1u) << row.name;

            // An empty time is the tick clock at the send.
            const double before = zk::getTickCount();
            row.send(false, {}, MessageGroup::Single);
            const double after = zk::getTickCount();
            heard = drain();
            ASSERT_EQ(heard.size(), 1u) << row.name;
            EXPECT_GE(heard[0].time, before) << row.name;
            EXPECT_LE(heard[0].time, after) << row.name;

            // An empty target pushes nothing, whatever the kind.
            row.send(true, {}, MessageGroup::Single);
            // The marker still passes through the controller, so an empty list means that nothing
            // was pushed, not that it is late.
            EXPECT_TRUE(drain().empty()) << row.name;
        }
    }
    // Once applied and dropped, the messages hold no target any more.
    const auto all = targets.all();
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto deadline = Clock::now() + kDeadline;
        // The marker is heard before the controller has necessarily dropped its own copy of a
        // message, so the count is waited for rather than read once.
        while (all[i].use_count() != useCounts[i] && Clock::now() < deadline)
            std::this_thread::yield();
        // Repeats the comparison outside the loop, so a count that never settled is reported with
        // the parameter's name.
        EXPECT_EQ(all[i].use_count(), useCounts[i]) << all[i]->getName();
    }
    EXPECT_EQ(targets.choice.use_count(), choiceUses);
    EXPECT_EQ(targets.color.use_count(), colorUses);
}

// The targets are passed as pointers to the common base, so the call compiles for any parameter.
// Whether one is ranged has to be found out when sending; an int, a string and an empty pointer
// must each push nothing.
TEST_F(ParamInputSendersTest, RangedKindsRefuseTargetsThatAreNotRanged)
{
    const auto plain = std::make_shared<zk::Param<int>>("Plain", 0);
    const auto text = std::make_shared<zk::Param<std::string>>("Text", "");
    for (const std::shared_ptr<zk::ParamBase>& target :
         { std::shared_ptr<zk::ParamBase>(plain), std::shared_ptr<zk::ParamBase>(text), std::shared_ptr<zk::ParamBase>() })
    {
        zk::sendParamInput<zk::ParamNormalizedValueInput>(0.5, target, ChangeSource::MIDI);
        zk::sendParamInput<zk::ParamRangeStartInput>(0.5, target, ChangeSource::MIDI);
        zk::sendParamInput<zk::ParamRangeStopInput>(0.5, target, ChangeSource::MIDI);
        zk::sendParamInput<zk::ParamRangeStartStopInput>(0.2, 0.4, target, ChangeSource::MIDI);
        // One drain covers all four sends: a single message getting through would already fail the
        // target.
        EXPECT_TRUE(drain().empty()) << (target ? target->getName() : "empty");
    }
    // The same to a ranged one arrive, through the ranged interface.
    const auto range = std::make_shared<zk::ParamRange>("Range", 0.5, zk::ValueRange<double>(0.0, 1.0));
    // The static type is now the ranged class itself, and both kinds must arrive in the order
    // sent.
    zk::sendParamInput<zk::ParamNormalizedValueInput>(0.5, range, ChangeSource::MIDI);
    zk::sendParamInput<zk::ParamRangeStartStopInput>(0.2, 0.4, range, ChangeSource::MIDI);
    const auto heard = drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].payload.index(), 2u);
    EXPECT_EQ(heard[1].payload.index(), 16u);
    // The local pointer is the only owner left, so the refused sends kept no reference.
    EXPECT_EQ(plain.use_count(), 1);
}

// Some kinds sent to a duration are followed by a trigger on a second parameter that belongs to
// it. Each case runs with a given time and without one, then once against a plain range for
// contrast.
TEST_F(ParamInputSendersTest, DurationValuesAreFollowedByItsTrigger)
{
    auto duration = std::make_shared<zk::ParamDuration>("Length", zk::Duration::fromSeconds(2.0),
                                                        zk::ValueRange<double>(0.0, 10.0));
    const auto range = std::make_shared<zk::ParamRange>("Range", 0.5, zk::ValueRange<double>(0.0, 1.0));
    using Send = std::function<void(const std::shared_ptr<zk::ParamRange>&, const zk::optional<double>&)>;
    // Source and group are passed explicitly, so the loop can see that the follow-up takes them
    // over from the value it follows.
    const ChangeSource s = ChangeSource::Keyboard;
    const MessageGroup g = MessageGroup::End;
    const struct
    {
        const char* name;
        size_t index;
        // Takes both targets as a shared pointer to ParamRange, so the declared type is the same
        // for a duration and a plain range. The follow-up has to depend on the object itself.
        Send send;
    } cases[] = {
        { "phase", 1, [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamPhaseInput>(0.5, p, s, t, g); } },
        { "normalised", 2,
          [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamNormalizedValueInput>(0.5, p, s, t, g); } },
        { "double", 9,
          [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamValueInput<double>>(3.0, p, s, t, g); } },
        { "increment", 23, [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamIncrementInput>(true, p, s, t, g); } },
        { "decrement", 24, [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamDecrementInput>(true, p, s, t, g); } },
        { "multiply", 25, [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamMultiplyInput>(true, p, s, t, g); } },
        { "divide", 26, [&](const auto& p, const auto& t) { zk::sendParamInput<zk::ParamDivideInput>(true, p, s, t, g); } },
    };
    for (const auto& c : cases)
    {
        for (const zk::optional<double>& time : { zk::optional<double>(50.0), zk::optional<double>() })
        {
            const double before = zk::getTickCount();
            c.send(duration, time);
            const double after = zk::getTickCount();
            const auto heard = drain();
            // The value comes first and then the trigger, which is kind 20 in the variant.
            ASSERT_EQ(heard.size(), 2u) << c.name;
            EXPECT_EQ(heard[0].payload.index(), c.index) << c.name;
            EXPECT_EQ(heard[1].payload.index(), 20u) << c.name;
            // The follow-up acts on the trigger the duration hands out, not on the duration.
            EXPECT_EQ(targetOf(heard[1]), dynamic_cast<const void*>(duration->getDisableScaling().get())) << c.name;
            for (const ParamInputMessage& m : heard)
            {
                EXPECT_EQ(m.source, s) << c.name;
                EXPECT_EQ(m.group, g) << c.name;
                if (time)
                    EXPECT_EQ(m.time, 50.0) << c.name;
                else
                    EXPECT_TRUE(m.time >= before && m.time <= after) << c.name;
            }
            // With an empty time the two stamps need not be equal, but the trigger may not be
            // dated before its value.
            EXPECT_LE(heard[0].time, heard[1].time) << c.name;
        }
        // Other targets get no follow-up.
        c.send(range, {});
        EXPECT_EQ(drain().size(), 1u) << c.name;
    }
}

// Each case sends two real entries among empty ones and then a list without any. The second part
// sends lists with one real entry, where the mark depends on the kind.
TEST_F(ParamInputSendersTest, GroupsSkipEmptyEntriesAndAreMarkedFirstAndLast)
{
    const auto p = std::make_shared<zk::Param<int>>("P", 0);
    const auto q = std::make_shared<zk::Param<int>>("Q", 0);
    const auto c1 = std::make_shared<zk::ParamChoice<int>>("C1", 0, 0);
    const auto c2 = std::make_shared<zk::ParamChoice<int>>("C2", 0, 0);
    const auto r = std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0));
    const auto b = std::make_shared<zk::Param<bool>>("B", false);
    const auto w = std::make_shared<zk::Parameter<unsigned long long>>("W", 0, 0, zk::ParamBase::PhaseSourceFactory());
    const struct
    {
        const char* name;
        // True asks for a list with nothing to send: either no entries at all or empty pointers
        // alone.
        std::function<void(bool onlyEmpties)> send;
        size_t index;
        // Addresses of the complete objects, in the form targetOf() gives.
        const void* first;
        const void* last;
    } cases[] = {
        { "int values",
          [&](bool none) {
              zk::sendParamInputGroup<zk::ParamValueInput<int>>(
                  3, none ? std::vector<std::shared_ptr<zk::Parameter<int>>>{ nullptr, nullptr }
                          : std::vector<std::shared_ptr<zk::Parameter<int>>>{ p, nullptr, q },
                  ChangeSource::MIDI);
          },
          4, p.get(), q.get() },
        { "user states",
          [&](bool none) {
              zk::sendParamInputGroup<zk::ParamUserStateChange>(
                  zk::ParamUserState::Editing,
                  none ? std::vector<std::shared_ptr<zk::ParamBase>>{ nullptr }
                       : std::vector<std::shared_ptr<zk::ParamBase>>{ p, nullptr, q },
                  ChangeSource::MIDI);
          },
          17, p.get(), q.get() },
        { "choice indices",
          [&](bool none) {
              zk::sendParamInputGroup<zk::ParamChoiceIndexInput>(
                  0, none ? std::vector<std::shared_ptr<zk::GenericParamChoice>>{}
                          : std::vector<std::shared_ptr<zk::GenericParamChoice>>{ c1, nullptr, c2 },
                  ChangeSource::MIDI);
          },
          13, dynamic_cast<const void*>(c1.get()), dynamic_cast<const void*>(c2.get()) },
        { "double values",
          [&](bool none) {
              // The same parameter stands in the list twice and must give two messages: duplicates
              // are not merged.
              zk::sendParamInputGroup<zk::ParamValueInput<double>>(
                  0.5, none ? std::vector<std::shared_ptr<zk::Parameter<double>>>{ nullptr }
                            : std::vector<std::shared_ptr<zk::Parameter<double>>>{ r, nullptr, r },
                  ChangeSource::MIDI);
          },
          9, dynamic_cast<const void*>(r.get()), dynamic_cast<const void*>(r.get()) },
        { "bool values",
          [&](bool none) {
              // By their position in this list of four both real entries are middle ones, yet they
              // must be heard as Begin and End. With two messages the marks follow what is left
              // once the empty entries are gone.
              zk::sendParamInputGroup<zk::ParamValueInput<bool>>(
                  true, none ? std::vector<std::shared_ptr<zk::Parameter<bool>>>{}
                             : std::vector<std::shared_ptr<zk::Parameter<bool>>>{ nullptr, b, b, nullptr },
                  ChangeSource::MIDI);
          },
          3, dynamic_cast<const void*>(b.get()), dynamic_cast<const void*>(b.get()) },
        { "64-bit values",
          [&](bool none) {
              zk::sendParamInputGroup<zk::ParamValueInput<unsigned long long>>(
                  7, none ? std::vector<std::shared_ptr<zk::Parameter<unsigned long long>>>{ nullptr }
                          : std::vector<std::shared_ptr<zk::Parameter<unsigned long long>>>{ w, nullptr, w },
                  ChangeSource::MIDI);
          },
          8, dynamic_cast<const void*>(w.get()), dynamic_cast<const void*>(w.get()) },
    };
    for (const auto& c : cases)
    {
        c.send(false);
        const auto heard = drain();
        // Three or four entries go in and two messages come out; the fixed positions read below
        // need exactly that.
        ASSERT_EQ(heard.size(), 2u) << c.name;
        EXPECT_EQ(heard[0].group, MessageGroup::Begin) << c.name;
        EXPECT_EQ(heard[1].group, MessageGroup::End) << c.name;
        EXPECT_EQ(targetOf(heard[0]), c.first) << c.name;
        EXPECT_EQ(targetOf(heard[1]), c.last) << c.name;
        for (const auto& m : heard)
            EXPECT_EQ(m.payload.index(), c.index) << c.name;
        c.send(true);
        EXPECT_TRUE(drain().empty()) << c.name;
    }

    // A lone message keeps the mark the sender gave it: the value kinds count positions over the
    // whole list, empty entries included; the others mark each message single.
    const struct
    {
        const char* name;
        std::function<void()> send;
        // The mark expected on the one message heard. For the int value { nullptr, p }, p is the
        // second of two entries and so End, whereas the user state keeps Single.
        MessageGroup group;
    } lone[] = {
        { "value last after an empty entry",
          [&] { zk::sendParamInputGroup<zk::ParamValueInput<int>>(1, { nullptr, p }, ChangeSource::MIDI); },
          MessageGroup::End },
        { "value first before an empty entry",
          [&] { zk::sendParamInputGroup<zk::ParamValueInput<int>>(1, { p, nullptr }, ChangeSource::MIDI); },
          MessageGroup::Begin },
        { "value between empty entries",
          [&] { zk::sendParamInputGroup<zk::ParamValueInput<int>>(1, { nullptr, p, nullptr }, ChangeSource::MIDI); },
          MessageGroup::Middle },
        { "user state after an empty entry",
          [&] {
              zk::sendParamInputGroup<zk::ParamUserStateChange>(zk::ParamUserState::None, { nullptr, p },
                                                                ChangeSource::MIDI);
          },
          MessageGroup::Single },
    };
    for (const auto& c : lone)
    {
        c.send();
        const auto heard = drain();
        ASSERT_EQ(heard.size(), 1u) << c.name;
        EXPECT_EQ(heard[0].group, c.group) << c.name;
    }
}

// Counts how often it is applied. The counter is shared with the test because the message is
// handed over and may be gone by the time the test looks.
class RecordingHeapMessage : public zk::HeapInputMessage
{
public:
    explicit RecordingHeapMessage(std::shared_ptr<int> counter) : applied(std::move(counter)) {}
    void apply() override { ++*applied; }
    std::shared_ptr<int> applied;
};

// Time and source are fields of the message here, not arguments of the send. Messages without a
// target and null pointers are dropped, alone and inside a group.
TEST_F(ParamInputSendersTest, HeapMessagesCarryTheirOwnTimeAndSource)
{
    const auto target = std::make_shared<zk::Param<int>>("Heap", 0);
    const auto applied = std::make_shared<int>(0);
    auto make = [&](bool withTarget, double time) {
        auto m = std::make_unique<RecordingHeapMessage>(applied);
        if (withTarget)
            m->param = target;
        // Set to a value of its own per message, so the check can tell which of them came through.
        m->time = time;
        m->source = ChangeSource::DMX;
        return m;
    };
    zk::sendHeapInput(make(true, 77.0));
    zk::sendHeapInput(make(false, 78.0));
    zk::sendHeapInput(nullptr);
    auto heard = drain();
    // Of the three sends only the first has both a message and a target.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload.index(), 0u);
    EXPECT_EQ(heard[0].time, 77.0);
    EXPECT_EQ(heard[0].source, ChangeSource::DMX);

    std::vector<std::unique_ptr<zk::HeapInputMessage>> group;
    group.push_back(make(true, 1.0));
    group.push_back(nullptr);
    group.push_back(make(false, 2.0));
    group.push_back(make(true, 3.0));
    // The group takes ownership of the messages, including those it drops, so the vector is moved
    // in.
    zk::sendHeapInputGroup(std::move(group));
    heard = drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].group, MessageGroup::Begin);
    EXPECT_EQ(heard[1].group, MessageGroup::End);
    EXPECT_EQ(heard[1].time, 3.0);
    // One single message and two from the group were applied; the two without a target were not,
    // or the count would be 5.
    EXPECT_EQ(*applied, 3);
}

// Each thread has a parameter of its own, where order can be checked, and all of them write to a
// shared one as well.
TEST_F(ParamInputSendersTest, EightThreadsSendingAtOnce)
{
    constexpr int kThreads = 8, kSends = 200;
    // Filled completely before the first thread starts; the threads index it without a lock, which
    // works because it no longer changes.
    std::vector<std::shared_ptr<zk::Param<int>>> own;
    for (int i = 0; i < kThreads; ++i)
        own.push_back(std::make_shared<zk::Param<int>>("Own" + std::to_string(i), 0));
    const auto shared = std::make_shared<zk::ParamRange>("Shared", 0.0, zk::ValueRange<double>(0.0, 1.0));
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop variable moves on while the threads run.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 1; n <= kSends; ++n)
            {
                zk::sendParamInput<zk::ParamValueInput<int>>(n, own[i], ChangeSource::MIDI);
                zk::sendParamInput<zk::ParamNormalizedValueInput>(n / double(kSends), shared, ChangeSource::MIDI);
                // Built anew in each round, because the send moves it away.
                std::string text = "from thread " + std::to_string(i);
                zk::sendParamInput<zk::ParamAltNameInput>(std::move(text), shared, ChangeSource::MIDI);
            }
        });
    // Joining before the drain puts the marker behind the last send of all threads.
    for (std::thread& t : threads)
        t.join();
    const auto heard = drain();
    // 8 * 200 * 3 = 4800 messages; a lost or doubled one changes the count.
    EXPECT_EQ(heard.size(), size_t(kThreads * kSends * 3));
    // One input thread applies in push order: each thread's last value is the one that stays.
    for (const auto& p : own)
        EXPECT_EQ(p->getValue(), kSends) << p->getName();
}

// Each row runs its sends inside a batch. It first checks how many messages got out while the
// batch was alive, then the complete order after its end.
TEST_F(ParamInputSendersTest, ABatchHoldsItsThreadsSendsAndPushesThemInSendOrder)
{
    const auto target = std::make_shared<zk::Param<int>>("Batched", 0);
    const auto send = [&](int n) { zk::sendParamInput<zk::ParamValueInput<int>>(n, target, ChangeSource::MIDI); };
    // A heap message is heard as value -1.
    const auto heap = [&] {
        auto m = std::make_unique<RecordingHeapMessage>(std::make_shared<int>(0));
        m->param = target;
        zk::sendHeapInput(std::move(m));
    };
    const struct
    {
        const char* name;
        // Runs on the test thread with the outer batch already open.
        std::function<void()> inside;
        // Applied while the batch still lives.
        size_t pushedEarly;
        // The values in the order they are applied, with -1 standing for the heap message.
        std::vector<int> order;
    } rows[] = {
        { "single sends wait for the end", [&] { send(1); send(2); send(3); }, 0, { 1, 2, 3 } },
        { "a heap message keeps its place", [&] { send(1); heap(); send(2); }, 0, { 1, -1, 2 } },
        { "an inner batch joins the outer one",
          [&] {
              send(1);
              {
                  // Ends before the outer batch does, and its end must not push: the row expects
                  // nothing early.
                  zk::ParamInputBatch inner;
                  send(2);
              }
              send(3);
          },
          0, { 1, 2, 3 } },
        { "a group pushes what gathered before it",
          [&] {
              send(1);
              // Joins nothing and waits for nothing: the value gathered before it has to go out
              // first to keep the order, giving three early messages, 1, 7 and 7. The 2 sent
              // afterwards waits for the end of the batch.
              zk::sendParamInputGroup<zk::ParamValueInput<int>>(7, { target, target }, ChangeSource::MIDI);
              send(2);
          },
          3, { 1, 7, 7, 2 } },
        { "a flush pushes what gathered", [&] { send(1); zk::ParamInputBatch().flush(); send(2); }, 1, { 1, 2 } },
        { "another thread's send is its own",
          [&] {
              send(1);
              // The batch gathers for its own thread, so this send goes out directly. Joining here
              // makes sure 5 has been pushed before the batch ends and releases 1.
              std::thread([&] { send(5); }).join();
          },
          1, { 5, 1 } },
    };
    const auto value = [](const ParamInputMessage& m) {
        const auto* v = std::get_if<zk::ParamValueInput<int>>(&m.payload);
        return v ? v->value : -1;
    };
    // The last row's marker is counted out just after its listeners heard it.
    const auto settled = [&] {
        // Needed between rows: a marker still counted as in flight would make the check for an
        // early send fail although nothing had left the batch.
        const auto end = Clock::now() + kDeadline;
        while (controller->getNumMessagesInFlight() != 0)
        {
            if (Clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(settled()) << "the last row's messages were never counted out";
        {
            zk::ParamInputBatch batch;
            row.inside();
            // Waits for at least the expected number; with 0 it returns at once. The messages are
            // not cleared, so the drain further down returns them again as the front of the
            // complete order.
            const auto early =
                capture.waitUntil([&](const std::vector<ParamInputMessage>& h) { return h.size() >= row.pushedEarly; });
            EXPECT_EQ(early.size(), row.pushedEarly);
            if (row.pushedEarly == 0)
            {
                // A message pushed by mistake might not have been heard yet, but it would be
                // counted as in flight. In the other rows the early messages may still be being
                // counted out, so the check is limited to 0.
                EXPECT_EQ(controller->getNumMessagesInFlight(), 0) << "a send left the batch before its end";
            }
        }
        std::vector<int> order;
        // The batch ended with the block above, so the marker is pushed behind everything it held.
        for (const ParamInputMessage& m : drain())
            order.push_back(value(m));
        EXPECT_EQ(order, row.order);
    }
}

// Sends on this thread when a message for the given parameter has been applied.
class SendOnApply : public zk::InputControllerListener
{
public:
    SendOnApply(const void* watched, std::function<void()> send) : watched(watched), send(std::move(send)) {}
    void inputMessageApplied(const ParamInputMessage& message) override
    {
        // Reacts to one parameter. What it sends must go to a different one, or the listener would
        // set itself off again without end.
        if (targetOf(message) == watched)
            send();
    }

private:
    // Compared and not dereferenced. It must be the address of the complete object, as targetOf()
    // gives it.
    const void* watched;
    std::function<void()> send;
};

// A message for the message thread is applied inside the batch's push; what its listener sends
// then goes on at once, neither lost nor pushed from storage that is being pushed.
TEST_F(ParamInputSendersTest, ASendWhileTheBatchIsAppliedGoesStraightOn)
{
    // The message thread is a global setting, so the old value is kept and put back at the end for
    // the tests that follow.
    const zk::ThreadID previous = zk::Thread::getMessageThreadID();
    zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
    const auto target = std::make_shared<zk::Param<int>>("Batched", 0);
    const auto inline_ = std::make_shared<zk::Param<int>>("Inline", 0);
    // Together with the thread set above, this makes the message be applied on the test thread,
    // during the push itself.
    inline_->setThreadAffinity(zk::ParamBase::ThreadAffinity::Message);
    const auto send = [](int n, const std::shared_ptr<zk::Param<int>>& p) {
        zk::sendParamInput<zk::ParamValueInput<int>>(n, p, ChangeSource::MIDI);
    };
    // Sends 20 values, 10 to 29, from inside the apply of the first message.
    SendOnApply again(dynamic_cast<const void*>(inline_.get()), [&] {
        for (int n = 10; n < 30; ++n)
            send(n, target);
    });
    controller->addListener(again, false);
    {
        zk::ParamInputBatch batch;
        // Sent first, so the listener runs while the value 2 below is still waiting in the batch.
        send(4, inline_);
        send(2, target);
    }
    std::vector<int> order;
    for (const ParamInputMessage& m : drain())
        if (const auto* v = std::get_if<zk::ParamValueInput<int>>(&m.payload))
            order.push_back(v->value);
    // Has to happen before the listener goes out of scope, because the controller refers to it.
    controller->removeListener(again);
    zk::Thread::setMessageThreadID(previous);
    // The 4 is applied inline, its listener's 10 to 29 go on at once, and the 2 that was waiting
    // comes last. That is also why the target ends at 2 and not at 29.
    std::vector<int> expected{ 4 };
    for (int n = 10; n < 30; ++n)
        expected.push_back(n);
    expected.push_back(2);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(target->getValue(), 2);
}

// Uses no fixture, as it needs a process without a root. Senders must cope with a missing root and
// with a root that has no input controller.
TEST(ParamInputSendersWithoutControllerTest, PushNothingAndMakeNoRoot)
{
    const auto target = std::make_shared<zk::Param<int>>("Lonely", 0);
    // Holds only if earlier tests removed their instance. Otherwise the sends below would reach a
    // live controller and prove nothing.
    ASSERT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    zk::sendParamInput<zk::ParamValueInput<int>>(1, target, ChangeSource::GUI);
    zk::sendParamInputGroup<zk::ParamValueInput<int>>(2, { target, target }, ChangeSource::GUI);
    // A send looks for the root without creating one as a side effect.
    EXPECT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    // Nothing was queued for later either: a waiting message would still hold the target.
    EXPECT_EQ(target.use_count(), 1);

    // A root made without the input controller bit has none.
    zk::Zenkit* root = zk::Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    ASSERT_EQ(root->getInputController(), nullptr);
    zk::sendParamInput<zk::ParamValueInput<int>>(1, target, ChangeSource::GUI);
    zk::sendParamInput<zk::ParamNormalizedValueInput>(0.5, std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0, 1)),
                                                      ChangeSource::GUI);
    zk::sendHeapInput(std::make_unique<RecordingHeapMessage>(std::make_shared<int>(0)));
    EXPECT_EQ(target.use_count(), 1);
    // Without a controller the value is not written directly to the parameter; the send is simply
    // dropped.
    EXPECT_EQ(target->getValue(), 0);
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

} // namespace
