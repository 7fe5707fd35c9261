/*
 * Does the arithmetic on rational media times, exact where the result fits and rounded with a flag
 * where it does not. Products are formed in 128 bits, brought back to an integer by divideRounded,
 * and turned into a Time by makeRounded, which saturates to infinity beyond 64 bits. Invalid,
 * infinite and indefinite times are sorted out before a value is used, because their stored value
 * and timescale carry no meaning. The rounded flag is sticky: numeric results inherit it from
 * their operands.
 */
#include "ZKMediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace zk::avl {

namespace {

using i128 = __int128;

// Rounds n / d (d > 0) by the given rule.
i128 divideRounded(i128 n, i128 d, Time::Rounding r)
{
    // Division truncates toward zero and the remainder takes the sign of n, so each rule only
    // decides whether to step q by one. For -7 / 2, q is -3 and rem is -1: toward negative
    // infinity gives -4, toward positive infinity -3, half away from zero -4.
    i128 q = n / d;
    const i128 rem = n % d;
    if (rem == 0)
        return q;
    const bool negative = n < 0;
    switch (r)
    {
    case Time::Rounding::TowardZero:
        return q;
    case Time::Rounding::AwayFromZero:
        return negative ? q - 1 : q + 1;
    case Time::Rounding::TowardNegativeInfinity:
        return negative ? q - 1 : q;
    case Time::Rounding::TowardPositiveInfinity:
        return negative ? q : q + 1;
    case Time::Rounding::HalfAwayFromZero:
    default:
    {
        const i128 twice = (rem < 0 ? -rem : rem) * 2;
        if (twice >= d)
            return negative ? q - 1 : q + 1;
        return q;
    }
    }
}

// The special times store a plain 0/1 or 0/0, so compare must separate them by class first. Two
// times of the same class other than 2 count as equal, even two invalid ones.
int rank(const Time& t)
{
    if (!t.isValid())
        return 0;
    if (t.isNegativeInfinity())
        return 1;
    if (t.isPositiveInfinity())
        return 3;
    if (t.isIndefinite())
        return 4;
    return 2;
}

} // namespace

// Stays outside the unnamed namespace because Time befriends zk::avl::makeRounded, which needs the
// private constructor.
Time makeRounded(i128 value, int32_t timescale, bool rounded)
{
    if (value > std::numeric_limits<int64_t>::max())
        return Time::positiveInfinity();
    if (value < std::numeric_limits<int64_t>::min())
        return Time::negativeInfinity();
    return Time(int64_t(value), timescale, Time::Valid | (rounded ? Time::HasBeenRounded : 0u));
}

Time Time::fromSeconds(double seconds, int32_t timescale)
{
    if (timescale <= 0 || std::isnan(seconds))
        return Time();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const long double v = std::round(static_cast<long double>(seconds) * timescale);
    // The limit lies just under 2^63, about 9.223e18, so the cast below cannot overflow.
    if (v >= 9.2e18L)
        return positiveInfinity();
    if (v <= -9.2e18L)
        return negativeInfinity();
    const int64_t iv = static_cast<int64_t>(v);
    const bool exact = static_cast<long double>(iv) == static_cast<long double>(seconds) * timescale;
    return Time(iv, timescale, Valid | (exact ? 0u : HasBeenRounded));
}

double Time::seconds() const
{
    if (!isValid() || isIndefinite())
        return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity())
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<long double>(value_) / timescale_);
}

Time Time::convertScale(int32_t newTimescale, Rounding rounding) const
{
    if (newTimescale <= 0)
        return Time();
    if (!isNumeric())
        return *this;
    if (newTimescale == timescale_)
        return *this;
    // 1001/30000 at timescale 600 gives n = 600600 and v = 20; 20 * 30000 is not n, so the result
    // 20/600 is flagged.
    const i128 n = i128(value_) * newTimescale;
    const i128 v = divideRounded(n, timescale_, rounding);
    return makeRounded(v, newTimescale, hasBeenRounded() || v * timescale_ != n);
}

