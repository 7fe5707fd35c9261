#pragma once

#include "params/parameters/ZKChangeInfo.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace zk {

class ParamBase;
class RangedParamInterface;
template <typename T>
class Parameter;

// The arithmetic of the numeric input messages; any other value does nothing.
enum class ParamOperation : int32_t
{
    Set = 0,
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
};

// The value types that take arithmetic; the others (bool, 64-bit unsigned, text, colour) are set
// only.
template <typename T>
struct is_numeric : std::bool_constant<std::is_same_v<T, int> || std::is_same_v<T, unsigned char> ||
                                       std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int> ||
                                       std::is_same_v<T, double>>
{
};

// current (op) operand in T's own arithmetic: unsigned results wrap modulo 2^bits, int is 32-bit
// two's complement truncating toward zero, double is IEEE. False for an unknown operation and for
// integer divisions that would trap (by zero, and INT_MIN by -1); result is then untouched.
template <typename T>
bool apply_operation(ParamOperation operation, const T& current, const T& operand, T& result)
{
    static_assert(is_numeric<T>::value, "arithmetic on numeric value types only");
    if constexpr (std::is_floating_point_v<T>)
    {
        switch (operation)
        {
        case ParamOperation::Set: result = operand; return true;
        case ParamOperation::Add: result = current + operand; return true;
        case ParamOperation::Subtract: result = current - operand; return true;
        case ParamOperation::Multiply: result = operand * current; return true;
        case ParamOperation::Divide: result = current / operand; return true;
        }
        return false;
    }
    else
    {
        // Worked in 64 bits so that nothing overflows before the wrap into T.
        using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
        const Wide a = static_cast<Wide>(current), b = static_cast<Wide>(operand);
        Wide r;
        switch (operation)
        {
        case ParamOperation::Set: result = operand; return true;
        case ParamOperation::Add: r = a + b; break;
        case ParamOperation::Subtract: r = a - b; break;
        case ParamOperation::Multiply: r = b * a; break;
        case ParamOperation::Divide:
            if (b == 0)
                return false;
            if constexpr (std::is_signed_v<T>)
                if (a == std::numeric_limits<T>::min() && b == -1)
                    return false;
            r = a / b;
            break;
        default: return false;
        }
        using Unsigned = std::make_unsigned_t<T>;
        result = static_cast<T>(static_cast<Unsigned>(r));
        return true;
    }
}

// Reads the current value (except for Set), works the operation and sets the result with info.
template <typename T>
bool apply_param_value_operation(Parameter<T>& param, const T& operand, ParamOperation operation, ValueChangeInfo info)
{
    T result{};
    if (!apply_operation<T>(operation, operation == ParamOperation::Set ? operand : param.getValue(), operand, result))
        return false;
    param.setValue(result, info);
    return true;
}

// The same on the normalised value, in double arithmetic. An event parameter's change type is
// chosen by the source: always notify for keyboard, OSC and MIDI notes, else its default.
bool apply_param_normalized_value_operation(RangedParamInterface& param, double operand, ParamOperation operation,
                                            ValueChangeInfo info);

// Set, Add or Subtract on the phase of the parameter's phase source, clamped to 0..1; false
// without a phase source or for any other operation.
bool apply_param_phase_operation(ParamBase& param, double operand, ParamOperation operation, ValueChangeInfo info);

} // namespace zk
