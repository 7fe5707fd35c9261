#include "core/text/ZKHash.h"

namespace zk {

uint64_t Hash::hashString(std::string_view text)
{
    uint64_t h = 0;
    for (char c : text)
    {
        if (c == '\0')
            break;
        // Bytes 0x80..0xFF count as negative amounts, as the stored identifiers expect.
        h = h * 101u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    }
    return h;
}

uint64_t hashFromString(std::string_view text)
{
    return Hash::hashString(text);
}

std::string hashed(std::string_view text)
{
    return std::to_string(Hash::hashString(text));
}

} // namespace zk
