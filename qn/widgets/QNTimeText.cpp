/*
 * Turns typed time text into numbers and back along two separate routes. parseTimeText is strict
 * and rejects text whose signs or separators are out of place. The normalisers accept any
 * arrangement of the permitted characters: they clean the text, cut it into groups from the right
 * and assign the groups to time fields. Those that return a double also carry overflow upwards,
 * cap the result below 24 hours and rebuild the text. No state is kept between calls.
 */
#include "qn/widgets/QNTimeText.h"

#include "tarnel/coreext/ZKTimeHMS.h"

#include <algorithm>
#include <cmath>

namespace qn {

// The header declares these instances extern, so other units rely on the definitions made here; a
// new instance needs a line in both places.
template struct TimeTextResult<double>;
template struct TimeTextResult<zk::FrameTime>;
template struct TimeTextResult<int64_t>;

namespace {

// Longer digit runs would overflow the integer reads.
constexpr int maxFieldDigits = 9;

// The field's integer, or -1 when it has too many digits; empty is 0.
long long readField(const juce::String& field)
{
    // Nine digits stay below the 32-bit limit, and the narrowing casts in the callers rely on
    // that. An empty field gives 0, so ":30" reads as minute 0, second 30.
    if (field.length() > maxFieldDigits)
        return -1;
    return field.getIntValue();
}

// The normalisers accept any text of their characters: a long group saturates instead.
long long readGroup(const juce::String& group)
{
    if (group.length() > maxFieldDigits)
        return 999999999;
    // A minus left inside the text can make a group negative; it then counts as 0.
    return std::max(0, group.getIntValue());
}

// Cuts the groups off the copy from the right: the last group first.
std::vector<juce::String> splitGroupsFromRight(juce::String& copy)
{
    // "1:02.5" gives "5" and "02" and leaves "1" in the copy. Callers append that rest themselves
    // to complete the list.
    std::vector<juce::String> groups;
    for (;;)
    {
        const int at = copy.lastIndexOfAnyOf(":;.,");
        if (at < 0)
            break;
        groups.push_back(copy.substring(at + 1));
        copy = copy.substring(0, at);
    }
    return groups;
}

// The common front: the sign and the cleaned copy, or false for a foreign character.
bool cleanTimeText(const juce::String& text, bool& negative, juce::String& copy)
{
    if (!text.containsOnly(" 0123456789:;.,-"))
        return false;
    copy = text.removeCharacters(" ");
    negative = text.startsWithChar('-');
    if (negative)
        copy = copy.substring(1);
    return true;
}

TimeTextResult<double> normaliseWithUnits(const juce::String& text, bool fractionIsDecimal, double u, double k,
                                          bool roundFrames)
{
    bool negative = false;
    juce::String copy;
    if (!cleanTimeText(text, negative, copy))
        return {};
    // The negated test also catches NaN. Falling back to 1 keeps zero, NaN and infinity out of the
    // divisions by u below.
    if (!(u > 0.0) || !std::isfinite(u))
        u = 1.0;

    // For a decimal fraction the last group is the fraction whichever separator precedes it, so
    // "1:30" is 1.30 seconds. Without a separator the only group is the seconds.
    const bool hasSeparator = copy.containsAnyOf(":;.,");
    auto groups = splitGroupsFromRight(copy);
    groups.push_back(copy); // what is left of the first separator
    size_t next = 0;
    double frames = 0.0;
    if (fractionIsDecimal && hasSeparator)
    {
        frames = juce::String("0." + groups[next++]).getDoubleValue() * u;
        if (roundFrames)
            frames = std::floor(frames + 0.5);
    }
    // Groups beyond the hours are ignored.
    long long fields[3] = { 0, 0, 0 }; // seconds, minutes, hours
    for (int i = 0; i < 3 && next < groups.size(); ++i)
        fields[i] = readGroup(groups[next++]);
    long long seconds = fields[0], minutes = fields[1], hours = fields[2];

    // Rounding can fill a whole second: with u = 25, ".99" gives 24.75, rounded to 25, which
    // becomes 0 frames and one more second.
    if (frames >= u)
    {
        const double whole = std::floor(frames / u);
        frames -= whole * u;
        seconds += static_cast<long long>(whole);
        if (roundFrames)
            frames = std::floor(frames + 0.5);
    }
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    // Capped at the last unit of the day: frame 24 for u = 25, 999 for u = 1000. This also brings
    // saturated groups back into a range the int casts below can hold.
    if (hours >= 24)
    {
        hours = 23;
        minutes = 59;
        seconds = 59;
        frames = roundFrames ? std::floor(u - 1.0 + 0.5) : u - 1.0;
    }

    // Wide enough for the highest unit number: u = 1000 gives 999 and three digits, u = 25 gives
    // 24 and two. The cap at 4e9 keeps the cast within unsigned.
    const unsigned width = countDecimalDigits(u - 1.0 >= 1.0 ? static_cast<unsigned>(std::min(u - 1.0, 4e9)) : 0u);
    juce::String out = negative ? "-" : "";
    out << juce::String::formatted("%02d:", static_cast<int>(hours)) << juce::String::formatted("%02d:", static_cast<int>(minutes))
        << juce::String::formatted("%02d.", static_cast<int>(seconds))
        << juce::String::formatted("%0" + juce::String(width) + "d", static_cast<int>(frames));
    // The value keeps the part of a unit that the text cuts off. With u and k both 1000, "12.3456"
    // shows "00:00:12.345" but yields about 12345.6.
    double value = frames / u + static_cast<double>(seconds) + 60.0 * static_cast<double>(minutes)
                   + 3600.0 * static_cast<double>(hours);
    if (negative)
        value = -value;
    return { out, value * k };
}

} // namespace

// Accepts an optional leading minus, up to two colons or semicolons, and one dot or comma after
// them. "-1:02.5" becomes minute 1, second 2 and fraction "5", with the sign passed on separately.
std::pair<bool, double> parseTimeText(const zk::FrameRate& rate, const juce::String& typed)
{
    const std::pair<bool, double> rejected{ false, -1.0 };
    if (!typed.containsOnly("-0123456789.,;:"))
        return rejected;
    juce::String text = typed;
    bool negative = false;
    const int minus = text.indexOf("-");
    if (minus > 0)
        return rejected;
    if (minus == 0)
    {
        text = text.substring(1);
        negative = true;
        // One minus only: a second one is an inner minus.
        if (text.containsChar('-'))
            return rejected;
    }

    // Taken after the minus is removed, because the positions index the shortened text that is cut
    // below.
    const auto colons = findCharPositions(text, ":;");
    if (colons.size() >= 3)
        return rejected;
    const auto dots = findCharPositions(text, ",.");
    if (dots.size() >= 2)
        return rejected;
    // The fraction must follow the last colon: "1.5:30" is rejected.
    if (dots.size() == 1 && !colons.empty() && dots[0] < colons.back())
        return rejected;

    const int integerEnd = dots.empty() ? text.length() : dots[0];
    const juce::String integerPart = text.substring(0, integerEnd);
    long long hours = 0, minutes = 0, seconds = 0;
    // The number of colons decides what the leftmost field means: "5" is seconds, "5:00" minutes,
    // "5:00:00" hours.
    if (colons.empty())
        seconds = readField(integerPart);
    else if (colons.size() == 1)
    {
        minutes = readField(integerPart.substring(0, colons[0]));
        seconds = readField(integerPart.substring(colons[0] + 1));
    }
    else
    {
        hours = readField(integerPart.substring(0, colons[0]));
        minutes = readField(integerPart.substring(colons[0] + 1, colons[1]));
        seconds = readField(integerPart.substring(colons[1] + 1));
    }
    // No minus can be left in the text, so a negative field only means too many digits.
    if (hours < 0 || minutes < 0 || seconds < 0)
        return rejected;

    const juce::String fraction = dots.empty() ? juce::String() : text.substring(dots[0] + 1);
    if (rate.isMilliseconds())
    {
        // Read as a decimal, so leading zeros count: "05" is 0.05 s and "5" is 0.5 s. In the frame
        // branch below both are frame 5.
        const double part = dots.empty() ? 0.0 : juce::String("0." + fraction).getDoubleValue();
        const zk::TimeHMS time(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds), negative,
                               part);
        return { true, time.getSignedMilliseconds() };
    }
    const long long frames = dots.empty() ? 0 : readField(fraction);
    if (frames < 0)
        return rejected;
    const zk::FrameTime time(static_cast<int32_t>(hours), static_cast<int32_t>(minutes), static_cast<int32_t>(seconds),
                             static_cast<int32_t>(frames), rate, negative);
    return { true, time.asMilliseconds() };
}

