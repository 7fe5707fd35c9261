#include "tarnel/coreext/ZKTimeHMS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zk {

namespace {

constexpr uint64_t kMaxPart = std::numeric_limits<uint32_t>::max();

// The parts of a whole number of seconds, hours saturating at the field's limit.
void splitSeconds(uint64_t total, uint64_t& h, uint64_t& m, uint64_t& s)
{
    s = total % 60;
    m = (total / 60) % 60;
    h = std::min<uint64_t>(total / 3600, kMaxPart);
}

std::string twoDigits(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02llu", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

TimeHMS::TimeHMS(const TimeHMS& other)
    : hours(other.hours), minutes(other.minutes), seconds(other.seconds), fraction(other.fraction),
      negative(other.negative)
{
    normalise();
}

TimeHMS::TimeHMS(int h, int m, int s, bool isNegative, double f)
{
    set(h, m, s, isNegative, f);
}

TimeHMS::TimeHMS(double signedMilliseconds) : negative(signedMilliseconds < 0.0)
{
    fraction = std::fabs(signedMilliseconds) / 1000.0;
    normalise();
}

void TimeHMS::set(int h, int m, int s, bool isNegative, double f)
{
    hours = static_cast<uint32_t>(h);
    minutes = static_cast<uint32_t>(m);
    seconds = static_cast<uint32_t>(s);
    negative = isNegative;
    fraction = f;
    normalise();
}

void TimeHMS::normalise()
{
    // The whole seconds of the fraction: NaN and negative fractions give none, more than the
    // field holds saturates. The carries run in 64 bits, so no part wraps.
    uint64_t whole = 0;
    if (!(fraction >= 0.0))
        fraction = 0.0;
    else if (fraction >= static_cast<double>(kMaxPart) + 1.0)
    {
        whole = kMaxPart;
        fraction = 0.0;
    }
    else
    {
        whole = static_cast<uint64_t>(fraction);
        fraction -= static_cast<double>(whole);
    }
    const uint64_t t = whole + seconds;
    seconds = static_cast<uint32_t>(t % 60);
    const uint64_t m = minutes + t / 60;
    minutes = static_cast<uint32_t>(m % 60);
    hours = static_cast<uint32_t>(std::min<uint64_t>(hours + m / 60, kMaxPart));
    updateMilliseconds();
}

void TimeHMS::updateMilliseconds()
{
    milliseconds = (static_cast<double>(seconds) + 60.0 * minutes + 3600.0 * hours + fraction) * 1000.0;
}

std::string TimeHMS::toString(int precision, bool compact, bool fractionOnlyIfNonZero) const
{
    // Rounded as a whole in integers: the fraction in units of 10^-digits, its carry into the
    // seconds. A double holds no more than 15 digits of a fraction; further ones are zeros.
    const int wanted = std::max(precision, 0);
    const int digits = std::min(wanted, 15);
    uint64_t scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    uint64_t total = static_cast<uint64_t>(hours) * 3600 + static_cast<uint64_t>(minutes) * 60 + seconds;
    uint64_t scaled = static_cast<uint64_t>(std::llround(fraction * static_cast<double>(scale)));
    if (scaled >= scale)
    {
        total += 1;
        scaled -= scale;
    }
    uint64_t h, m, s;
    splitSeconds(total, h, m, s);

    std::string text = negative ? "-" : "";
    const bool showHours = !compact || h != 0;
    if (showHours)
        text += twoDigits(h) + ":";
    if (showHours || m != 0)
        text += twoDigits(m) + ":";
    text += twoDigits(s);
    if (wanted > 0 && !(fractionOnlyIfNonZero && scaled == 0))
    {
        char part[24];
        std::snprintf(part, sizeof(part), "%0*llu", digits, static_cast<unsigned long long>(scaled));
        text += ".";
        text += part;
        text.append(static_cast<size_t>(wanted - digits), '0');
    }
    return text;
}

std::string TimeHMS::toHMSString() const
{
    uint64_t total = static_cast<uint64_t>(hours) * 3600 + static_cast<uint64_t>(minutes) * 60 + seconds;
    if (fraction >= 0.5)
        total += 1;
    uint64_t h, m, s;
    splitSeconds(total, h, m, s);
    return (negative ? "-" : "") + twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s);
}

} // namespace zk
