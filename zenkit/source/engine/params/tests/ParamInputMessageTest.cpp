/*
 * Applies input messages of each payload kind to small parameters and checks the result, the
 * effect on the target and the thread the message belongs to. The table in rows() holds functions
 * that build a Case: a fixture, its message, the expected result and a closure that reads the
 * effect back once the message has been applied. Each row name starts with the payload's variant
 * index, which the table test compares with the message and uses to show that no kind lacks a row.
 * Further tests send empty targets, and interfaces behind which the right parameter must be found
 * whatever the same thread handled before. The last ones cover time stamps and the change type of
 * events.
 */
#include "ParamTestSupport.h"

#include "params/messaging/ZKParamInputMessage.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamText.h"
#include "animation/ZKTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using zk::ChangeSource;
using zk::Color;
using zk::ParamInputMessage;
using zk::ParamOperation;
using Op = ParamOperation;

// T is deduced from the argument, so plain(7) is an int parameter and plain(1.0) a double one. The
// narrower and unsigned types are named explicitly, as in plain<unsigned char>(0), because a bare
// literal would make an int.
template <typename T>
std::shared_ptr<zk::Parameter<T>> plain(T value)
{
    return std::make_shared<zk::Parameter<T>>("P", value, value, zk::ParamBase::PhaseSourceFactory());
}

// The limits of 0..10 keep conversions easy to follow: 0.25 normalized is 2.5, and a value of 5 is
// 0.5 normalized.
std::shared_ptr<zk::ParamRange> range(double value)
{
    return std::make_shared<zk::ParamRange>("R", value, zk::ValueRange<double>(0.0, 10.0));
}

// Choices A to D carry the values 0 to 3, so index and value coincide, and a new choice starts on
// A.
std::shared_ptr<zk::ParamChoice<int>> choices()
{
    auto choice = std::make_shared<zk::ParamChoice<int>>("C", 0, 0);
    for (int i = 0; i < 4; ++i)
        choice->addChoice(std::string(1, char('A' + i)), i, true, true);
    return choice;
}

// The palette rows rely on the entries a new ParamColor brings along: Black, Red and Green at the
// front and White at the end. An added red therefore meets a name already in use and is called
// "Red 2".
std::shared_ptr<zk::ParamColor> colour()
{
    return std::make_shared<zk::ParamColor>("Tint", Color(1, 0, 0, 1));
}

// Joins the names with commas so that order, count and renaming show in one string; rows cut out
// the part they care about.
std::string paletteNames(const zk::ParamColor& color)
{
    std::string out;
    for (size_t i = 0; i < color.getColorPalette()->size(); ++i)
        out += (i ? "," : "") + color.getColorPalette()->getName(i);
    return out;
}

// Streams with default formatting: 1.0 becomes "1", 7.5 stays "7.5" and a bool is "1" or "0". An
// unsigned char would come out as a character, so the rows for that type convert it to int first.
template <typename T>
std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A phase source that drives its parameter; starts at a phase.
class DrivingSource : public zk::PhaseSource
{
public:
    explicit DrivingSource(double phase) : zk::PhaseSource(nullptr, phase, true) {}
    // Never moves the phase itself, so the phase a row reads back is the one the message left.
    bool updateAndApply(const zk::TimeInfo&, double*, int*) override { return false; }
};

struct FlagMessage : zk::HeapInputMessage
{
    void apply() override { ++*applied; }
    // Shared, not a plain count, because the message is moved into a ParamInputMessage; a row
    // keeps its own pointer to read the count afterwards.
    std::shared_ptr<int> applied = std::make_shared<int>(0);
};

// One case: the message, the result apply must give, and the effect read back afterwards.
struct Case
{
    ParamInputMessage message;
    // Does not mean that the value changed: picking a disabled choice gives true while the value
    // stays where it was.
    bool result;
    // Must run after apply(). It holds the target by shared_ptr, so the target outlives the
    // function that built the row.
    std::function<std::string()> effect;
    std::string expected;
};

// Only Input is named at the call; the field types are deduced and passed on unchanged. A row that
// addresses a target through an interface or a base class therefore converts the pointer itself.
template <typename Input, typename... Fields>
ParamInputMessage msg(Fields&&... fields)
{
    return zk::make_input_message<Input>(-1.0, ChangeSource::GUI, std::forward<Fields>(fields)...);
}