juce::String formatTimeText(const zk::FrameRate& rate, bool compact, double milliseconds)
{
    // Both special rates are handled first, so FrameTime is built only for the remaining ones.
    if (rate.isMilliseconds())
        return juce::String(zk::TimeHMS(milliseconds).toString(3, compact, true));
    if (rate.isInvalid())
        return juce::String::formatted("%.02f", milliseconds);
    return juce::String(zk::FrameTime(milliseconds, rate).asString(compact));
}

zk::FrameRate getDefaultTimeFrameRate()
{
    return zk::FrameRate::forMilliseconds();
}

zk::FrameRate getInvalidFrameRate()
{
    return zk::FrameRate(0, 0);
}

void noOperation() {}

// Positions count characters, not bytes, and ascend, so callers can pass them to substring and
// take back() as the last one.
std::vector<int> findCharPositions(const juce::String& text, const juce::String& characters)
{
    std::vector<int> positions;
    int i = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++i)
        if (characters.containsChar(*p))
            positions.push_back(i);
    return positions;
}

unsigned countDecimalDigits(unsigned x)
{
    unsigned digits = 1;
    while (x >= 10)
    {
        x /= 10;
        ++digits;
    }
    return digits;
}

// Drop-frame numbering skips frames 0 and 1 of each minute except every tenth. A single group is
// seconds; with a separator the last group is the frame number.
TimeTextResult<double> normaliseDropFrameTimeText(const juce::String& text)
{
    bool negative = false;
    juce::String copy;
    if (!cleanTimeText(text, negative, copy))
        return {};
    auto groups = splitGroupsFromRight(copy);
    groups.push_back(copy);
    long long fields[4] = { 0, 0, 0, 0 }; // frames, seconds, minutes, hours
    if (groups.size() == 1)
        fields[1] = readGroup(groups[0]);
    else
        for (size_t i = 0; i < 4 && i < groups.size(); ++i)
            fields[i] = readGroup(groups[i]);
    long long frames = fields[0], seconds = fields[1], minutes = fields[2], hours = fields[3];

    // The first second of a dropping minute holds only 28 frames. "1:00.30" therefore becomes
    // 00:01:01.02, while "10:00.30" becomes 00:10:01.00.
    if (frames >= 30)
    {
        // Only the first second can be a dropped one: after it the seconds are not 0.
        frames -= (seconds == 0 && minutes % 10 != 0) ? 28 : 30;
        seconds += 1;
        seconds += frames / 30;
        frames %= 30;
    }
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    if (hours > 23)
    {
        hours = 23;
        minutes = 59;
        seconds = 59;
        frames = 29;
    }

    // Only the text skips the dropped numbers: "1:00.00" shows "00:01:00.02", while the value
    // below still uses frame 0.
    const long long shownFrames = (minutes % 10 != 0 && seconds == 0 && frames < 2) ? 2 : frames;
    juce::String out = negative ? "-" : "";
    out << juce::String::formatted("%02i:", static_cast<int>(hours)) << juce::String::formatted("%02i:", static_cast<int>(minutes))
        << juce::String::formatted("%02i.", static_cast<int>(seconds))
        << juce::String::formatted(juce::String("%0") + juce::String(2) + "i", static_cast<int>(shownFrames));
    // A frame counts as a thirtieth of a second and the result is rounded to whole milliseconds:
    // 61 seconds and 2 frames give 61067.
    double value = static_cast<double>(hours * 3600 + minutes * 60 + seconds) + static_cast<double>(frames) / 30.0;
    if (negative)
        value = -value;
    return { out, std::round(value * 1000.0 + 1.5e-8) };
}

