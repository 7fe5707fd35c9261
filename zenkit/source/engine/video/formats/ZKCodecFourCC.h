#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace zk {

// A codec's FourCC: four characters in one 32-bit value, the first in the most significant byte
// ("jpeg" is 0x6A706567). "0000" means any codec. FFmpeg keeps the first character in the least
// significant byte, so the value is swapped at that boundary. Text carries the value as an
// unsigned decimal number.
class CodecFourCC
{
public:
    constexpr CodecFourCC() = default;
    constexpr explicit CodecFourCC(uint32_t fourCC) : code(fourCC) {}
    constexpr CodecFourCC(char a, char b, char c, char d)
        : code((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d)))
    {
    }

    constexpr uint32_t getCode() const { return code; }
    constexpr bool operator==(const CodecFourCC& o) const { return code == o.code; }
    constexpr bool operator!=(const CodecFourCC& o) const { return code != o.code; }

private:
    uint32_t code = 0;
};

inline std::ostream& operator<<(std::ostream& os, const CodecFourCC& fourCC)
{
    return os << fourCC.getCode();
}

// A failed read stores 0, a number out of range the largest value.
inline std::istream& operator>>(std::istream& is, CodecFourCC& fourCC)
{
    uint32_t value = 0;
    is >> value;
    fourCC = CodecFourCC(value);
    return is;
}

} // namespace zk
