#pragma once

// The application's senders of parameter input: every change that an editor, a menu, the player
// or a shortcut makes to a parameter is built here as one input message and pushed to the root's
// input controller, which applies it later on the thread that the target names.
//
// zk::sendParamInput<Kind> takes the kind's payload values (in the order of the kind's fields;
// for a link the master), then the target, the change source, an optional time stamp (empty: the
// tick clock at the push) and the message group. Every operation code is Set. Text payloads are
// taken by rvalue and moved, so the caller's string is left empty.
//
// A send pushes nothing when the target is empty, when a ranged kind (normalised value, range
// start, stop, start-stop) is given a target that is not ranged, and when the root has no input
// controller (a root made without bit 0x20, none at all, or one shutting down). A phase,
// normalised-value, double-value, increment, decrement, multiply or divide send to a duration
// follows with a separate trigger of the duration's trigger parameter, with the same source,
// time and group.
//
// Any thread may send: the senders keep no state and the controller takes pushes from several
// threads at once. The change is not visible when the sender returns.

#include "tarnel/coreext/ZKParamUnsigned.h"

#include "animation/ZKTime.h"
#include "core/ZKOptional.h"
#include "params/messaging/ZKParamInputMessage.h"
#include "params/parameters/ZKParamDuration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zk {

class InputController;