// One row per kind (some kinds have several), each with its own small fixture.
std::vector<std::pair<const char*, std::function<Case()>>> rows()
{
    using namespace zk;
    // The rows hold functions instead of finished cases, so each fixture is built when the loop
    // reaches it and no row can disturb another. The number that opens a name must equal the
    // variant index of the payload, and a new kind needs a row of its own.
    return {
        { "0 heap", [] {
             auto heap = std::make_unique<FlagMessage>();
             // Copied out before the move below, after which heap is null and can no longer be
             // asked.
             auto applied = heap->applied;
             heap->param = plain(1);
             return Case{ ParamInputMessage(std::move(heap)), true, [applied] { return text(*applied); }, "1" };
         } },
        { "0 heap without target", [] {
             // The param member stays unset here. The count of 0 shows that the outer message
             // gives up before it calls the heap message's own apply().
             auto heap = std::make_unique<FlagMessage>();
             auto applied = heap->applied;
             return Case{ ParamInputMessage(std::move(heap)), false, [applied] { return text(*applied); }, "0" };
         } },
        { "1 phase add clamps", [] {
             // 0.9 + 0.3 would be 1.2; the phase stops at 1.
             auto p = range(5);
             p->getAnimator().setPhaseSource(std::make_shared<DrivingSource>(0.9));
             return Case{ msg<ParamPhaseInput>(p, 0.3, Op::Add), true,
                          [p] { return text(p->getAnimator().getPhaseSource()->getPhase()); }, "1" };
         } },
        { "1 phase multiply", [] {
             // A phase does not take Multiply: the message reports false and 0.9 stays, where the
             // product would have been 0.27.
             auto p = range(5);
             p->getAnimator().setPhaseSource(std::make_shared<DrivingSource>(0.9));
             return Case{ msg<ParamPhaseInput>(p, 0.3, Op::Multiply), false,
                          [p] { return text(p->getAnimator().getPhaseSource()->getPhase()); }, "0.9" };
         } },
        { "2 normalized add", [] {
             // The addition happens in normalized units: 5 in 0..10 is 0.5, plus 0.25 gives 0.75,
             // which is 7.5.
             auto p = range(5);
             return Case{ msg<ParamNormalizedValueInput>(std::shared_ptr<RangedParamInterface>(p), 0.25, Op::Add), true,
                          [p] { return text(p->getValue()); }, "7.5" };
         } },
        { "2 normalized on a disabled parameter", [] {
             // Setting 0.0 would have moved the value to 0, so the 5 read back shows that nothing
             // was applied.
             auto p = range(5);
             p->setEnabled(false);
             return Case{ msg<ParamNormalizedValueInput>(std::shared_ptr<RangedParamInterface>(p), 0.0, Op::Set), false,
                          [p] { return text(p->getValue()); }, "5" };
         } },
        { "3 bool set", [] {
             auto p = plain(false);
             return Case{ msg<ParamValueInput<bool>>(p, true, Op::Set), true, [p] { return text(p->getValue()); }, "1" };
         } },
        { "3 bool add", [] {
             // A bool takes no arithmetic; Add is refused and false stays.
             auto p = plain(false);
             return Case{ msg<ParamValueInput<bool>>(p, true, Op::Add), false, [p] { return text(p->getValue()); }, "0" };
         } },
        { "4 int 7 / 2", [] {
             auto p = plain(7);
             return Case{ msg<ParamValueInput<int>>(p, 2, Op::Divide), true, [p] { return text(p->getValue()); }, "3" };
         } },
        { "4 int -7 / 2", [] {
             // Integer division truncates toward zero, so -7 / 2 is -3 and not the -4 that
             // rounding down would give.
             auto p = plain(-7);
             return Case{ msg<ParamValueInput<int>>(p, 2, Op::Divide), true, [p] { return text(p->getValue()); }, "-3" };
         } },
        { "4 int / 0", [] {
             // Integer division by zero is undefined in C++, so the message must refuse it before
             // dividing and leave the 7 alone.
             auto p = plain(7);
             return Case{ msg<ParamValueInput<int>>(p, 0, Op::Divide), false, [p] { return text(p->getValue()); }, "7" };
         } },
        { "4 int INT_MIN / -1", [] {
             // The quotient would be 2147483648, one more than an int can hold. That division is
             // undefined as well and has to be caught apart from the zero case.
             auto p = plain(INT_MIN);
             return Case{ msg<ParamValueInput<int>>(p, -1, Op::Divide), false, [p] { return text(p->getValue()); },
                          text(INT_MIN) };
         } },
        { "4 int INT_MAX + 1 wraps", [] {
             // Counts as applied although the sum does not fit. A plain signed addition would be
             // undefined behaviour here, so the wrap to INT_MIN must not be left to signed
             // arithmetic.
             auto p = plain(INT_MAX);
             return Case{ msg<ParamValueInput<int>>(p, 1, Op::Add), true, [p] { return text(p->getValue()); },
                          text(INT_MIN) };
         } },
        { "4 int unknown operation", [] {
             // An operation value that is none of those handled must fall through to a refusal,
             // not to one of the real operations.
             auto p = plain(7);
             return Case{ msg<ParamValueInput<int>>(p, 2, static_cast<Op>(5)), false, [p] { return text(p->getValue()); },
                          "7" };
         } },
        { "5 unsigned char 0 - 1", [] {
             // The result is reduced modulo 256, so 0 - 1 is 255.
             auto p = plain<unsigned char>(0);
             return Case{ msg<ParamValueInput<unsigned char>>(p, static_cast<unsigned char>(1), Op::Subtract), true,
                          [p] { return text(int(p->getValue())); }, "255" };
         } },
        { "5 unsigned char / 0", [] {
             auto p = plain<unsigned char>(9);
             return Case{ msg<ParamValueInput<unsigned char>>(p, static_cast<unsigned char>(0), Op::Divide), false,
                          [p] { return text(int(p->getValue())); }, "9" };
         } },
        { "6 unsigned short 65535 * 65535", [] {
             // Both operands promote to int, where 65535 * 65535 = 4294836225 overflows a 32-bit
             // int and is undefined. The product has to be formed in an unsigned type; reduced
             // modulo 65536 it is 1.
             auto p = plain<unsigned short>(65535);
             return Case{ msg<ParamValueInput<unsigned short>>(p, static_cast<unsigned short>(65535), Op::Multiply), true,
                          [p] { return text(p->getValue()); }, "1" };
         } },
        { "7 unsigned int 0 - 1", [] {
             // Unsigned subtraction wraps modulo 2 to the 32nd, which makes 0 - 1 the largest
             // value.
             auto p = plain<unsigned int>(0);
             return Case{ msg<ParamValueInput<unsigned int>>(p, 1u, Op::Subtract), true,
                          [p] { return text(p->getValue()); }, "4294967295" };
         } },
        { "7 unsigned int / 0", [] {
             auto p = plain<unsigned int>(5);
             return Case{ msg<ParamValueInput<unsigned int>>(p, 0u, Op::Divide), false,
                          [p] { return text(p->getValue()); }, "5" };
         } },
        { "8 unsigned 64 set", [] {
             // 1 << 40 needs more than 32 bits; a value squeezed through a 32-bit type on the way
             // would arrive as 0.
             auto p = plain<unsigned long long>(1);
             return Case{ msg<ParamValueInput<unsigned long long>>(p, 1ull << 40, Op::Set), true,
                          [p] { return text(p->getValue()); }, text(1ull << 40) };
         } },
        { "8 unsigned 64 add", [] {
             // The 64-bit kind refuses Add, unlike the narrower unsigned kinds above.
             auto p = plain<unsigned long long>(1);
             return Case{ msg<ParamValueInput<unsigned long long>>(p, 2ull, Op::Add), false,
                          [p] { return text(p->getValue()); }, "1" };
         } },
        { "9 double / 0", [] {
             // Unlike the integer kinds, a double lets the division through and holds infinity
             // afterwards. The expected "1" is the text of a true isinf, not the value.
             auto p = plain(1.0);
             return Case{ msg<ParamValueInput<double>>(p, 0.0, Op::Divide), true,
                          [p] { return text(std::isinf(p->getValue())); }, "1" };
         } },
        { "10 text add", [] {
             // Add does not concatenate: it is refused and the text stays "a".
             auto p = plain(std::string("a"));
             return Case{ msg<ParamValueInput<std::string>>(p, std::string("b"), Op::Add), false,
                          [p] { return p->getValue(); }, "a" };
         } },
        { "10 text set", [] {
             auto p = plain(std::string("a"));
             return Case{ msg<ParamValueInput<std::string>>(p, std::string("b"), Op::Set), true,
                          [p] { return p->getValue(); }, "b" };
         } },
        { "11 colour set", [] {
             // The parameter starts red and is addressed through its Parameter<Color> base.
             // Reading the Blue channel shows that the separate channel parameter followed the new
             // colour.
             auto p = colour();
             std::shared_ptr<Parameter<Color>> base = p;
             return Case{ msg<ParamValueInput<Color>>(base, Color(0, 0, 1, 1), Op::Set), true,
                          [p] { return text(p->getChannel(ParamColor::Blue)->getValue()); }, "1" };
         } },
        { "12 expression on text", [] {
             auto p = std::make_shared<Param<std::string>>("S", std::string());
             return Case{ msg<ParamExpressionInput>(std::shared_ptr<ParamBase>(p), std::string("hello")), true,
                          [p] { return p->getValue(); }, "hello" };
         } },
        { "12 expression on a choice", [] {
             // The expression is matched against the choice names: "C" selects the value 2.
             auto p = choices();
             return Case{ msg<ParamExpressionInput>(std::shared_ptr<ParamBase>(p), std::string("C")), true,
                          [p] { return text(p->getValue()); }, "2" };
         } },
        { "12 expression on an int", [] {
             // A plain int does not parse the text, so even a well-formed number is refused and 4
             // stays.
             auto p = plain(4);
             return Case{ msg<ParamExpressionInput>(std::shared_ptr<ParamBase>(p), std::string("5")), false,
                          [p] { return text(p->getValue()); }, "4" };
         } },
        { "13 choice index", [] {
             auto p = choices();
             return Case{ msg<ParamChoiceIndexInput>(std::shared_ptr<GenericParamChoice>(p), 2ull), true,
                          [p] { return text(p->getValue()); }, "2" };
         } },
        { "13 disabled choice", [] {
             // The result is true although the value stays at 0, whereas the disabled parameter in
             // the next row gives false. Callers cannot use the result to tell whether the choice
             // moved.
             auto p = choices();
             p->getChoiceByIndex(2)->enabled = false;
             return Case{ msg<ParamChoiceIndexInput>(std::shared_ptr<GenericParamChoice>(p), 2ull), true,
                          [p] { return text(p->getValue()); }, "0" };
         } },
        { "13 disabled parameter", [] {
             auto p = choices();
             p->setEnabled(false);
             return Case{ msg<ParamChoiceIndexInput>(std::shared_ptr<GenericParamChoice>(p), 2ull), false,
                          [p] { return text(p->getValue()); }, "0" };
         } },
        { "14 start clamps 1.5", [] {
             // Compared with a bound because the start need only end close to 1; the expected "1"
             // is the text of that comparison, not the start itself.
             auto p = range(5);
             return Case{ msg<ParamRangeStartInput>(std::shared_ptr<RangedParamInterface>(p), 1.5), true,
                          [p] { return text(p->getStartStopRangeNormalized().min > 0.99); }, "1" };
         } },
        { "14 start clamps -0.2", [] {
             // The start is raised to 0.5 first, so that the 0 read back can only come from the
             // message.
             auto p = range(5);
             p->setStartStopRangeNormalized(ValueRange<double>(0.5, 1.0), ValueChangeInfo());
             return Case{ msg<ParamRangeStartInput>(std::shared_ptr<RangedParamInterface>(p), -0.2), true,
                          [p] { return text(p->getStartStopRangeNormalized().min); }, "0" };
         } },
        { "15 stop does not clamp", [] {
             // Start and stop differ on purpose in this table: the same 1.5 that is held back as a
             // start is kept unchanged as a stop.
             auto p = range(5);
             return Case{ msg<ParamRangeStopInput>(std::shared_ptr<RangedParamInterface>(p), 1.5), true,
                          [p] { return text(p->getStartStopRangeNormalized().max); }, "1.5" };
         } },
        { "16 start and stop", [] {
             // Sent as normalized values and read back as absolute ones: 0.25 and 0.5 of 0..10 are
             // 2.5 and 5.
             auto p = range(5);
             return Case{ msg<ParamRangeStartStopInput>(std::shared_ptr<RangedParamInterface>(p), 0.25, 0.5), true,
                          [p] { return text(p->getStartStopRange().min) + ".." + text(p->getStartStopRange().max); },
                          "2.5..5" };
         } },
        { "17 user state", [] {
             auto p = range(5);
             return Case{ msg<ParamUserStateChange>(std::shared_ptr<ParamBase>(p), ParamUserState::Editing), true,
                          [p] { return text(int(p->getUserState())); }, "1" };
         } },
        { "18 reset", [] {
             auto p = range(5);
             p->setUserStateSync(ParamUserState::Editing, ChangeSource::GUI);
             return Case{ msg<ParamReset>(std::shared_ptr<ParamBase>(p), false), true,
                          [p] { return text(p->getValue()); }, "5" };
         } },
        { "19 alternative name", [] {
             auto p = range(5);
             return Case{ msg<ParamAltNameInput>(std::shared_ptr<ParamBase>(p), std::string("Other")), true,
                          [p] { return p->getAltName(); }, "Other" };
         } },
        { "20 trigger", [] {
             auto p = std::make_shared<ParamTrigger>("T");
             return Case{ msg<ParamTriggerInput>(p), true, [p] { return text(p->consumeTriggered()); }, "1" };
         } },
        { "21 absolute start and stop", [] {
             auto p = range(5);
             return Case{ msg<ParamRangeAbsoluteStartStopInput>(p, ValueRange<double>(2.0, 4.0)), true,
                          [p] { return text(p->getStartStopRange().min) + ".." + text(p->getStartStopRange().max); },
                          "2..4" };
         } },
        { "22 link without a link phase source", [] {
             // The first pointer is the master and the second the target. The target has no phase
             // source that can link, so the message fails, and the empty trace shows that its
             // listener was told nothing.
             auto master = range(1);
             auto p = range(5);
             auto listener = std::make_shared<zktest::RecordingListener>();
             p->addListener(*listener, false);
             return Case{ msg<ParamLinkInput>(std::shared_ptr<ParamBase>(master), std::shared_ptr<ParamBase>(p),
                                              std::string("x")),
                          false, [p, listener] { p->removeListener(*listener); return listener->trace(); }, "" };
         } },
        { "23 increment", [] {
             // One step on this range is 1, so 5 goes to 6 here and to 4 in the next row.
             auto p = range(5);
             return Case{ msg<ParamIncrementInput>(p, true), true, [p] { return text(p->getValue()); }, "6" };
         } },
        { "24 decrement", [] {
             auto p = range(5);
             return Case{ msg<ParamDecrementInput>(p, true), true, [p] { return text(p->getValue()); }, "4" };
         } },
        { "25 multiply", [] {
             // The factor is 2. Starting from 4 keeps the product at 8, inside 0..10, so no limit
             // can hide it.
             auto p = range(4);
             return Case{ msg<ParamMultiplyInput>(p, true), true, [p] { return text(p->getValue()); }, "8" };
         } },
        { "26 divide", [] {
             auto p = range(5);
             return Case{ msg<ParamDivideInput>(p, true), true, [p] { return text(p->getValue()); }, "2.5" };
         } },
        { "27 default", [] {
             // Moved to 9 first, so the 5 read back shows a return to the value given at
             // construction.
             auto p = range(5);
             p->setValue(9.0, ValueChangeInfo());
             return Case{ msg<ParamDefaultInput>(std::shared_ptr<ParamBase>(p)), true,
                          [p] { return text(p->getValue()); }, "5" };
         } },
        { "28 previous choice", [] {
             // Two changes build a history of 0, 1, 3. The message returns to the value held
             // before the current one, which is 1, and not to the neighbouring choice 2.
             auto p = choices();
             p->setValue(1, ValueChangeInfo());
             p->setValue(3, ValueChangeInfo());
             return Case{ msg<ParamChoiceReturnInput>(std::shared_ptr<GenericParamChoice>(p)), true,
                          [p] { return text(p->getValue()); }, "1" };
         } },
        { "29 next choice wraps", [] {
             auto p = choices();
             p->setValue(3, ValueChangeInfo());
             return Case{ msg<ParamChoiceIncrementInput>(std::shared_ptr<GenericParamChoice>(p)), true,
                          [p] { return text(p->getValue()); }, "0" };
         } },
        { "30 previous choice wraps", [] {
             auto p = choices();
             return Case{ msg<ParamChoiceDecrementInput>(std::shared_ptr<GenericParamChoice>(p)), true,
                          [p] { return text(p->getValue()); }, "3" };
         } },
        { "31 random choice among the enabled", [] {
             // Only index 1 stays enabled, which makes the random pick predictable. The current
             // choice 3 is disabled too, so staying put would fail the row.
             auto p = choices();
             p->setValue(3, ValueChangeInfo());
             for (size_t i : { 0, 2, 3 })
                 p->getChoiceByIndex(i)->enabled = false;
             return Case{ msg<ParamRandomChoiceInput>(std::shared_ptr<GenericParamChoice>(p)), true,
                          [p] { return text(p->getValue()); }, "1" };
         } },
        { "32 absolute start", [] {
             // Absolute units, in contrast to kind 14: 3.0 is taken as it is, where the normalized
             // kind would hold it to the top of the range.
             auto p = range(5);
             return Case{ msg<ParamAbsoluteRangeStartInput>(p, 3.0), true,
                          [p] { return text(p->getStartStopRange().min); }, "3" };
         } },
        { "33 absolute stop", [] {
             auto p = range(5);
             return Case{ msg<ParamAbsoluteRangeStopInput>(p, 7.0), true,
                          [p] { return text(p->getStartStopRange().max); }, "7" };
         } },
        { "34 minimum", [] {
             // The limits themselves move and may go outside the original 0..10, here to -10 and
             // in the next row up to 20.
             auto p = range(5);
             return Case{ msg<ParamRangeMinInput>(p, -10.0), true, [p] { return text(p->getMinMaxRange().min); }, "-10" };
         } },
        { "35 maximum", [] {
             auto p = range(5);
             return Case{ msg<ParamRangeMaxInput>(p, 20.0), true, [p] { return text(p->getMinMaxRange().max); }, "20" };
         } },
        { "36 state release tells of a value change", [] {
             // No value is set, yet the listener must record one call while the value stays 5. The
             // closure shares the listener and takes it off the parameter before either one goes
             // away.
             auto p = range(5);
             auto listener = std::make_shared<zktest::RecordingListener>();
             p->addListener(*listener, false);
             return Case{ msg<ParamStateReleaseInput>(std::shared_ptr<ParamBase>(p)), true,
                          [p, listener] {
                              p->removeListener(*listener);
                              return listener->trace() + " " + text(p->getValue());
                          },
                          "V16 5" };
         } },
        { "37 toggle a bool", [] {
             auto p = std::make_shared<Param<bool>>("B", false);
             return Case{ msg<ParamToggleInput>(std::shared_ptr<ParamBase>(p)), true,
                          [p] { return text(p->getValue()); }, "1" };
         } },
        { "37 toggle at the midpoint goes to the start", [] {
             // A toggle jumps to the end of the start/stop range on the far side of the midpoint.
             // Exactly 5 in 0..10 counts as the upper half and goes to 0, while 2 in the next row
             // goes to 10.
             auto p = range(5);
             return Case{ msg<ParamToggleInput>(std::shared_ptr<ParamBase>(p)), true,
                          [p] { return text(p->getValue()); }, "0" };
         } },
        { "37 toggle near the start goes to the stop", [] {
             auto p = range(2);
             return Case{ msg<ParamToggleInput>(std::shared_ptr<ParamBase>(p)), true,
                          [p] { return text(p->getValue()); }, "10" };
         } },
        { "38 insert at 0", [] {
             // Index 0 puts the entry in front of Black. The first 11 characters are just enough
             // for the new name and its neighbour.
             auto p = colour();
             return Case{ msg<ColorPaletteInsertEntryInput>(p, Color(1, 0, 0, 1), optional<int32_t>(0)), true,
                          [p] { return paletteNames(*p).substr(0, 11); }, "Red 2,Black" };
         } },
        { "38 append", [] {
             // An empty optional means the end of the palette, so this row cuts its 11 characters
             // from the back of the list.
             auto p = colour();
             return Case{ msg<ColorPaletteInsertEntryInput>(p, Color(1, 0, 0, 1), optional<int32_t>()), true,
                          [p] { return paletteNames(*p).substr(paletteNames(*p).size() - 11); }, "White,Red 2" };
         } },
        { "39 duplicate", [] {
             // The copy of entry 1 takes the place of the original and pushes it back: "Red 2"
             // stands before "Red". The cut after 19 characters falls inside "Green".
             auto p = colour();
             return Case{ msg<ColorPaletteDuplicateEntryInput>(p, 1), true,
                          [p] { return paletteNames(*p).substr(0, 19); }, "Black,Red 2,Red,Gre" };
         } },
        { "40 remove", [] {
             auto p = colour();
             return Case{ msg<ColorPaletteRemoveEntryInput>(p, 0), true,
                          [p] { return paletteNames(*p).substr(0, 9); }, "Red,Green" };
         } },
        { "41 move", [] {
             // The target index counts positions before the entry is taken out. Moving 0 to 2
             // places Black in front of Green, which was entry 2, so Black ends at index 1.
             auto p = colour();
             return Case{ msg<ColorPaletteMoveEntryInput>(p, 0, 2), true,
                          [p] { return paletteNames(*p).substr(0, 15); }, "Red,Black,Green" };
         } },
        { "42 change", [] {
             // Only the colour is replaced. The entry is now opaque white, with all four bytes
             // full, but is still named Black.
             auto p = colour();
             return Case{ msg<ColorPaletteChangeEntryInput>(p, 0, Color(1, 1, 1, 1)), true,
                          [p] { return text(p->getColorPalette()->getColor(0).rgba()) + " " + p->getColorPalette()->getName(0); },
                          "4294967295 Black" };
         } },
        { "43 clear", [] {
             auto p = colour();
             return Case{ msg<ColorPaletteClearInput>(p), true, [p] { return text(p->getColorPalette()->size()); }, "0" };
         } },
        { "44 to default", [] {
             // Emptied first, so that a true isPaletteAtDefault() has to come from the message.
             auto p = colour();
             p->getColorPalette()->clear();
             return Case{ msg<ColorPaletteToDefaultInput>(p), true,
                          [p] { return text(p->getColorPalette()->isPaletteAtDefault()); }, "1" };
         } },
        { "45 sort by blue", [] {
             // The order rises with the blue component, so an entry as far back as index 8 must
             // have full blue.
             auto p = colour();
             return Case{ msg<ColorPaletteSortInput>(p, ColorPalette::Blue), true,
                          [p] { return text(p->getColorPalette()->getColor(8).b); }, "1" };
         } },
        { "46 flip", [] {
             // The far end of the palette comes to the front, and the entry found there is called
             // "White 2", so names are not simply carried over.
             auto p = colour();
             return Case{ msg<ColorPaletteFlipInput>(p), true, [p] { return p->getColorPalette()->getName(0); },
                          "White 2" };
         } },
        { "47 palette state", [] {
             // The state comes from a second, flipped parameter. An untouched palette starts with
             // Black, so "White 2" at the front shows that the XML was read in.
             auto source = colour();
             source->getColorPalette()->flip();
             const std::string xml = XmlUtils::writeXmlToString(*source->getColorPalette(), true);
             auto p = colour();
             return Case{ msg<ColorPaletteStateInput>(p, xml), true, [p] { return p->getColorPalette()->getName(0); },
                          "White 2" };
         } },
        { "47 palette state that does not parse", [] {
             // The XML breaks off inside an attribute. The message must report false and leave the
             // existing entries in place, not half replaced.
             auto p = colour();
             return Case{ msg<ColorPaletteStateInput>(p, std::string("<ColorPalette><Params name=")), false,
                          [p] { return paletteNames(*p).substr(0, 9); }, "Black,Red" };
         } },
        { "48 duration unit and value", [] {
             // The three parts read back are the unit, the value and the trigger that disables
             // scaling. The value is exactly the 50 that was sent, so the change of unit did not
             // rescale it.
             auto p = std::make_shared<ParamDuration>("D", Duration(5.0, Duration::Seconds),
                                                      ValueRange<double>(0.0, 100.0));
             return Case{ msg<DurationChangeUnitAndValueInput>(p, 1, 50.0), true,
                          [p] {
                              return text(p->getDurationType()->getValue()) + " " + text(p->getValue()) + " " +
                                     text(p->getDisableScaling()->consumeTriggered());
                          },
                          "1 50 1" };
         } },
    };
}