Time Time::multiplyByRatio(int64_t multiplier, int64_t divisor) const
{
    if (divisor == 0 || !isValid())
        return Time();
    if (!isNumeric())
    {
        if (isIndefinite() || multiplier == 0)
            return isIndefinite() ? *this : zero();
        const bool flip = (multiplier < 0) != (divisor < 0);
        if (isPositiveInfinity())
            return flip ? negativeInfinity() : positiveInfinity();
        return flip ? positiveInfinity() : negativeInfinity();
    }
    i128 n = i128(value_) * multiplier;
    i128 d = divisor;
    if (d < 0)
    {
        n = -n;
        d = -d;
    }
    // The timescale is kept, so small values round coarsely: 1/30 halved is 0.5 ticks, which
    // becomes 1/30 again, flagged.
    const i128 v = divideRounded(n, d, Rounding::HalfAwayFromZero);
    return makeRounded(v, timescale_, hasBeenRounded() || v * d != n);
}

int Time::compare(const Time& a, const Time& b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra != 2)
        return 0;
    // Both timescales are positive, so cross-multiplying keeps the order without dividing: 1/30
    // and 20/600 both give 600 and are equal though their fields differ.
    const i128 l = i128(a.value_) * b.timescale_;
    const i128 r = i128(b.value_) * a.timescale_;
    return l < r ? -1 : (l > r ? 1 : 0);
}

namespace {

Time addScaled(const Time& a, const Time& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return Time();
    if (a.isIndefinite() || b.isIndefinite())
        return Time::indefinite();
    const bool aInf = a.isPositiveInfinity() || a.isNegativeInfinity();
    const bool bInf = b.isPositiveInfinity() || b.isNegativeInfinity();
    if (aInf || bInf)
    {
        const int as = a.isPositiveInfinity() ? 1 : (a.isNegativeInfinity() ? -1 : 0);
        const int bs = (b.isPositiveInfinity() ? 1 : (b.isNegativeInfinity() ? -1 : 0)) * sign;
        if (as != 0 && bs != 0 && as != bs)
            return Time();
        const int s = as != 0 ? as : bs;
        return s > 0 ? Time::positiveInfinity() : Time::negativeInfinity();
    }
    const int64_t ta = a.timescale(), tb = b.timescale();
    const int64_t lcm = std::lcm(ta, tb);
    if (lcm <= std::numeric_limits<int32_t>::max())
    {
        // The result is not reduced: 1/30 + 1/24 has lcm 120 and gives 4 + 5 = 9/120.
        const i128 v = i128(a.value()) * (lcm / ta) + sign * i128(b.value()) * (lcm / tb);
        return makeRounded(v, int32_t(lcm), a.hasBeenRounded() || b.hasBeenRounded());
    }
    // No exact common timescale in 32 bits: work at the finer of the two.
    const int32_t ts = int32_t(std::max(ta, tb));
    const Time ca = a.convertScale(ts), cb = b.convertScale(ts);
    const i128 v = i128(ca.value()) + sign * i128(cb.value());
    return makeRounded(v, ts, true);
}

} // namespace

Time operator+(const Time& a, const Time& b)
{
    return addScaled(a, b, 1);
}

Time operator-(const Time& a, const Time& b)
{
    return addScaled(a, b, -1);
}

std::string Time::toString() const
{
    if (!isValid())
        return "invalid";
    if (isPositiveInfinity())
        return "+inf";
    if (isNegativeInfinity())
        return "-inf";
    if (isIndefinite())
        return "indefinite";
    return std::to_string(value_) + "/" + std::to_string(timescale_);
}

Time minTime(const Time& a, const Time& b)
{
    // A tie returns a, here and in maxTime, which matters when equal times differ in timescale or
    // flag.
    return Time::compare(a, b) <= 0 ? a : b;
}

Time maxTime(const Time& a, const Time& b)
{
    return Time::compare(a, b) >= 0 ? a : b;
}

} // namespace zk::avl
