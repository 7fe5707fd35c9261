/*
 * Table-driven checks of how qn::handle_input turns one input event into parameter messages, and
 * of the arithmetic in qn::wrapIntoRange. Each row of a handle_input table pairs an event with the
 * result it must give; send spreads the event over the call's arguments, and the lines captured by
 * the fixture are then compared whole and in order. The capture is shared by the rows of a test,
 * so a row has to drain its own lines before the next one sends. Range points are read back from
 * the parameter as well, because the captured lines do not show them.
 */
#include "qn/control/QNHandleInput.h"

#include "qn/control/tests/InputCapture.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "core/tests/LogCapture.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamTrigger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qntest::kEventTime;
using Behaviour = zk::InputBehaviour;
using Strings = std::vector<std::string>;

Behaviour behaviour(uint32_t type, uint32_t mode, uint32_t options = 0)
{
    Behaviour b;
    b.setType(type);
    b.setMode(mode);
    // Options are bit flags that callers join with |, as the wrapping encoder does; the default of
    // 0 adds none.
    b.addOptions(options);
    return b;
}

// The span is 0 to 1, so a value and its normalised position are the same number and a row's start
// can be compared directly with its expected "norm" line.
std::shared_ptr<zk::ParamRange> rangeAt(double normalized)
{
    auto p = std::make_shared<zk::ParamRange>("Range", 0.0, zk::ValueRange<double>(0.0, 1.0));
    p->setValueNormalized(normalized, zk::ValueChangeInfo());
    return p;
}

// The choice is created through the holder rather than on its own. It has four entries, so index
// must be 0 to 3; the cast to size_t would turn a negative one into a huge index.
std::shared_ptr<zk::ParamChoice<int>> choiceAt(zk::ParamContainer& holder, int64_t index)
{
    auto c = holder.addParamChoice("Choice", 0, { "A", "B", "C", "D" }, false);
    c->setValueByIndex(static_cast<size_t>(index), zk::ValueChangeInfo());
    return c;
}

class HandleInputTest : public qntest::InputRootTest
{
protected:
    // Built anew for each test, but shared by the rows within one: every choice row adds another
    // "Choice" to this same holder.
    zk::ParamContainer holder{ "Holder", false };
};

// Rows fill this by position, so the order of the fields matters and a row that needs a late field
// must spell out those before it. The row with range 0.2 to 0.4, for example, also gives steps,
// source and group.
struct Event
{
    Behaviour behaviour;
    zk::Subtarget subtarget;
    double value;
    // Resolution of the sending control: 128 positions for 7 bits, 16384 for 14 bits. Rows for
    // OSC, and some for keys, pass 0.
    int32_t steps = 128;
    zk::ChangeSource source = zk::ChangeSource::Keyboard;
    // The expected lines name the group only where it is not 1, as in "user 1 g4".
    int32_t group = 1;
    zk::ValueRange<double> range{ 0.0, 1.0 };
};

// The call takes its arguments in another order than Event holds them, so this is the one place
// that maps fields to parameters.
void send(const std::shared_ptr<zk::ParamBase>& param, const Event& e)
{
    qn::handle_input(param, e.source, e.subtarget, e.behaviour, e.group, e.steps, kEventTime, e.value, e.range);
}