TEST(ParamInputMessageTest, EachKindAppliesAsItsRowSays)
{
    std::vector<int> kindsSeen;
    for (const auto& [name, make] : rows())
    {
        Case c = make();
        kindsSeen.push_back(static_cast<int>(c.message.payload.index()));
        // atoi reads the leading digits and stops at the space, so "13 choice index" gives 13.
        // This ties each row name to the kind it really sends.
        EXPECT_EQ(std::atoi(name), static_cast<int>(c.message.payload.index())) << name;
        EXPECT_EQ(c.message.group, zk::MessageGroup::Single) << name;
        // apply() runs once and before effect(), since the closure reads what the message left
        // behind.
        EXPECT_EQ(c.message.apply(), c.result) << name;
        EXPECT_EQ(c.effect(), c.expected) << name;
    }
    // unique drops only neighbouring duplicates, so the list is sorted first. The distinct kinds
    // must then equal the number of variant alternatives, and a kind added without a row fails
    // here.
    std::sort(kindsSeen.begin(), kindsSeen.end());
    kindsSeen.erase(std::unique(kindsSeen.begin(), kindsSeen.end()), kindsSeen.end());
    EXPECT_EQ(kindsSeen.size(), std::variant_size_v<zk::ParamInputVariant>);
}

// Every kind with an empty target does nothing, says so, and belongs to the input thread.
template <size_t... I>
void checkEmptyTargets(std::index_sequence<I...>)
{
    (
        [] {
            // in_place_index needs a constant, so a lambda is run for each index through a comma
            // fold instead of a loop. It value-initialises the alternative, which leaves its
            // target pointer empty.
            const ParamInputMessage message(-1.0, ChangeSource::GUI, zk::ParamInputVariant(std::in_place_index<I>),
                                            zk::MessageGroup::Single);
            EXPECT_FALSE(message.apply()) << "kind " << I;
            EXPECT_EQ(message.threadAffinity(), zk::ParamBase::ThreadAffinity::Input) << "kind " << I;
        }(),
        ...);
}

