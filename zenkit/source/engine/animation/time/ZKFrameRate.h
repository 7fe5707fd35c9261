#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <utility>

namespace zk {

// A rational frame rate, frames per second = numerator / denominator. 0/1 marks the millisecond
// clock, 0/0 no rate; 30000/1001 and 60000/1001 count drop-frame timecode.
//
// Text form (settings, XML): the packed number numerator << 16 OR denominator when both parts fit
// 16 bits, which is what existing files hold; "numerator/denominator" otherwise, so that rates
// such as 120000/1001 survive. Both forms are read.
class FrameRate
{
public:
    constexpr FrameRate() = default;
    constexpr FrameRate(uint32_t num, uint32_t den) : numerator(num), denominator(den) {}
    // 30000/1001 within 0.001 of 29.97002997002997, otherwise the rounded rate (16 bits) over 1.
    // A value that is not finite gives 0/1.
    explicit FrameRate(double fps);

    static constexpr FrameRate forMilliseconds() { return FrameRate(0, 1); }

    // The nearest rational with a denominator below maxDenominator (callers pass 5000), by the
    // continued fraction of x. A negative x stores its numerator as two's complement; a value that
    // is not finite, or whose magnitude is 2^32 or more (no numerator holds it), gives 0/0;
    // maxDenominator <= 1 truncates x to a whole number (16 bits) over 1.
    static FrameRate approximate(double x, int64_t maxDenominator);

    std::pair<uint32_t, uint32_t> toNumDenom() const { return { numerator, denominator }; }
    // The packed form: the denominator is not masked, so parts above 16 bits do not survive it.
    uint32_t toUInt() const { return (numerator << 16) | denominator; }
    static FrameRate fromUInt(uint32_t packed) { return FrameRate(packed >> 16, packed & 0xFFFFu); }
    bool fitsPackedForm() const { return numerator <= 0xFFFFu && denominator <= 0xFFFFu; }

    double getFrameMilliseconds() const { return denominator * 1000.0 / numerator; }
    double getAsDouble() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }

    // 29.97 and 59.94: the labels of 2 (at 59.94, 4) frames are dropped from every minute but
    // each tenth.
    bool isDropFrame() const { return (numerator == 30000 || numerator == 60000) && denominator == 1001; }
    bool isMilliseconds() const { return numerator == 0 && denominator == 1; }
    bool isInvalid() const { return numerator == 0 && denominator == 0; }
    // A rate with frames: neither the millisecond clock nor no rate (both parts non-zero).
    bool hasFrames() const { return numerator != 0 && denominator != 0; }

    bool operator==(const FrameRate& o) const { return numerator == o.numerator && denominator == o.denominator; }
    bool operator!=(const FrameRate& o) const { return !(*this == o); }

    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

// The packed number when both parts fit 16 bits, else "numerator/denominator".
std::ostream& operator<<(std::ostream& os, const FrameRate& rate);
// An unsigned 32-bit decimal number, unpacked, or two of them joined by "/". The standard
// extraction's failures carry over: text that is no number stores 0/0, a packed number out of
// range stores 65535/65535; a broken second part stores 0/0. Each fails the stream. Nothing to
// read (an empty or blank text), a sign before either part, or a zero denominator under a
// non-zero numerator (a rate without an end) fail the stream and keep the rate as it was.
std::istream& operator>>(std::istream& is, FrameRate& rate);

} // namespace zk