TimeTextResult<double> normaliseTimeText(const juce::String& text, bool fractionIsDecimal, double unitsPerSecond,
                                         double scale)
{
    return normaliseWithUnits(text, fractionIsDecimal, unitsPerSecond, scale, true);
}

TimeTextResult<double> normaliseTimeTextFractional(const juce::String& text, bool fractionIsDecimal,
                                                   double unitsPerSecond, double scale)
{
    return normaliseWithUnits(text, fractionIsDecimal, unitsPerSecond, scale, false);
}

TimeTextResult<double> normaliseTimeTextForRate(const juce::String& text, const zk::FrameRate& rate)
{
    if (rate.isDropFrame())
        return normaliseDropFrameTimeText(text);
    return normaliseTimeText(text, false, rate.getAsDouble(), 1000.0);
}

TimeTextResult<double> normaliseMillisecondsText(const juce::String& text)
{
    // A unit is a millisecond and is not rounded, so "2.0005" shows "00:00:02.000" but yields
    // about 2000.5.
    return normaliseTimeTextFractional(text, true, 1000.0, 1000.0);
}

// The lenient counterpart of parseTimeText. Rejected text gives (false, 0) here, not (false, -1),
// so callers should test the flag.
std::pair<bool, double> parseTimeTextByRate(const zk::FrameRate& rate, const juce::String& text)
{
    const auto result = rate.isMilliseconds() ? normaliseMillisecondsText(text) : normaliseTimeTextForRate(text, rate);
    return { result.valid, result.value };
}

TimeTextResult<zk::FrameTime> normaliseFrameTimeText(const juce::String& text, const zk::FrameRate& rate)
{
    bool negative = false;
    juce::String copy;
    if (!cleanTimeText(text, negative, copy))
        return {};
    auto groups = splitGroupsFromRight(copy);
    long long fields[4] = { 0, 0, 0, 0 }; // frames, seconds, minutes, hours
    // A lone number is seconds, not frames: "5" is second 5, while "5.10" is second 5, frame 10.
    // Nothing is carried here; the fields go to FrameTime as read.
    if (groups.empty())
        fields[1] = readGroup(copy);
    else
    {
        groups.push_back(copy);
        for (size_t i = 0; i < 4 && i < groups.size(); ++i)
            fields[i] = readGroup(groups[i]);
    }
    const zk::FrameTime time(static_cast<int32_t>(fields[3]), static_cast<int32_t>(fields[2]),
                             static_cast<int32_t>(fields[1]), static_cast<int32_t>(fields[0]), rate, false);
    return { copy, time };
}

} // namespace qn
