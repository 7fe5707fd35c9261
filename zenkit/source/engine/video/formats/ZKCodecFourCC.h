#pragma once

#include <bit>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace zk {

// A codec's FourCC: four characters in one 32-bit value, the first in the most significant byte
// ("jpeg" is 0x6A706567). "0000" means any codec. FFmpeg keeps the first character in the least
// significant byte, so the value is swapped at that boundary (toFFmpegTag, fromFFmpegTag). Text
// carries the value as an unsigned decimal number.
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

    // "0000": any codec.
    static constexpr CodecFourCC any() { return CodecFourCC('0', '0', '0', '0'); }

    // The first four characters of the text (missing ones are blanks).
    static CodecFourCC fromString(const std::string& text)
    {
        char c[4] = { ' ', ' ', ' ', ' ' };
        for (size_t i = 0; i < 4 && i < text.size(); ++i)
            c[i] = text[i];
        return CodecFourCC(c[0], c[1], c[2], c[3]);
    }

    // The four characters in file order.
    std::string toString() const
    {
        return std::string{ static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                            static_cast<char>(code) };
    }

    // FFmpeg's codec tag of this FourCC (first character in the least significant byte), and back.
    // The swap is what a little-endian host needs; on a big-endian one the value passes unchanged.
    uint32_t toFFmpegTag() const { return hostIsLittleEndian() ? swapped(code) : code; }
    static CodecFourCC fromFFmpegTag(uint32_t tag) { return CodecFourCC(hostIsLittleEndian() ? swapped(tag) : tag); }

    constexpr uint32_t getCode() const { return code; }
    constexpr bool operator==(const CodecFourCC& o) const { return code == o.code; }
    constexpr bool operator!=(const CodecFourCC& o) const { return code != o.code; }

private:
    static constexpr uint32_t swapped(uint32_t v)
    {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    static constexpr bool hostIsLittleEndian() { return std::endian::native == std::endian::little; }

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
