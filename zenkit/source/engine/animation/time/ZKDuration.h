#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace zk {

// A length of time in seconds, milliseconds or beats. Its text form (settings, XML) is the amount
// followed at once by the unit: "2s", "500ms", "4b".
class Duration
{
public:
    enum Type : int32_t
    {
        Seconds = 0,
        Milliseconds = 1,
        Beats = 2,
    };

    constexpr Duration() = default;
    constexpr Duration(double v, Type t) : value(v), type(t) {}

    static constexpr Duration fromSeconds(double v) { return Duration(v, Seconds); }
    static constexpr Duration fromMilliseconds(double v) { return Duration(v, Milliseconds); }
    static constexpr Duration fromBeats(double v) { return Duration(v, Beats); }

    static const Duration defaultSecondsDuration;
    static const Duration defaultMillisecondsDuration;
    static const Duration defaultBeatsDuration;

    // Converts at the given tempo; an unknown target gives 0 milliseconds, a duration of an
    // unknown type keeps its value and takes the target type.
    Duration toType(Type target, double bpm) const;
    double asSeconds(double bpm) const { return toType(Seconds, bpm).value; }
    double asMilliseconds(double bpm) const { return toType(Milliseconds, bpm).value; }
    double asBeats(double bpm) const { return toType(Beats, bpm).value; }

    // For display: the value with three significant digits and " Seconds", " Milliseconds" or
    // " Beats"; with inSeconds milliseconds show as seconds. Empty for any other type.
    std::string toNiceString(bool inSeconds) const;

    // The unit text of a type: "s", "ms", "b"; empty for any other.
    static const char* unitText(Type t);

    bool operator==(const Duration& o) const { return value == o.value && type == o.type; }
    bool operator!=(const Duration& o) const { return !(*this == o); }
    Duration operator*(double f) const { return Duration(value * f, type); }
    Duration operator/(double f) const { return Duration(value / f, type); }

    double value = 0.0;
    Type type = Milliseconds;
};

// The amount as the stream formats it, then the unit; nothing for an unknown type.
std::ostream& operator<<(std::ostream& os, const Duration& duration);
// One word, split after its last digit or decimal point into amount and unit ("s", "ms", "b").
// A word without a known unit or without a readable amount gives the default of 5 seconds and
// still counts as read; an empty stream fails and also leaves 5 seconds.
std::istream& operator>>(std::istream& is, Duration& duration);

} // namespace zk
