#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace zk {

// A rational frame rate, frames per second = numerator / denominator. 0/1 marks the millisecond
// clock, 0/0 no rate, 30000/1001 the drop-frame rate. The packed form (text, settings) is
// numerator << 16 OR denominator in 32 bits.
class FrameRate
{
public:
    constexpr FrameRate() = default;
    constexpr FrameRate(uint32_t num, uint32_t den) : numerator(num), denominator(den) {}

    static constexpr FrameRate forMilliseconds() { return FrameRate(0, 1); }

    uint32_t toUInt() const { return (numerator << 16) | denominator; }
    static FrameRate fromUInt(uint32_t packed) { return FrameRate(packed >> 16, packed & 0xFFFFu); }

    double getAsDouble() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
    double getFrameMilliseconds() const { return denominator * 1000.0 / numerator; }

    bool isDropFrame() const { return numerator == 30000 && denominator == 1001; }
    bool isMilliseconds() const { return numerator == 0 && denominator == 1; }
    bool isInvalid() const { return numerator == 0 && denominator == 0; }

    bool operator==(const FrameRate& o) const { return numerator == o.numerator && denominator == o.denominator; }
    bool operator!=(const FrameRate& o) const { return !(*this == o); }

    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

// The packed value as an unsigned decimal number.
std::ostream& operator<<(std::ostream& os, const FrameRate& rate);
// Reads an unsigned 32-bit decimal number and unpacks it; a failed read stores 0/0.
std::istream& operator>>(std::istream& is, FrameRate& rate);

} // namespace zk