TEST(ParamInputMessageTest, EmptyTargetsDoNothingOnTheInputThread)
{
    checkEmptyTargets(std::make_index_sequence<std::variant_size_v<zk::ParamInputVariant>>());
}

// A ranged interface that is no parameter.
struct BareRanged : zk::RangedParamInterface
{
    // There is no ParamBase behind this object, so looking for one must come back empty instead of
    // reusing an earlier answer.
    bool setValueNormalized(double, zk::ValueChangeInfo) override { return false; }
    void setStartValueNormalized(double, zk::ValueChangeInfo) override {}
    void setStopValueNormalized(double, zk::ValueChangeInfo) override {}
    void setStartStopRangeNormalized(const zk::ValueRange<double>&, zk::ValueChangeInfo) override {}
    zk::ValueRange<double> getStartStopRangeNormalized() const override { return {}; }
    double getValueNormalized() const override { return 0.0; }
};

// A range whose parts lie elsewhere in the whole object than in a plain range.
struct Padding
{
    // Being polymorphic, Padding can sit at the front of PaddedRange in the usual object layouts.
    // Without a virtual function ParamRange could be placed first, and its parts would then lie
    // just as in a plain range.
    virtual ~Padding() = default;
    char bytes[40] = {};
};
struct PaddedRange : Padding, zk::ParamRange
{
    PaddedRange() : zk::ParamRange("P", 1.0, zk::ValueRange<double>(0.0, 10.0)) {}
};

