/*
 * Converts durations between seconds, milliseconds and beats, and turns them into text and back.
 * Conversion goes straight from the stored type to the target, with the tempo used only where
 * beats meet clock time. The stream operators use the compact unit texts, while the display string
 * spells the unit out and is not meant to be read back.
 */
#include "animation/time/ZKDuration.h"

#include <cstdlib>
#include <locale>
#include <sstream>

namespace zk {

// Equality compares type as well as value, so this and the 5000 ms default are unequal although
// equally long.
const Duration Duration::defaultSecondsDuration{ 5.0, Duration::Seconds };
const Duration Duration::defaultMillisecondsDuration{ 5000.0, Duration::Milliseconds };
const Duration Duration::defaultBeatsDuration{ 4.0, Duration::Beats };

Duration Duration::toType(Type target, double bpm) const
{
    // With unknown targets gone, the last branch of each conditional below can stand for the one
    // target left.
    if (target != Seconds && target != Milliseconds && target != Beats)
        return Duration(0.0, Milliseconds);
    const double v = value;
    switch (type)
    {
    case Seconds:
        // At 120 bpm, 2 s is 120 x 2 / 60 = 4 beats.
        return Duration(target == Seconds ? v : target == Milliseconds ? v * 1000.0 : bpm * v / 60.0, target);
    case Milliseconds:
        return Duration(target == Seconds ? v * 0.001 : target == Milliseconds ? v : bpm * v / 60000.0, target);
    case Beats:
        // The only case that divides by bpm, so the tempo must not be 0 here. At 120 bpm, 4 beats
        // are 2 s.
        return Duration(target == Seconds ? v * 60.0 / bpm : target == Milliseconds ? v * 60000.0 / bpm : v, target);
    default: return Duration(v, target);
    }
}

std::string Duration::toNiceString(bool inSeconds) const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Significant digits, not decimals: 1234.5 ms shown in seconds reads "1.23 Seconds".
    text.precision(3);
    switch (type)
    {
    case Seconds: text << value << " Seconds"; break;
    case Milliseconds:
        if (inSeconds)
            text << value * 0.001 << " Seconds";
        else
            text << value << " Milliseconds";
        break;
    case Beats: text << value << " Beats"; break;
    default: return std::string();
    }
    return text.str();
}

const char* Duration::unitText(Type t)
{
    switch (t)
    {
    case Seconds: return "s";
    case Milliseconds: return "ms";
    case Beats: return "b";
    default: return "";
    }
}

std::ostream& operator<<(std::ostream& os, const Duration& duration)
{
    const char* unit = Duration::unitText(duration.type);
    if (*unit)
        os << duration.value << unit;
    return os;
}

std::istream& operator>>(std::istream& is, Duration& duration)
{
    // Set first, so that each early return below leaves the default.
    duration = Duration::defaultSecondsDuration;
    std::string word;
    if (!(is >> word))
        return is;
    // "500ms" splits after index 2 into "500" and "ms". A bare "5" has an empty unit and keeps the
    // default.
    const size_t last = word.find_last_of("0123456789.");
    if (last == std::string::npos)
        return is;
    const std::string unit = word.substr(last + 1);
    Duration::Type type;
    if (unit == "s")
        type = Duration::Seconds;
    else if (unit == "ms")
        type = Duration::Milliseconds;
    else if (unit == "b")
        type = Duration::Beats;
    else
        return is;
    // The amount must be one whole number: "1.2.3s" or "e5s" keep the default.
    std::istringstream amount(word.substr(0, last + 1));
    // Keeps the point as decimal sign whatever the global locale is.
    amount.imbue(std::locale::classic());
    double value = 0.0;
    if (!(amount >> value) || amount.peek() != std::char_traits<char>::eof())
        return is;
    duration = Duration(value, type);
    return is;
}

} // namespace zk
