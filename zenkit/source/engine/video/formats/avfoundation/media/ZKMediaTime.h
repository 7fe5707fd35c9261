#pragma once

// A media time as a rational number: value / timescale seconds. Frame n of a 30000/1001 clip is
// Time::make(n * 1001, 30000) exactly, so times built from frame counts never drift. Sums and
// differences stay exact while the common timescale fits 32 bits; past that they are rounded to
// the larger timescale and flagged. Comparison is always exact.

#include <cstdint>
#include <string>

namespace zk::avl {

class Time
{
public:
    enum Flags : uint32_t
    {
        Valid = 1,
        HasBeenRounded = 2,
        PositiveInfinity = 4,
        NegativeInfinity = 8,
        Indefinite = 16,
    };

    enum class Rounding
    {
        HalfAwayFromZero,
        TowardZero,
        AwayFromZero,
        TowardNegativeInfinity,
        TowardPositiveInfinity,
    };

    // Invalid.
    constexpr Time() = default;

    // Invalid when timescale <= 0.
    static constexpr Time make(int64_t value, int32_t timescale)
    {
        return timescale > 0 ? Time(value, timescale, Valid) : Time();
    }
    static Time fromSeconds(double seconds, int32_t timescale);
    static constexpr Time zero() { return Time(0, 1, Valid); }
    static constexpr Time invalid() { return Time(); }
    static constexpr Time positiveInfinity() { return Time(0, 1, Valid | PositiveInfinity); }
    static constexpr Time negativeInfinity() { return Time(0, 1, Valid | NegativeInfinity); }
    static constexpr Time indefinite() { return Time(0, 1, Valid | Indefinite); }

    int64_t value() const { return value_; }
    int32_t timescale() const { return timescale_; }
    uint32_t flags() const { return flags_; }

    bool isValid() const { return (flags_ & Valid) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags_ & PositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags_ & NegativeInfinity) != 0; }
    bool isIndefinite() const { return isValid() && (flags_ & Indefinite) != 0; }
    // Valid and finite.
    bool isNumeric() const { return isValid() && (flags_ & (PositiveInfinity | NegativeInfinity | Indefinite)) == 0; }
    bool hasBeenRounded() const { return (flags_ & HasBeenRounded) != 0; }

    // +-infinity for the infinities, NaN when invalid or indefinite.
    double seconds() const;

    // The same time at another timescale; rounded (and flagged) when it does not divide evenly.
    Time convertScale(int32_t newTimescale, Rounding rounding = Rounding::HalfAwayFromZero) const;

    // this * multiplier / divisor, rounded half away from zero; invalid for divisor 0.
    Time multiplyByRatio(int64_t multiplier, int64_t divisor) const;

    // -1, 0 or 1. Order: invalid < -infinity < numbers < +infinity < indefinite.
    static int compare(const Time& a, const Time& b);

    std::string toString() const;

    friend Time operator+(const Time& a, const Time& b);
    friend Time operator-(const Time& a, const Time& b);
    friend Time operator*(const Time& a, int64_t n) { return a.multiplyByRatio(n, 1); }
    friend bool operator==(const Time& a, const Time& b) { return compare(a, b) == 0; }
    friend bool operator!=(const Time& a, const Time& b) { return compare(a, b) != 0; }
    friend bool operator<(const Time& a, const Time& b) { return compare(a, b) < 0; }
    friend bool operator<=(const Time& a, const Time& b) { return compare(a, b) <= 0; }
    friend bool operator>(const Time& a, const Time& b) { return compare(a, b) > 0; }
    friend bool operator>=(const Time& a, const Time& b) { return compare(a, b) >= 0; }

private:
    constexpr Time(int64_t value, int32_t timescale, uint32_t flags) : value_(value), timescale_(timescale), flags_(flags) {}
    friend Time makeRounded(__int128 value, int32_t timescale, bool rounded);

    int64_t value_ = 0;
    int32_t timescale_ = 0;
    uint32_t flags_ = 0;
};

Time minTime(const Time& a, const Time& b);
Time maxTime(const Time& a, const Time& b);

} // namespace zk::avl