// The thread of a message to an interface is its own parameter's, whatever was asked on this
// thread before: another parameter of the same type, one laid out differently, or an interface
// that is no parameter at all.
TEST(ParamInputMessageTest, AnInterfaceFindsItsOwnParameterWhateverCameBefore)
{
    using Affinity = zk::ParamBase::ThreadAffinity;
    // This range and the next share a type but differ in affinity, so an answer remembered for the
    // type instead of the object would fail.
    auto control = range(1);
    control->setThreadAffinity(Affinity::Control);
    auto message = range(2);
    message->setThreadAffinity(Affinity::Message);
    auto padded = std::make_shared<PaddedRange>();
    padded->setThreadAffinity(Affinity::Message);
    auto paddedControl = std::make_shared<PaddedRange>();
    paddedControl->setThreadAffinity(Affinity::Control);
    const std::shared_ptr<zk::RangedParamInterface> bare = std::make_shared<BareRanged>();
    // The order of the rows is part of the test. Types and layouts alternate, and the first
    // targets come back at the end, so a result kept from the row before would show.
    const struct
    {
        const char* name;
        std::shared_ptr<zk::RangedParamInterface> target;
        Affinity expected;
    } cases[] = {
        { "control range", control, Affinity::Control },
        { "message range of the same type", message, Affinity::Message },
        { "padded range", padded, Affinity::Message },
        { "padded range on the control thread", paddedControl, Affinity::Control },
        { "no parameter", bare, Affinity::Input },
        { "control range again", control, Affinity::Control },
        { "no parameter again", bare, Affinity::Input },
        { "message range again", message, Affinity::Message },
    };
    for (const auto& c : cases)
        EXPECT_EQ(msg<zk::ParamRangeStartInput>(c.target, 0.5).threadAffinity(), c.expected) << c.name;
}