namespace detail {

// The payload values of a kind, as the sender takes them.
template <typename... T>
struct SenderPayload
{
    using Types = std::tuple<T...>;
    static constexpr size_t count = sizeof...(T);
};

template <typename Kind>
struct SenderTraits;

template <> struct SenderTraits<ParamPhaseInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamNormalizedValueInput> : SenderPayload<double> {};
template <typename T> struct SenderTraits<ParamValueInput<T>> : SenderPayload<T> {};
template <> struct SenderTraits<ParamExpressionInput> : SenderPayload<std::string&&> {};
template <> struct SenderTraits<ParamChoiceIndexInput> : SenderPayload<uint64_t> {};
template <> struct SenderTraits<ParamRangeStartInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamRangeStopInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamRangeStartStopInput> : SenderPayload<double, double> {};
template <> struct SenderTraits<ParamUserStateChange> : SenderPayload<ParamUserState> {};
template <> struct SenderTraits<ParamReset> : SenderPayload<bool> {};
template <> struct SenderTraits<ParamAltNameInput> : SenderPayload<std::string&&> {};
template <> struct SenderTraits<ParamTriggerInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamRangeAbsoluteStartStopInput> : SenderPayload<ValueRange<double>> {};
template <> struct SenderTraits<ParamLinkInput> : SenderPayload<std::shared_ptr<ParamBase>> {};
template <> struct SenderTraits<ParamIncrementInput> : SenderPayload<bool> {};
template <> struct SenderTraits<ParamDecrementInput> : SenderPayload<bool> {};
template <> struct SenderTraits<ParamMultiplyInput> : SenderPayload<bool> {};
template <> struct SenderTraits<ParamDivideInput> : SenderPayload<bool> {};
template <> struct SenderTraits<ParamDefaultInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamChoiceReturnInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamChoiceIncrementInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamChoiceDecrementInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamRandomChoiceInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamAbsoluteRangeStartInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamAbsoluteRangeStopInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamRangeMinInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamRangeMaxInput> : SenderPayload<double> {};
template <> struct SenderTraits<ParamStateReleaseInput> : SenderPayload<> {};
template <> struct SenderTraits<ParamToggleInput> : SenderPayload<> {};
template <> struct SenderTraits<ColorPaletteInsertEntryInput> : SenderPayload<Color, optional<int32_t>> {};
template <> struct SenderTraits<ColorPaletteDuplicateEntryInput> : SenderPayload<int32_t> {};
template <> struct SenderTraits<ColorPaletteRemoveEntryInput> : SenderPayload<int32_t> {};
template <> struct SenderTraits<ColorPaletteMoveEntryInput> : SenderPayload<int32_t, int32_t> {};
template <> struct SenderTraits<ColorPaletteChangeEntryInput> : SenderPayload<int32_t, Color> {};
template <> struct SenderTraits<ColorPaletteClearInput> : SenderPayload<> {};
template <> struct SenderTraits<ColorPaletteToDefaultInput> : SenderPayload<> {};
template <> struct SenderTraits<ColorPaletteSortInput> : SenderPayload<ColorPalette::SortMode> {};
template <> struct SenderTraits<ColorPaletteFlipInput> : SenderPayload<> {};
template <> struct SenderTraits<ColorPaletteStateInput> : SenderPayload<std::string&&> {};
template <> struct SenderTraits<DurationChangeUnitAndValueInput> : SenderPayload<int32_t, double> {};

// Past the kind's payload a placeholder, so that the overloads for other payload counts are
// discarded by their constraint rather than rejected while their parameters are formed.
struct NoPayload
{
};

template <size_t I, typename Types>
struct PayloadType
{
    using type = NoPayload;
};

template <size_t I, typename... T>
    requires(I < sizeof...(T))
struct PayloadType<I, std::tuple<T...>>
{
    using type = std::tuple_element_t<I, std::tuple<T...>>;
};

template <typename Kind, size_t I>
using PayloadAt = typename PayloadType<I, typename SenderTraits<Kind>::Types>::type;

template <typename Kind>
inline constexpr size_t payloadCount = SenderTraits<Kind>::count;

// What the message's target must be: these kinds act on the ranged interface and refuse others.
template <typename Kind>
inline constexpr bool targetsRanged =
    std::is_same_v<Kind, ParamNormalizedValueInput> || std::is_same_v<Kind, ParamRangeStartInput> ||
    std::is_same_v<Kind, ParamRangeStopInput> || std::is_same_v<Kind, ParamRangeStartStopInput>;

// The kinds after which a duration's trigger follows.
template <typename Kind>
inline constexpr bool followsDuration =
    std::is_same_v<Kind, ParamPhaseInput> || std::is_same_v<Kind, ParamNormalizedValueInput> ||
    std::is_same_v<Kind, ParamValueInput<double>> || std::is_same_v<Kind, ParamIncrementInput> ||
    std::is_same_v<Kind, ParamDecrementInput> || std::is_same_v<Kind, ParamMultiplyInput> ||
    std::is_same_v<Kind, ParamDivideInput>;

template <typename Kind>
using KindTarget = typename decltype(Kind::param)::element_type;

// The target as the sender takes it: ranged kinds take any parameter and look for the interface.
template <typename Kind>
using SenderTarget = std::shared_ptr<std::conditional_t<targetsRanged<Kind>, ParamBase, KindTarget<Kind>>>;

// The root's input controller, or null when there is no root or it has none.
InputController* findInputController();
void push(InputController& controller, ParamInputMessage&& message);
void push(InputController& controller, std::vector<ParamInputMessage>&& messages);
// The thread's live batch, for the controller (what gathered for another is pushed first); null
// when no batch lives on the thread.
std::vector<ParamInputMessage>* batchFor(InputController& controller);

// As push, the message built from a kind where it goes: in a batch, in the batch's own storage.
template <typename Kind>
    requires(!std::is_lvalue_reference_v<Kind>)
void push(InputController& controller, double time, ChangeSource source, Kind&& kind, MessageGroup group)
{
    if (std::vector<ParamInputMessage>* batch = batchFor(controller))
        batch->emplace_back(time, source, std::in_place_type<Kind>, std::move(kind), group);
    else
        push(controller, ParamInputMessage(time, source, std::in_place_type<Kind>, std::move(kind), group));
}

inline double stamp(const optional<double>& time)
{
    return time ? *time : getTickCount();
}

// The kind's structure with the message's target and the payload; null target when the kind
// refuses the one given.
template <typename Kind, typename... Payload>
bool build(Kind& kind, const SenderTarget<Kind>& target, Payload&&... payload)
{
    if (!target)
        return false;
    std::shared_ptr<KindTarget<Kind>> messageTarget;
    if constexpr (targetsRanged<Kind>)
    {
        messageTarget = std::dynamic_pointer_cast<RangedParamInterface>(target);
        if (!messageTarget)
            return false;
    }
    else
    {
        messageTarget = target;
    }
    if constexpr (std::is_same_v<Kind, ParamLinkInput>)
        kind = Kind{ std::forward<Payload>(payload)..., std::move(messageTarget), std::string() };
    else
        kind = Kind{ std::move(messageTarget), std::forward<Payload>(payload)... };
    return true;
}

void sendDurationTrigger(const ParamBase* target, ChangeSource source, const optional<double>& time,
                         MessageGroup group);

// The payload is taken by value, so a text is moved out of its caller's string whether or not
// anything is sent.
template <typename Kind, typename... Payload>
void send(const SenderTarget<Kind>& target, ChangeSource source, const optional<double>& time, MessageGroup group,
          Payload... payload)
{
    if (!target || (targetsRanged<Kind> && !std::dynamic_pointer_cast<RangedParamInterface>(target)))
        return;
    InputController* controller = findInputController();
    if (!controller)
        return;
    const double at = stamp(time);
    Kind kind{};
    if (!build(kind, target, std::move(payload)...))
        return;
    push(*controller, at, source, std::move(kind), group);
    if constexpr (followsDuration<Kind>)
        sendDurationTrigger(target.get(), source, time, group);
}

template <typename Kind>
inline constexpr bool groupsEachSingle =
    std::is_same_v<Kind, ParamUserStateChange> || std::is_same_v<Kind, ParamChoiceIndexInput>;

template <typename Kind>
inline constexpr bool groupsByPosition =
    std::is_same_v<Kind, ParamValueInput<bool>> || std::is_same_v<Kind, ParamValueInput<int>> ||
    std::is_same_v<Kind, ParamValueInput<unsigned long long>> || std::is_same_v<Kind, ParamValueInput<double>>;

template <typename Kind>
void sendGroup(const PayloadAt<Kind, 0>& payload, const std::vector<SenderTarget<Kind>>& targets, ChangeSource source,
               const optional<double>& time)
{
    InputController* controller = findInputController();
    if (!controller)
        return;
    std::vector<ParamInputMessage> messages;
    messages.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
    {
        if (!targets[i])
            continue;
        // Positions count over the whole vector, empty entries included.
        MessageGroup group = MessageGroup::Single;
        if constexpr (groupsByPosition<Kind>)
            group = i == 0 ? MessageGroup::Begin : i + 1 == targets.size() ? MessageGroup::End : MessageGroup::Middle;
        const double at = stamp(time);
        Kind kind{};
        build(kind, targets[i], payload);
        messages.emplace_back(at, source, ParamInputVariant(std::in_place_type<Kind>, std::move(kind)), group);
    }
    if (!messages.empty())
        push(*controller, std::move(messages));
}

} // namespace detail