TEST_F(HandleInputTest, EveryParameterKindTurnsAnEventIntoItsMessages)
{
    const zk::Subtarget whole;
    const auto option = [](int i) { return zk::Subtarget::createOption(i); };
    const auto toggleKey = behaviour(Behaviour::Key, Behaviour::Toggle);
    // Same mode as the plain toggle key, but with Momentary the release acts too: it sends "norm
    // 0" where a plain toggle release sends nothing.
    const auto momentaryKey = behaviour(Behaviour::Key, Behaviour::Toggle, Behaviour::Momentary);
    // Continuous is the mode the row names call "set value".
    const auto setKey = behaviour(Behaviour::Key, Behaviour::Continuous);
    const auto controller = behaviour(Behaviour::Controller, Behaviour::Continuous);
    // With SignedEncoder the value is a step added to the current position, not a position itself.
    const auto encoder = behaviour(Behaviour::Controller, Behaviour::Continuous, Behaviour::SignedEncoder);
    const auto wrappingEncoder =
        behaviour(Behaviour::Controller, Behaviour::Continuous, Behaviour::SignedEncoder | Behaviour::Wrap);
    // OSC values arrive unscaled, so 300 and -5 reach the byte parameter as they are and are held
    // to 255 and 0.
    const auto osc = behaviour(Behaviour::OSC, Behaviour::Continuous);

    struct Row
    {
        const char* name;
        // A factory rather than a parameter, so that each row starts from its own fresh state,
        // made just before its event is sent.
        std::function<std::shared_ptr<zk::ParamBase>()> param;
        Event event;
        // "user 1" and "user 0" bracket the messages of a handled event. A pair with nothing
        // between means the event was accepted without effect; an empty list means that not even
        // the user state was sent.
        Strings expected;
    };
    // Worked numbers: from 0.95 a step of 0.1 gives 1.05, which stops at 1 or wraps to 0.05. A set
    // value of 0.5 in the range 0.2 to 0.4 gives 0.2 + 0.5 * 0.2 = 0.3. A 7-bit controller at 1.0
    // gives 1.0 * 127 = 127 on an int. The 14-bit value 256 / 16383 scales back to 256, one more
    // than a byte holds, and must end at 255 instead of wrapping to 0.
    const std::vector<Row> rows = {
        { "toggle press at 0.2 goes to the far end", [] { return rangeAt(0.2); }, { toggleKey, whole, 1.0 },
          { "user 1", "norm 1", "user 0" } },
        { "toggle release pushes nothing", [] { return rangeAt(0.2); }, { toggleKey, whole, 0.0 }, { "user 1", "user 0" } },
        { "toggle press on a tie goes to the start", [] { return rangeAt(0.5); }, { toggleKey, whole, 1.0 },
          { "user 1", "norm 0", "user 0" } },
        { "momentary press", [] { return rangeAt(0.2); }, { momentaryKey, whole, 1.0 }, { "user 1", "norm 1", "user 0" } },
        { "momentary release", [] { return rangeAt(0.2); }, { momentaryKey, whole, 0.0 },
          { "user 1", "norm 0", "user 0" } },
        { "signed step stops at the end", [] { return rangeAt(0.95); }, { encoder, whole, 0.1 },
          { "user 1", "norm 1", "user 0" } },
        { "signed step wraps", [] { return rangeAt(0.95); }, { wrappingEncoder, whole, 0.1 },
          { "user 1", "norm 0.05", "user 0" } },
        { "add option is timed now, alone", [] { return rangeAt(0.5); },
          { behaviour(Behaviour::Key, Behaviour::Continuous, Behaviour::Increment), whole, 0.25, 0,
            zk::ChangeSource::Keyboard, 4 },
          { "user 1 g4", "norm +0.25 now", "user 0 g4" } },
        { "set value maps into the range", [] { return rangeAt(0.5); },
          { setKey, whole, 0.5, 0, zk::ChangeSource::Keyboard, 1, { 0.2, 0.4 } },
          { "user 1", "norm 0.3 now", "user 0" } },
        { "negative set value pushes nothing", [] { return rangeAt(0.5); }, { setKey, whole, -0.5 },
          { "user 1", "user 0" } },
        { "7-bit controller on an int", [] { return std::make_shared<zk::Param<int>>("Int", 0); },
          { controller, whole, 1.0 }, { "user 1", "int 127", "user 0" } },
        { "integral parameter in toggle", [] { return std::make_shared<zk::Param<unsigned char>>("Byte", 0); },
          { toggleKey, whole, 1.0 }, { "user 1", "user 0" } },
        { "trigger in toggle fires on press", [] { return std::make_shared<zk::ParamTrigger>("Go"); },
          { toggleKey, whole, 1.0 }, { "user 1", "trigger", "user 0" } },
        { "trigger in toggle fires on release", [] { return std::make_shared<zk::ParamTrigger>("Go"); },
          { toggleKey, whole, 0.0 }, { "user 1", "trigger", "user 0" } },
        { "trigger in set value fires on a positive value, now", [] { return std::make_shared<zk::ParamTrigger>("Go"); },
          { setKey, whole, 0.5 }, { "user 1", "trigger now", "user 0" } },
        { "trigger in set value ignores zero", [] { return std::make_shared<zk::ParamTrigger>("Go"); },
          { setKey, whole, 0.0 }, { "user 1", "user 0" } },
        { "momentary option selects", [this] { return choiceAt(holder, 1); }, { momentaryKey, option(2), 1.0 },
          { "user 1", "choice 2", "user 0" } },
        { "momentary option returns on release", [this] { return choiceAt(holder, 2); },
          { momentaryKey, option(2), 0.0 }, { "user 1", "return", "user 0" } },
        { "next-choice key", [this] { return choiceAt(holder, 1); },
          { behaviour(Behaviour::Key, Behaviour::Continuous, Behaviour::Increment), zk::Subtarget(zk::Subtarget::ChoiceList),
            1.0 },
          { "user 1", "next", "user 0" } },
        { "next-choice key released", [this] { return choiceAt(holder, 1); },
          { behaviour(Behaviour::Key, Behaviour::Continuous, Behaviour::Increment), zk::Subtarget(zk::Subtarget::ChoiceList),
            0.0 },
          { "user 1", "release", "user 0" } },
        { "range minimum", [] { return rangeAt(0.5); },
          { controller, zk::Subtarget::createRangeComponent(zk::Subtarget::RangeMinimum), 0.25 },
          { "user 1", "min 0.25", "user 0" } },
        { "increment held", [] { return rangeAt(0.5); },
          { controller, zk::Subtarget::createRangeComponent(zk::Subtarget::Increment), 1.0 },
          { "user 1", "inc 1", "user 0" } },
        { "link to nothing pushes nothing at all",
          [] { return std::make_shared<zk::ParamParamLink>("Link", nullptr, nullptr); }, { toggleKey, whole, 1.0 }, {} },
        { "link stands for its parameter",
          [] { return std::make_shared<zk::ParamParamLink>("Link", rangeAt(0.2), nullptr); }, { toggleKey, whole, 1.0 },
          { "user 1", "norm 1", "user 0" } },
        // What the Part left to wrap or truncate.
        { "zero-width wrap", [] { return rangeAt(0.95); },
          { wrappingEncoder, whole, 0.1, 128, zk::ChangeSource::MIDIController, 1, { 0.5, 0.5 } },
          { "user 1", "norm 0.5", "user 0" } },
        { "infinite value", [] { return rangeAt(0.5); },
          { wrappingEncoder, whole, std::numeric_limits<double>::infinity() }, {} },
        { "OSC 300 on a byte", [] { return std::make_shared<zk::Param<unsigned char>>("Byte", 0); },
          { osc, whole, 300.0, 0, zk::ChangeSource::OSC }, { "user 1", "byte 255", "user 0" } },
        { "OSC -5 on a byte", [] { return std::make_shared<zk::Param<unsigned char>>("Byte", 0); },
          { osc, whole, -5.0, 0, zk::ChangeSource::OSC }, { "user 1", "byte 0", "user 0" } },
        { "14-bit controller on a byte", [] { return std::make_shared<zk::Param<unsigned char>>("Byte", 0); },
          { behaviour(Behaviour::Controller14Bit, Behaviour::Continuous), whole, 256.0 / 16383.0, 16384 },
          { "user 1", "byte 255", "user 0" } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto param = row.param();
        zktest::LogCapture log;
        // On a worker: an input that never finishes fails its row instead of stalling the run.
        auto done = std::async(std::launch::async, [&] { send(param, row.event); });
        // The explicit async policy matters here: a deferred task would not start on wait_for,
        // which would report deferred and fail the row.
        if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the input did not return within a second";
            // The worker cannot be stopped; leave it running rather than wait on it forever.
            new std::future<void>(std::move(done));
            continue;
        }
        EXPECT_EQ(capture.drain(), row.expected);
        // The row's name serves as a key here, so renaming that row means changing this string
        // too.
        const bool integralToggle = std::string(row.name) == "integral parameter in toggle";
        // Checked in both directions: the integral toggle row must log this text and no other row
        // may. The match includes the function name and the number in brackets, so a change to
        // either in the message shows up here.
        EXPECT_EQ(log.containsText("Escaped from error in handle_absolute_input(482): Integral param shortcut handling "
                               "only supports SetValue behaviour!."),
                  integralToggle);
    }
}

