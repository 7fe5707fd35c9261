#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace zk {

// The colour matrix of a YUV conversion; the values are the ITU recommendation numbers.
enum class YUVColorSpace : uint32_t
{
    BT601 = 601,
    BT709 = 709,
    BT2020 = 2020,
};

// The value range of a YUV conversion.
enum class YUVColorRange : uint8_t
{
    FullRGB = 0,
    SMPTE = 1,
};

// Settings carry both as unsigned decimal numbers. A failed read stores 0, a number out of
// range the largest value (the standard extraction's rules).
inline std::ostream& operator<<(std::ostream& os, YUVColorSpace space)
{
    return os << static_cast<uint32_t>(space);
}

inline std::istream& operator>>(std::istream& is, YUVColorSpace& space)
{
    uint32_t value = 0;
    is >> value;
    space = static_cast<YUVColorSpace>(value);
    return is;
}

inline std::ostream& operator<<(std::ostream& os, YUVColorRange range)
{
    return os << static_cast<unsigned>(range);
}

// Older documents stored the range as an empty text: an empty (or blank) input leaves the value
// as it was and is not a failure.
inline std::istream& operator>>(std::istream& is, YUVColorRange& range)
{
    is >> std::ws;
    if (is.eof())
        return is;
    unsigned value = 0;
    is >> value;
    if (!is.fail() && value > 0xFFu)
    {
        value = 0xFFu;
        is.setstate(std::ios::failbit);
    }
    range = static_cast<YUVColorRange>(value);
    return is;
}

} // namespace zk
