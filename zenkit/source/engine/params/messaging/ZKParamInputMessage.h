#pragma once

#include "core/ZKCastByType.h"
#include "core/ZKVariant.h"
#include "params/messaging/ZKParamOperation.h"
#include "params/messaging/request/ZKParamChoiceInput.h"
#include "params/messaging/request/ZKParamColorPaletteInput.h"
#include "params/messaging/request/ZKParamDurationInput.h"
#include "params/messaging/request/ZKParamRangeInput.h"
#include "params/messaging/request/ZKParamStateInput.h"
#include "params/messaging/request/ZKParamValueInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zk {

// Where a message stands in a group pushed together (bit values).
enum class MessageGroup : int32_t
{
    Single = 1,
    Middle = 2,
    Begin = 4,
    End = 8,
};

// The open end of the message kinds: an operation the closed list does not cover, made on the
// heap by its user, applied through apply on the target's thread.
class HeapInputMessage
{
public:
    virtual ~HeapInputMessage() = default;
    virtual void apply() = 0;

    double time = -1.0;
    std::shared_ptr<ParamBase> param;
    ChangeSource source = ChangeSource::Unknown;
};

// The 49 kinds; the index is the kind's number.
using ParamInputVariant =
    variant<std::shared_ptr<HeapInputMessage>, ParamPhaseInput, ParamNormalizedValueInput, ParamValueInput<bool>,
            ParamValueInput<int>, ParamValueInput<unsigned char>, ParamValueInput<unsigned short>,
            ParamValueInput<unsigned int>, ParamValueInput<unsigned long long>, ParamValueInput<double>,
            ParamValueInput<std::string>, ParamValueInput<Color>, ParamExpressionInput, ParamChoiceIndexInput,
            ParamRangeStartInput, ParamRangeStopInput, ParamRangeStartStopInput, ParamUserStateChange, ParamReset,
            ParamAltNameInput, ParamTriggerInput, ParamRangeAbsoluteStartStopInput, ParamLinkInput,
            ParamIncrementInput, ParamDecrementInput, ParamMultiplyInput, ParamDivideInput, ParamDefaultInput,
            ParamChoiceReturnInput, ParamChoiceIncrementInput, ParamChoiceDecrementInput, ParamRandomChoiceInput,
            ParamAbsoluteRangeStartInput, ParamAbsoluteRangeStopInput, ParamRangeMinInput, ParamRangeMaxInput,
            ParamStateReleaseInput, ParamToggleInput, ColorPaletteInsertEntryInput, ColorPaletteDuplicateEntryInput,
            ColorPaletteRemoveEntryInput, ColorPaletteMoveEntryInput, ColorPaletteChangeEntryInput,
            ColorPaletteClearInput, ColorPaletteToDefaultInput, ColorPaletteSortInput, ColorPaletteFlipInput,
            ColorPaletteStateInput, DurationChangeUnitAndValueInput>;

// The thread a payload belongs to: its target's affinity (for a link, the linked parameter's, not
// the master's). An empty target, or an interface that is no parameter, belongs to the input
// thread.
struct ThreadAffinityVisitor
{
    using Affinity = ParamBase::ThreadAffinity;

    template <typename T>
    static Affinity of(const std::shared_ptr<T>& target)
    {
        if (!target)
            return Affinity::Input;
        if constexpr (std::is_base_of_v<ParamBase, T>)
            return target->getThreadAffinity();
        else
        {
            const ParamBase* base = castByType<const ParamBase>(*target);
            return base ? base->getThreadAffinity() : Affinity::Input;
        }
    }

    Affinity operator()(const std::shared_ptr<HeapInputMessage>& heap) const
    {
        return heap ? of(heap->param) : Affinity::Input;
    }
    template <typename Kind>
    Affinity operator()(const Kind& kind) const
    {
        return of(kind.param);
    }
};

// One queued operation on one parameter: a plain value whose payload lives inline; it holds its
// targets alive until it is released. Built on any thread; applied once on the target's thread.
class ParamInputMessage
{
public:
    ParamInputMessage(double messageTime, ChangeSource messageSource, ParamInputVariant messagePayload,
                      MessageGroup messageGroup)
        : time(messageTime), source(messageSource), payload(std::move(messagePayload)), group(messageGroup)
    {
    }
    // The payload made in place from a kind: a message built where it goes is never moved there.
    template <typename Kind>
    ParamInputMessage(double messageTime, ChangeSource messageSource, std::in_place_type_t<Kind> kind, Kind&& messageKind,
                      MessageGroup messageGroup)
        : time(messageTime), source(messageSource), payload(kind, std::move(messageKind)), group(messageGroup)
    {
    }
    // Time and source come from the heap message.
    explicit ParamInputMessage(std::unique_ptr<HeapInputMessage> heap);

    ParamBase::ThreadAffinity threadAffinity() const { return std::visit(ThreadAffinityVisitor{}, payload); }
    // Applies the payload on the calling thread; false when it did nothing.
    bool apply() const;

    double time;
    ChangeSource source;
    ParamInputVariant payload;
    MessageGroup group;
};

// A message of the kind Input built from its fields in order, as a single message.
template <typename Input, typename... Fields>
ParamInputMessage make_input_message(double time, ChangeSource source, Fields&&... fields)
{
    return ParamInputMessage(time, source, ParamInputVariant(Input{ std::forward<Fields>(fields)... }),
                             MessageGroup::Single);
}

// Stamped with the tick clock at the call.
ParamInputMessage make_phase_operation_message(std::shared_ptr<ParamBase> param, double phase,
                                               ParamOperation operation, ChangeSource source);
ParamInputMessage make_normalized_value_operation_message(std::shared_ptr<RangedParamInterface> param, double value,
                                                          ParamOperation operation, ChangeSource source);

} // namespace zk