TEST_F(HandleInputTest, RangePointsAreSetDirectlyByTheirSource)
{
    const auto in = zk::Subtarget::createRangeComponent(zk::Subtarget::RangeStart);
    const auto out = zk::Subtarget::createRangeComponent(zk::Subtarget::RangeStop);
    const auto toggle = behaviour(Behaviour::Note, Behaviour::Toggle);
    const auto set = behaviour(Behaviour::Controller, Behaviour::Continuous);
    struct Row
    {
        const char* name;
        Event event;
        // The start and stop points expected afterwards, both normalised; an untouched range is 0
        // to 1.
        zk::ValueRange<double> after;
    };
    // With the parameter standing at 0.3, a MIDI press stores that position as the start and
    // ignores its own 1.0, while the user interface's 0.6 is stored itself. The last row maps 0.5
    // into 0.5 to 1.0, giving 0.5 + 0.5 * 0.5 = 0.75 for the stop.
    const std::vector<Row> rows = {
        { "a press from MIDI marks the position", { toggle, in, 1.0, 128, zk::ChangeSource::MIDINote }, { 0.3, 1.0 } },
        { "a release from MIDI changes nothing", { toggle, in, 0.0, 128, zk::ChangeSource::MIDINote }, { 0.0, 1.0 } },
        { "the user interface sets the mapped value", { toggle, in, 0.6, 128, zk::ChangeSource::GUI }, { 0.6, 1.0 } },
        { "set value maps into the range",
          { set, out, 0.5, 128, zk::ChangeSource::MIDIController, 1, { 0.5, 1.0 } },
          { 0.0, 0.75 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto range = rangeAt(0.3);
        send(range, row.event);
        EXPECT_EQ(range->getStartStopRangeNormalized(), row.after);
        // Only the user state goes through the controller.
        EXPECT_EQ(capture.drain(), Strings({ "user 1", "user 0" }));
    }
}

// A 7-bit control has 127 intervals, each about 7.87 wide on a span of 1000, so it cannot name
// most values exactly. An input that lands in the step the value already occupies must not pull
// the value onto the grid.
TEST_F(HandleInputTest, CoarsePhaseInputKeepsThePhaseInsideItsStep)
{
    const auto phase = zk::Subtarget(zk::Subtarget::Phase);
    const auto controller = behaviour(Behaviour::Controller, Behaviour::Continuous);
    const struct
    {
        const char* name;
        double value;
        Strings expected;
    } rows[] = {
        // 503 lies in the step of 64/127 (503.9): the phase stays at the value's own place.
        { "inside the current step", 64.0 / 127.0, { "user 1", "phase 0.503", "user 0" } },
        { "outside it", 80.0 / 127.0, { "user 1", "phase 0.629921", "user 0" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto range = std::make_shared<zk::ParamRange>("Position", 0.0, zk::ValueRange<double>(0.0, 1000.0));
        range->getAnimator().setPhaseSource(std::make_shared<zk::PhaseSourceLink>(nullptr, "Position", 0.0, false));
        // 503 * 127 / 1000 is 63.9, nearest to step 64, so the first row counts as the same step
        // and keeps 0.503. Step 80 is a real move and gives 80 / 127 = 0.629921.
        range->setValue(503.0, zk::ValueChangeInfo());
        send(range, { controller, phase, row.value, 128, zk::ChangeSource::MIDIController });
        EXPECT_EQ(capture.drain(), row.expected);
    }
    // Without a phase source the phase subtarget has nothing to drive.
    const auto still = rangeAt(0.5);
    // Cleared explicitly, so the check does not depend on what a new range starts with.
    still->getAnimator().clearPhaseSource();
    send(still, { controller, phase, 0.5, 128, zk::ChangeSource::MIDIController });
    EXPECT_EQ(capture.drain(), Strings({ "user 1", "user 0" }));
}

TEST(WrapIntoRangeTest, MovesByWholeWidthsInOneStep)
{
    const struct
    {
        double x, lo, hi, expected;
    } rows[] = {
        { 1.05, 0.0, 1.0, 0.05 }, { -0.25, 0.0, 1.0, 0.75 }, { 1.0, 0.0, 1.0, 1.0 },   { 0.0, 0.0, 1.0, 0.0 },
        { 2.0, 0.0, 1.0, 1.0 },   { -1.0, 0.0, 1.0, 0.0 },   { 7.5, 2.0, 4.0, 3.5 },   { 0.9, 0.5, 0.5, 0.5 },
        { 1e300, 0.0, 1.0, 0.0 },
    };
    for (const auto& r : rows)
    {
        const double got = qn::wrapIntoRange(r.x, r.lo, r.hi);
        EXPECT_GE(got, r.lo) << r.x;
        EXPECT_LE(got, r.hi) << r.x;
        // At 1e300 taking off a width of 1 changes nothing in a double, so repeated subtraction
        // would never end. The remainder carries no useful precision either, so only the bounds
        // are checked and the row's expected value is not read.
        if (r.x != 1e300)
        {
            // A tolerance is needed because 1.05 - 1.0 is not exactly 0.05 in binary.
            EXPECT_NEAR(got, r.expected, 1e-12) << r.x;
        }
    }
}

} // namespace