template <typename Kind>
    requires(detail::payloadCount<Kind> == 0)
void sendParamInput(const detail::SenderTarget<Kind>& target, ChangeSource source, const optional<double>& time = {},
                    MessageGroup group = MessageGroup::Single)
{
    detail::send<Kind>(target, source, time, group);
}

template <typename Kind>
    requires(detail::payloadCount<Kind> == 1)
void sendParamInput(detail::PayloadAt<Kind, 0> a, const detail::SenderTarget<Kind>& target, ChangeSource source,
                    const optional<double>& time = {}, MessageGroup group = MessageGroup::Single)
{
    detail::send<Kind>(target, source, time, group, static_cast<detail::PayloadAt<Kind, 0>&&>(a));
}

template <typename Kind>
    requires(detail::payloadCount<Kind> == 2)
void sendParamInput(detail::PayloadAt<Kind, 0> a, detail::PayloadAt<Kind, 1> b, const detail::SenderTarget<Kind>& target,
                    ChangeSource source, const optional<double>& time = {}, MessageGroup group = MessageGroup::Single)
{
    detail::send<Kind>(target, source, time, group, static_cast<detail::PayloadAt<Kind, 0>&&>(a),
                       static_cast<detail::PayloadAt<Kind, 1>&&>(b));
}

// The same payload to every parameter of the list as one group; empty entries are skipped. The
// user-state and choice-index messages are each marked single, the value kinds by their position
// in the list; the controller marks a group of more than one again, first, middle and last.
template <typename Kind>
    requires detail::groupsEachSingle<Kind>
void sendParamInputGroup(detail::PayloadAt<Kind, 0> payload, const std::vector<detail::SenderTarget<Kind>>& targets,
                         ChangeSource source, const optional<double>& time = {})
{
    detail::sendGroup<Kind>(payload, targets, source, time);
}

template <typename Kind>
    requires detail::groupsByPosition<Kind>
void sendParamInputGroup(detail::PayloadAt<Kind, 0> payload, std::vector<detail::SenderTarget<Kind>>&& targets,
                         ChangeSource source, const optional<double>& time = {})
{
    const std::vector<detail::SenderTarget<Kind>> owned = std::move(targets);
    detail::sendGroup<Kind>(payload, owned, source, time);
}

// A custom message, with its own time and source; nothing without a message or a target.
void sendHeapInput(std::unique_ptr<HeapInputMessage> message);
// Several as one group.
void sendHeapInputGroup(std::vector<std::unique_ptr<HeapInputMessage>> messages);

// While one lives on a thread, that thread's single sends gather in it and go to the controller
// together, in send order, at flush and when it goes: a handful of messages that belong together
// (a shortcut's edit bracket) for the cost of about one push. A group send, or a send to another
// controller, first pushes what has gathered. A batch made while another lives on the thread
// joins that one. The messages are not visible to the controller until they are pushed.
class ParamInputBatch
{
public:
    ParamInputBatch();
    ~ParamInputBatch();
    ParamInputBatch(const ParamInputBatch&) = delete;
    ParamInputBatch& operator=(const ParamInputBatch&) = delete;

    void flush();

private:
    bool outermost;
};

} // namespace zk
