#pragma once

#include <cstdint>
#include <string>

namespace zk {

// A time span split into hours, minutes, seconds and a fraction of a second, with the sign kept
// apart, for showing and typing times. Every constructor and set leave it normalised: minutes and
// seconds below 60, 0 <= fraction < 1, and milliseconds the magnitude of the whole value. Spans
// past 2^32 seconds (a duration a file claims) saturate; NaN counts as zero. A plain value: copy
// it between threads, do not share one.
class TimeHMS
{
public:
    TimeHMS() = default;
    // Copies the parts and the sign, then normalises.
    TimeHMS(const TimeHMS& other);
    TimeHMS& operator=(const TimeHMS& other) = default;
    // The fraction may hold any number of seconds; it is carried into the other parts.
    TimeHMS(int hours, int minutes, int seconds, bool negative, double fraction);
    // From a signed number of milliseconds.
    explicit TimeHMS(double signedMilliseconds);

    void set(int hours, int minutes, int seconds, bool negative, double fraction);

    // The signed total in milliseconds.
    double toMilliseconds() const { return negative ? -milliseconds : milliseconds; }
    double getSignedMilliseconds() const { return toMilliseconds(); }
    // Recomputes milliseconds from the parts as they stand, carrying nothing.
    void updateMilliseconds();

    // By the signed totals: zero equals zero whatever its sign flag.
    bool operator==(const TimeHMS& other) const { return toMilliseconds() == other.toMilliseconds(); }
    bool operator!=(const TimeHMS& other) const { return !(*this == other); }

    // [-][HH:]MM:SS[.fff]: rounded as a whole to precision digits first. compact leaves out zero
    // hours, and zero minutes after them; fractionOnlyIfNonZero leaves out a fraction that
    // rounded to zero. Every part has at least two digits.
    std::string toString(int precision, bool compact, bool fractionOnlyIfNonZero) const;
    // [-]HH:MM:SS rounded to whole seconds (half a second rounds up).
    std::string toHMSString() const;

    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    double fraction = 0.0;
    bool negative = false;
    double milliseconds = 0.0;

private:
    void normalise();
};

} // namespace zk
