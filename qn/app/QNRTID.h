#pragma once

#include <cstdint>
#include <iosfwd>

namespace qn {

// A compact run-time identifier: one 64-bit word holding a category (0 to 4) and a value in that
// category's own bit field, written as "category:value". 0 is no identifier. Bits 48 to 63 are
// never used.
class RTID
{
public:
    static constexpr uint32_t kNumCategories = 5;

    RTID() = default;
    explicit RTID(uint64_t word) : id(word) {}

    // 0 for a category above 4 or a value outside the category's range (1 to its mask).
    static RTID make(uint64_t category, uint64_t value);

    // The first category whose field has a bit set; 0, with an ERROR line, when none has.
    uint32_t getCategory() const;
    uint64_t getValue() const;

    uint64_t getWord() const { return id; }
    void setWord(uint64_t word) { id = word; }

    bool operator==(const RTID& other) const { return id == other.id; }
    bool operator!=(const RTID& other) const { return id != other.id; }

private:
    uint64_t id = 0;
};

// "0:0" for 0, else "category:value".
std::ostream& operator<<(std::ostream& stream, const RTID& rtid);
// One word: "0:0" is 0; otherwise the decimal numbers before and after the first ":" (a word
// without ":" gives both), made into an identifier; what does not read as a number reads as 0.
std::istream& operator>>(std::istream& stream, RTID& rtid);

} // namespace qn
