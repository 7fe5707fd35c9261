/*
 * Checks the text form of an RTID, category:value, against the packing of both numbers into one
 * 64-bit word. read() and written() wrap the stream operators, so each table row goes from text to
 * word, on to category and value, and back to text. A second test builds ids from raw words whose
 * bits belong to no category and expects a logged error.
 */
#include "qn/app/QNRTID.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

std::string written(const qn::RTID& id)
{
    std::ostringstream out;
    out << id;
    return out.str();
}

qn::RTID read(const std::string& text)
{
    std::istringstream in(text);
    qn::RTID id(0xDEADull); // shows a read that did not store
    in >> id;
    return id;
}

TEST(RTID, ReadsAndWritesCategoryAndValue)
{
    // The shifts show the expected layout: category 0 starts at bit 0, 1 at bit 8, 2 at bit 16, 3
    // at bit 28 and 4 at bit 40. A value too wide for its field must be refused because it would
    // spill into the next one: 256 in category 0 would be the word of 1:1.
    const struct
    {
        const char* text;
        uint64_t word;
        uint32_t category;
        uint64_t value;
        const char* writtenBack;
    } cases[] = {
        { "2:4095", uint64_t(4095) << 16, 2, 4095, "2:4095" },
        { "0:1", 1, 0, 1, "0:1" },
        { "0:255", 255, 0, 255, "0:255" },
        { "1:255", uint64_t(255) << 8, 1, 255, "1:255" },
        { "3:4095", uint64_t(4095) << 28, 3, 4095, "3:4095" },
        { "4:1", uint64_t(1) << 40, 4, 1, "4:1" },
        { "4:255", uint64_t(255) << 40, 4, 255, "4:255" },
        { "3", uint64_t(3) << 28, 3, 3, "3:3" },
        { "2:12abc", uint64_t(12) << 16, 2, 12, "2:12" },
        { "0:0", 0, 0, 0, "0:0" },
        { "5:1", 0, 0, 0, "0:0" },
        { "0:256", 0, 0, 0, "0:0" },
        { "2:0", 0, 0, 0, "0:0" },
        { "2:4096", 0, 0, 0, "0:0" },
        { "4:256", 0, 0, 0, "0:0" },
        { "-1:5", 0, 0, 0, "0:0" },
        { "1:-1", 0, 0, 0, "0:0" },
        { "99999999999999999999999:1", 0, 0, 0, "0:0" },
        { ":", 0, 0, 0, "0:0" },
        { "abc", 0, 0, 0, "0:0" },
    };
    for (const auto& c : cases)
    {
        const qn::RTID id = read(c.text);
        EXPECT_EQ(id.getWord(), c.word) << c.text;
        // Refused texts give word 0, so their category and value columns are not compared.
        if (c.word != 0)
        {
            EXPECT_EQ(id.getCategory(), c.category) << c.text;
            EXPECT_EQ(id.getValue(), c.value) << c.text;
            EXPECT_EQ(id, qn::RTID::make(c.category, c.value)) << c.text;
        }
        EXPECT_EQ(written(id), c.writtenBack) << c.text;
    }
    EXPECT_EQ(read("0:0"), qn::RTID());
    EXPECT_EQ(written(qn::RTID()), "0:0");
    // One whitespace-delimited word at a time.
    std::istringstream two("1:2  3:4");
    qn::RTID a, b;
    two >> a >> b;
    EXPECT_EQ(a, qn::RTID::make(1, 2));
    EXPECT_EQ(b, qn::RTID::make(3, 4));
}

TEST(RTID, WordsOutsideEveryFieldHaveNoCategory)
{
    const uint64_t words[] = { uint64_t(1) << 48, uint64_t(1) << 63, 0xFFFF000000000000ull };
    for (uint64_t word : words)
    {
        // A fresh capture for each word keeps an earlier word's error line from satisfying the
        // check.
        zktest::LogCapture log;
        const qn::RTID id(word);
        EXPECT_EQ(id.getCategory(), 0u) << word;
        EXPECT_TRUE(log.contains("  ERROR: Could not get category from RTID.")) << word;
        EXPECT_EQ(id.getValue(), 0u) << word;
        EXPECT_NE(id, qn::RTID()) << "equality compares the whole word";
    }
    zktest::LogCapture log;
    EXPECT_EQ(qn::RTID::make(1, 3).getCategory(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