// A range with a second ranged face at another place in the same object.
struct TwinRanged : zk::ParamRange, BareRanged
{
    // Inherits the ranged interface twice, once through ParamRange and once through BareRanged, so
    // a pointer to the interface must say which of the two is meant.
    TwinRanged() : zk::ParamRange("T", 5.0, zk::ValueRange<double>(0.0, 10.0)) {}
};

// Applying a value on one thread finds each target's own parameter and kind whatever it applied
// before: an event after a range of the same value is told always, a range after an event only of
// a change, an interface that is no parameter does nothing, and the two faces of one type each
// find the parameter behind them.
TEST(ParamInputMessageTest, AValueFindsItsOwnParameterWhateverWasAppliedBefore)
{
    auto plainRange = range(5);
    auto padded = std::make_shared<PaddedRange>();
    // Moves the value to 5, whose normalized form 0.5 is exact in binary. Sending back the value
    // it reports is then no change, which the expected count of 0 depends on.
    padded->setValueNormalized(0.5, zk::ValueChangeInfo());
    auto event = std::make_shared<zk::ParamEvent>("E");
    auto twin = std::make_shared<TwinRanged>();
    // Same type as twin but disabled, so the outcome must depend on the object found and not on
    // its type.
    auto offTwin = std::make_shared<TwinRanged>();
    offTwin->setEnabled(false);
    // Shares ownership with the twin while pointing at one chosen base, by way of the aliasing
    // constructor of shared_ptr. The cast selects the face; a direct conversion would be
    // ambiguous.
    const auto rangeFace = [](const std::shared_ptr<TwinRanged>& t) {
        return std::shared_ptr<zk::RangedParamInterface>(t, static_cast<zk::ParamRange*>(t.get()));
    };
    const auto otherFace = [](const std::shared_ptr<TwinRanged>& t) {
        return std::shared_ptr<zk::RangedParamInterface>(t, static_cast<BareRanged*>(t.get()));
    };
    const std::shared_ptr<zk::RangedParamInterface> bare = std::make_shared<BareRanged>();
    const struct
    {
        const char* name;
        std::shared_ptr<zk::RangedParamInterface> target;
        zk::ParamBase* heardOn; // null: no parameter to listen to
        // For the twin's other face this is true although BareRanged::setValueNormalized returns
        // false, so the result is not that call's return value. The disabled twin gives false
        // through either face.
        bool applies;
        int heard; // value calls for a set to the value it has
    } cases[] = {
        { "range", plainRange, plainRange.get(), true, 0 },
        { "event after a range", event, event.get(), true, 1 },
        { "range after an event", plainRange, plainRange.get(), true, 0 },
        { "padded range", padded, padded.get(), true, 0 },
        { "no parameter", bare, nullptr, false, 0 },
        { "event after no parameter", event, event.get(), true, 1 },
        { "twin through its range", rangeFace(twin), twin.get(), true, 0 },
        { "disabled twin through its other face", otherFace(offTwin), offTwin.get(), false, 0 },
        { "twin through its other face", otherFace(twin), twin.get(), true, 0 },
        { "disabled twin through its range", rangeFace(offTwin), offTwin.get(), false, 0 },
        { "event again", event, event.get(), true, 1 },
    };
    for (const auto& c : cases)
    {
        // A new listener for each row starts its count at zero. It is removed again below, because
        // the parameters are used by later rows while the listener ends with this one.
        zktest::RecordingListener listener;
        if (c.heardOn)
            c.heardOn->addListener(listener, false);
        // Sends each target the value it already reports. A range has nothing to tell then, while
        // an event is still heard once.
        const ParamInputMessage m = zk::make_input_message<zk::ParamNormalizedValueInput>(
            -1.0, ChangeSource::Keyboard, c.target, c.target->getValueNormalized(), Op::Set);
        EXPECT_EQ(m.apply(), c.applies) << c.name;
        EXPECT_EQ(listener.valueCalls(), c.heard) << c.name;
        if (c.heardOn)
            c.heardOn->removeListener(listener);
    }
}

