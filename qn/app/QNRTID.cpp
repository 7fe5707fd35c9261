/*
 * Packs a category and a value into one word, and converts that word to and from text. The
 * category is not stored as a number: getCategory() finds it by which field has a bit set. make()
 * and getValue() share kShifts and kMasks, so both tables have to change together.
 */
#include "qn/app/QNRTID.h"

#include "core/ZKLogger.h"

#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace qn {

namespace {

constexpr uint32_t kShifts[RTID::kNumCategories] = { 0, 8, 16, 28, 40 };
constexpr uint64_t kMasks[RTID::kNumCategories] = { 0xFFull, 0xFF00ull, 0xFFF0000ull, 0xFFF0000000ull,
                                                    0xFF0000000000ull };

// strtoul in base 10 over the text: garbage after the digits is ignored, no digits read as 0.
uint64_t readNumber(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 10);
}

} // namespace

RTID RTID::make(uint64_t category, uint64_t value)
{
    if (category >= kNumCategories)
        return RTID();
    // For category 2, 0xFFF0000 >> 16 gives 4095 as the largest value, and make(2, 5) gives
    // 0x50000. A value of 0 is refused because it would leave no bit to find the category by.
    const uint64_t largest = kMasks[category] >> kShifts[category];
    if (value < 1 || value > largest)
        return RTID();
    return RTID(value << kShifts[category]);
}

uint32_t RTID::getCategory() const
{
    // A raw word may have bits in several fields; the lowest wins, so 0x0101 reads as category 0,
    // value 1.
    for (uint32_t category = 0; category < kNumCategories; ++category)
        if (id & kMasks[category])
            return category;
    zk::logPrint(zk::ERROR, "Could not get category from RTID.");
    return 0;
}

uint64_t RTID::getValue() const
{
    const uint32_t category = getCategory();
    return (id & kMasks[category]) >> kShifts[category];
}

std::ostream& operator<<(std::ostream& stream, const RTID& rtid)
{
    // Built as one string so that a field width set on the stream pads the whole text.
    std::ostringstream text;
    if (rtid.getWord() == 0)
        text << "0:0";
    else
        text << rtid.getCategory() << ':' << rtid.getValue();
    return stream << text.str();
}

std::istream& operator>>(std::istream& stream, RTID& rtid)
{
    std::string word;
    if (!(stream >> word))
        return stream;
    if (word == "0:0")
    {
        rtid = RTID();
        return stream;
    }
    const size_t colon = word.find(':');
    const std::string categoryText = colon == std::string::npos ? word : word.substr(0, colon);
    const std::string valueText = colon == std::string::npos ? word : word.substr(colon + 1);
    rtid = RTID::make(readNumber(categoryText), readNumber(valueText));
    return stream;
}

} // namespace qn
