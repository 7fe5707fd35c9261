#include "animation/time/ZKFrameRate.h"

#include <cmath>
#include <istream>

namespace zk {

namespace {

constexpr double dropFrameFps = 29.97002997002997;

// Whole part of a finite value in the int64 range; 0 for anything else (the cast would be
// undefined).
int64_t wholePart(double v)
{
    if (!(std::fabs(v) < 9.2e18))
        return 0;
    return static_cast<int64_t>(v);
}

uint32_t low16(int64_t v)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFu);
}

} // namespace

FrameRate::FrameRate(double fps)
{
    if (std::fabs(fps - dropFrameFps) < 0.001)
    {
        numerator = 30000;
        denominator = 1001;
        return;
    }
    numerator = low16(wholePart(std::floor(fps + 0.5)));
    denominator = 1;
}

FrameRate FrameRate::approximate(double x, int64_t maxDenominator)
{
    // The numerator has 32 bits: a larger value would wrap to some unrelated rate.
    if (!std::isfinite(x) || std::fabs(x) >= 4294967296.0)
        return FrameRate(0, 0);
    if (maxDenominator <= 1)
        return FrameRate(low16(wholePart(x)), 1);

    // |x| = n / d exactly once b is whole. Doubling stops before d leaves its 64 bits (values
    // with more fractional bits lose the rest), and b is held inside the int64 range.
    constexpr int64_t maxD = int64_t(1) << 62;
    double b = std::fabs(x);
    int64_t d = 1;
    while (b != std::floor(b) && d < maxD)
    {
        b *= 2.0;
        d *= 2;
    }
    int64_t n = b < 4.0e18 ? static_cast<int64_t>(b) : int64_t(4000000000000000000);

    // Convergents p/q of the continued fraction, starting at 1/0. Products are taken in 128 bits:
    // an overflowing candidate lies beyond any denominator limit.
    using Wide = __int128;
    int64_t pPrev = 0, p = 1, qPrev = 1, q = 0;
    int64_t resultP = 0, resultQ = 1;
    for (int step = 0;; ++step)
    {
        const int64_t a = d != 0 ? n / d : 0;
        if (step > 0 && a == 0)
        {
            resultP = p;
            resultQ = q;
            break;
        }
        const Wide qNext = Wide(qPrev) + Wide(a) * Wide(q);
        if (qNext >= maxDenominator)
        {
            const int64_t k = q != 0 ? (maxDenominator - qPrev) / q : 0;
            if (q >= maxDenominator || Wide(2) * k >= a)
            {
                resultP = static_cast<int64_t>(Wide(pPrev) + Wide(k) * Wide(p));
                resultQ = qPrev + k * q;
            }
            else
            {
                resultP = p;
                resultQ = q;
            }
            break;
        }
        const Wide pNext = Wide(a) * Wide(p) + Wide(pPrev);
        if (step + 1 >= 63 || pNext > Wide(INT64_MAX))
        {
            resultP = static_cast<int64_t>(pNext > Wide(INT64_MAX) ? Wide(INT64_MAX) : pNext);
            resultQ = static_cast<int64_t>(qNext);
            break;
        }
        pPrev = p;
        p = static_cast<int64_t>(pNext);
        qPrev = q;
        q = static_cast<int64_t>(qNext);
        const int64_t r = n % d;
        n = d;
        d = r;
    }

    const uint64_t magnitude = static_cast<uint64_t>(resultP);
    const uint64_t signedP = x < 0 ? ~magnitude + 1 : magnitude;
    return FrameRate(static_cast<uint32_t>(signedP), static_cast<uint32_t>(resultQ));
}

std::ostream& operator<<(std::ostream& os, const FrameRate& rate)
{
    if (rate.fitsPackedForm())
        return os << rate.toUInt();
    return os << rate.numerator << '/' << rate.denominator;
}

std::istream& operator>>(std::istream& is, FrameRate& rate)
{
    // Skips the leading white space; with nothing left it fails the stream and leaves the rate.
    const std::istream::sentry start(is);
    if (!start)
        return is;
    // The unsigned extraction would take "-1" as 4294967295.
    auto signAhead = [&is] {
        const int c = is.peek();
        return c == '-' || c == '+';
    };
    if (signAhead())
    {
        is.setstate(std::ios_base::failbit);
        return is;
    }
    uint32_t first = 0;
    is >> first;
    // peek on a stream already at its end would fail it.
    if (!is || is.eof() || is.peek() != '/')
    {
        const FrameRate packed = FrameRate::fromUInt(first);
        if (is && packed.denominator == 0 && packed.numerator != 0)
            is.setstate(std::ios_base::failbit);
        else
            rate = packed;
        return is;
    }
    is.get();
    is >> std::ws;
    if (signAhead())
    {
        is.setstate(std::ios_base::failbit);
        return is;
    }
    uint32_t second = 0;
    if (!(is >> second))
    {
        rate = FrameRate(0, 0);
        return is;
    }
    if (second == 0 && first != 0)
    {
        is.setstate(std::ios_base::failbit);
        return is;
    }
    rate = FrameRate(first, second);
    return is;
}

} // namespace zk