TEST(ParamInputMessageTest, AffinityIsTheTargetsAndBuildersStampTheTime)
{
    auto master = range(1);
    auto target = range(2);
    master->setThreadAffinity(zk::ParamBase::ThreadAffinity::Control);
    target->setThreadAffinity(zk::ParamBase::ThreadAffinity::Message);
    // A link message carries two parameters with different affinities and must follow the target,
    // here Message, and not the master.
    EXPECT_EQ(msg<zk::ParamLinkInput>(std::shared_ptr<zk::ParamBase>(master), std::shared_ptr<zk::ParamBase>(target),
                                      std::string())
                  .threadAffinity(),
              zk::ParamBase::ThreadAffinity::Message);
    EXPECT_EQ(msg<zk::ParamRangeStartInput>(std::shared_ptr<zk::RangedParamInterface>(master), 0.5).threadAffinity(),
              zk::ParamBase::ThreadAffinity::Control);

    // Unlike msg(), which passes a fixed -1.0, the builder reads the clock itself. The stamp must
    // lie between two readings taken around it; equal ticks are allowed at both ends.
    const double before = zk::getTickCount();
    const ParamInputMessage stamped = zk::make_phase_operation_message(target, 0.5, Op::Set, ChangeSource::MIDI);
    EXPECT_GE(stamped.time, before);
    EXPECT_LE(stamped.time, zk::getTickCount());
    EXPECT_EQ(stamped.group, zk::MessageGroup::Single);
    EXPECT_EQ(stamped.source, ChangeSource::MIDI);
}

// An event parameter's change type comes from the source, whatever the caller put in.
TEST(ParamInputMessageTest, EventChangeTypeFollowsTheSource)
{
    const struct
    {
        ChangeSource source;
        // The same silent change is passed in for each source: MIDI notes, the keyboard and OSC
        // are heard in spite of it, the GUI is not.
        int heard;
    } cases[] = { { ChangeSource::MIDINote, 1 }, { ChangeSource::Keyboard, 1 }, { ChangeSource::OSC, 1 },
                  { ChangeSource::GUI, 0 } };
    for (const auto& c : cases)
    {
        zktest::RecordingListener listener;
        // A new event for each source, so no row starts from a state that an earlier one left
        // behind.
        zk::ParamEvent event("E");
        event.addListener(listener, false);
        // Unchanged value: only an always-notify change reaches the listener.
        EXPECT_TRUE(zk::apply_param_normalized_value_operation(event, event.getValueNormalized(), Op::Set,
                                                               zk::ValueChangeInfo(zk::ChangeType_Silent, c.source)));
        EXPECT_EQ(listener.valueCalls(), c.heard) << static_cast<int>(c.source);
        event.removeListener(listener);
    }
}

} // namespace
