/*
 * Bakes DejaVu Sans into bitmap fonts and checks the layout, the lookups and the ways a font is
 * stored: binary form, C source header and GL texture. Most tests start from the same font bytes,
 * held in memory for the whole run, and compare complete fonts field by field. Refusal tests feed
 * in broken input one case at a time, under a name that shows up in the failure message. The file
 * tests work in a temporary directory, and the texture test at the end runs on a GL context.
 */
#include "gfx/fonts/ZKFont.h"
#include "gfx/tests/FontTestSupport.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using zk::Font;

// Reads the font file on the first call and keeps it until the program ends, so the pointers that
// the case tables take from it stay valid.
const std::vector<uint8_t>& sans()
{
    static const std::vector<uint8_t> bytes = zktest::readBytes(zktest::dejaVuSans);
    return bytes;
}

// Compares records as raw bytes, so a difference in any field counts. The size assertion comes
// before the loop because indexing would otherwise run past the shorter list; when it fails it
// leaves this helper only, and the calling test goes on.
void expectSameFont(const Font& a, const Font& b)
{
    EXPECT_EQ(a.getSize(), b.getSize());
    EXPECT_EQ(a.getBitmapWidth(), b.getBitmapWidth());
    EXPECT_EQ(a.getBitmapHeight(), b.getBitmapHeight());
    EXPECT_EQ(a.getFirstCharacter(), b.getFirstCharacter());
    EXPECT_EQ(a.getCharacterCount(), b.getCharacterCount());
    EXPECT_EQ(a.getCharacterList(), b.getCharacterList());
    EXPECT_EQ(a.getBitmap(), b.getBitmap());
    ASSERT_EQ(a.getRecords().size(), b.getRecords().size());
    for (size_t i = 0; i < a.getRecords().size(); ++i)
        EXPECT_EQ(std::memcmp(&a.getRecords()[i], &b.getRecords()[i], sizeof(zk::BakedChar)), 0) << i;
}

TEST(BitmapFont, BakingRuleAndRecords)
{
    // The expected size follows from square cells of the font size: as many a row as fit in 512
    // pixels or as there are characters, then one spare row. Size 64 with 14 characters gives 8 a
    // row, so two rows and one more, 3 x 64 = 192. "AB" at 20 gives one row of two and one more,
    // hence 40 x 40.
    const struct
    {
        float size;
        const char* characters;
        int width, height;
    } cases[] = {
        { 9, nullptr, 504, 27 },    // 56 a row, two rows and one more
        { 12, nullptr, 504, 48 },   // 42 a row, three rows and one more
        { 32, nullptr, 512, 224 },  // 16 a row, six rows and one more
        { 64, " 0123456789:.-", 512, 192 },
        { 20, "AB", 40, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        Font font;
        ASSERT_TRUE(font.loadTTFData(sans().data(), sans().size(), c.size, c.characters));
        EXPECT_EQ(font.getBitmapWidth(), c.width);
        EXPECT_EQ(font.getBitmapHeight(), c.height);
        // The count stays 95 (codes 32 to 126) even with a character list; unlisted characters
        // keep a record that is marked as not present.
        EXPECT_EQ(font.getCharacterCount(), 95);
        EXPECT_EQ(font.getFirstCharacter(), 32);
        EXPECT_EQ(font.getBitmap().size(), size_t(c.width) * c.height);
        // Every baked character lies inside the bitmap, with a gap to the border.
        int present = 0;
        for (const zk::BakedChar& r : font.getRecords())
        {
            if (!r.present)
                continue;
            ++present;
            EXPECT_GE(r.x0, 1);
            EXPECT_GE(r.y0, 1);
            EXPECT_LT(r.x1, c.width);
            EXPECT_LT(r.y1, c.height);
            // Equality is allowed because the space has an empty box; its advance must still be
            // positive.
            EXPECT_LE(r.x0, r.x1);
            EXPECT_GT(r.xadvance, 0);
        }
        EXPECT_EQ(present, c.characters ? int(std::strlen(c.characters)) : 95);
    }
    Font font;
    ASSERT_TRUE(font.loadTTFData(sans().data(), sans().size(), 20));
    zk::CharacterQuad w, space;
    ASSERT_TRUE(font.getCharacter(w, 'W'));
    ASSERT_TRUE(font.getCharacter(space, ' '));
    EXPECT_EQ(space.width, 0);
    EXPECT_GT(w.width, 10);
    EXPECT_GT(w.height, 10);
    EXPECT_LT(w.yoff, -10); // the top lies above the baseline
    // Texture coordinates are fractions of the bitmap, so their difference times the bitmap width
    // gives the quad's width in pixels.
    EXPECT_FLOAT_EQ(w.s1 - w.s0, w.width / float(font.getBitmapWidth()));
    // Coverage where 'W' was placed, none in the border row.
    int lit = 0;
    for (int i = 0; i < font.getBitmapWidth(); ++i)
        EXPECT_EQ(font.getBitmap()[size_t(i)], 0) << i;
    // Steps one pixel at a time through the quad's area, scaled back from fractions to pixels, and
    // counts those more than half covered.
    for (float t = w.t0 * font.getBitmapHeight(); t < w.t1 * font.getBitmapHeight(); ++t)
        for (float s = w.s0 * font.getBitmapWidth(); s < w.s1 * font.getBitmapWidth(); ++s)
            lit += font.getBitmap()[size_t(t) * size_t(font.getBitmapWidth()) + size_t(s)] > 128;
    EXPECT_GT(lit, 20);
}

TEST(BitmapFont, StringSizesAndCharacters)
{
    Font font(sans().data(), sans().size(), 16, "0123456789");
    zk::CharacterQuad q;
    EXPECT_TRUE(font.getCharacter(q, '7'));
    EXPECT_FALSE(font.getCharacter(q, 'A'));
    EXPECT_FALSE(font.getCharacter(q, '\n'));
    // Where char is signed this is 200 - 256 = -56, so the lookup has to cope with a negative code
    // as well as one above 126.
    EXPECT_FALSE(font.getCharacter(q, char(200)));
    EXPECT_EQ(font.getStringSize(""), 0.0f);
    EXPECT_EQ(font.getStringSize(nullptr), 0.0f);
    // Records are indexed from code 32: '7' is 55, so its record is number 23.
    const float seven = font.getRecords()['7' - 32].xadvance;
    // The literal in the next check is split before its last 7, since a hex escape takes in every
    // hex digit that follows it.
    EXPECT_FLOAT_EQ(font.getStringSize("77"), 2 * seven);
    // Absent, unprintable and high bytes add nothing.
    EXPECT_FLOAT_EQ(font.getStringSize("7A\x01\x7F\xC3\xA9" "7"), 2 * seven);

    // Listed codes outside 32 to 126 are ignored; the list keeps the printable ones in order.
    Font odd(sans().data(), sans().size(), 16, "\x01" "1\xC3\xA9" "2\x7F");
    EXPECT_EQ(odd.getCharacterList(), "12");
    EXPECT_TRUE(odd.getCharacter(q, '2'));
    EXPECT_FALSE(odd.getCharacter(q, '3'));
}

TEST(BitmapFont, BuiltInFonts)
{
    const struct
    {
        const char* name;
        const Font& font;
        float size;
        int width, height;
        bool hasList;
    } cases[] = {
        { "uni9", zk::Fonts::uni9, 9, 504, 27, false },
        { "small12", zk::Fonts::small12, 12, 120, 120, false },
        { "small14", zk::Fonts::small14, 14, 504, 29, false },
        { "big32", zk::Fonts::big32, 32, 512, 160, false },
        { "bigNumbers64", zk::Fonts::bigNumbers64, 64, 512, 64, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font.getSize(), c.size);
        EXPECT_EQ(c.font.getBitmapWidth(), c.width);
        EXPECT_EQ(c.font.getBitmapHeight(), c.height);
        EXPECT_EQ(c.font.hasCharacterList(), c.hasList);
        zk::CharacterQuad q;
        EXPECT_TRUE(c.font.getCharacter(q, '7'));
        // Only bigNumbers64 was baked from a list, and that list has no letters, so 'A' is found
        // in the other four.
        EXPECT_EQ(c.font.getCharacter(q, 'A'), !c.hasList);
        EXPECT_GT(c.font.getStringSize("12:30"), c.size);
    }
    EXPECT_EQ(zk::Fonts::bigNumbers64.getCharacterList(), " 0123456789:.-");
    // The built-in forms are what baking DejaVu Sans gives now.
    Font small12;
    // The explicit 120 x 120 replaces the baking rule's own size, which for 12 would be 504 x 48.
    ASSERT_TRUE(small12.loadTTFData(sans().data(), sans().size(), 12, nullptr, 120, 120));
    expectSameFont(small12, zk::Fonts::small12);
}

TEST(BitmapFont, BinaryRoundTrips)
{
    // "zA" is out of code order, so a form that sorted its list would fail the comparison.
    for (const char* list : { static_cast<const char*>(nullptr), " 0123456789:.-", "zA" })
    {
        SCOPED_TRACE(list ? list : "(all)");
        Font font(sans().data(), sans().size(), 18, list);
        const std::vector<uint8_t> binary = font.getAsBinary();
        const size_t records = list ? std::strlen(list) : 95;
        // A 28-byte header, the list with its closing zero if there is one, 24 bytes for each
        // stored record, then one byte a pixel. Only listed characters have records here: "zA"
        // takes 28 + 3 + 48 = 79 bytes before the bitmap.
        EXPECT_EQ(binary.size(), 28 + (list ? std::strlen(list) + 1 : 0) + 24 * records + font.getBitmap().size());
        Font copy(binary.data(), binary.size());
        expectSameFont(font, copy);
    }
}

TEST(BitmapFont, DamagedBinaryFormsAreRefused)
{
    Font font(sans().data(), sans().size(), 12, "0123");
    const std::vector<uint8_t> good = font.getAsBinary();
    // Overwrites one header field, lowest byte first: 300 becomes 2C 01 00 00.
    auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // The header fields sit at these offsets: size 0, first character 4, count 8, width 12, height
    // 16, bitmap byte count 20, list length 24. The list "0123" and its zero fill bytes 28 to 32,
    // and four records follow. Each case breaks one thing, so a refusal points to one check. The
    // last writes a NaN, for which every ordered comparison is false, so a plain size <= 0 test
    // would let it pass.
    const struct
    {
        const char* name;
        Damage damage;
    } cases[] = {
        { "empty", [](auto& b) { b.clear(); } },
        { "header only", [](auto& b) { b.resize(27); } },
        { "bitmap cut short", [](auto& b) { b.pop_back(); } },
        { "records cut short", [](auto& b) { b.resize(28 + 5 + 24 * 2); } },
        { "list without its zero", [](auto& b) { b.resize(28 + 4); } },
        { "byte count not width x height", [&](auto& b) { set32(b, 20, 7); } },
        { "width 0", [&](auto& b) { set32(b, 12, 0); } },
        { "width negative", [&](auto& b) { set32(b, 12, uint32_t(-48)); } },
        { "height huge", [&](auto& b) { set32(b, 16, 0x7FFFFFFF); } },
        { "count 0", [&](auto& b) { set32(b, 8, 0); } },
        { "count past byte codes", [&](auto& b) { set32(b, 8, 300); } },
        { "first negative", [&](auto& b) { set32(b, 4, uint32_t(-1)); } },
        { "list length negative", [&](auto& b) { set32(b, 24, uint32_t(-4)); } },
        { "list length past the end", [&](auto& b) { set32(b, 24, 100000); } },
        { "size not a number", [&](auto& b) { set32(b, 0, 0x7FC00000); } },
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // The target already holds a font of another size, so a load that changed it before
        // refusing would show up in the comparison.
        Font target(sans().data(), sans().size(), 10);
        const std::vector<uint8_t> before = target.getAsBinary();
        EXPECT_FALSE(target.loadAsBinary(bytes.data(), bytes.size())) << c.name;
        EXPECT_EQ(target.getAsBinary(), before) << c.name << ": the font it held is kept";
    }
    // List characters without a record in range are ignored, not written past the records.
    std::vector<uint8_t> bytes = good;
    // Replaces '0' and '1' in the list with codes below 32 and above 126. The records of those two
    // are skipped, while '2' must still be matched with its own.
    bytes[28] = 0x05;
    bytes[29] = 0xF0;
    Font listed;
    ASSERT_TRUE(listed.loadAsBinary(bytes.data(), bytes.size()));
    zk::CharacterQuad q;
    EXPECT_FALSE(listed.getCharacter(q, '0'));
    EXPECT_TRUE(listed.getCharacter(q, '2'));
    EXPECT_FALSE(listed.loadAsBinary(nullptr, 10));
}

TEST(BitmapFont, FontsThatDoNotBake)
{
    const std::vector<uint8_t> garbage(4096, 0x5A);
    const struct
    {
        const char* name;
        const uint8_t* data;
        size_t size;
        float pixelSize;
        const char* list;
    } cases[] = {
        { "not a font", garbage.data(), garbage.size(), 12, nullptr },
        { "no data", nullptr, 0, 12, nullptr },
        { "size 0", sans().data(), sans().size(), 0, nullptr },
        { "size negative", sans().data(), sans().size(), -3, nullptr },
        { "size beyond 512", sans().data(), sans().size(), 600, nullptr },
        { "nothing printable listed", sans().data(), sans().size(), 12, "\x01\x02" },
        { "empty list", sans().data(), sans().size(), 12, "" },
        { "cut short", sans().data(), 5000, 12, nullptr },
    };
    for (const auto& c : cases)
    {
        Font font;
        EXPECT_FALSE(font.loadTTFData(c.data, c.size, c.pixelSize, c.list)) << c.name;
    }
    // A bitmap too small for every character keeps those that fit and says so.
    zktest::LogCapture log;
    Font cramped;
    // Returns false although the font stays usable, unlike the refused inputs above. '!' is near
    // the start of the code range and gets its place; '~' is the last code and finds no room.
    EXPECT_FALSE(cramped.loadTTFData(sans().data(), sans().size(), 24, nullptr, 64, 64));
    EXPECT_TRUE(log.containsText("fit a 64 x 64 bitmap"));
    zk::CharacterQuad q;
    EXPECT_TRUE(cramped.getCharacter(q, '!'));
    EXPECT_FALSE(cramped.getCharacter(q, '~'));
}

class BitmapFontFiles : public zktest::TempDirTest
{
};

// A font whose tables lie past the first MiB of its file: DejaVu Sans inside a collection whose
// one font starts 1.5 MiB in (collection table offsets count from the file's start).
TEST_F(BitmapFontFiles, LoadReadsTheWholeFile)
{
    const std::vector<uint8_t>& font = sans();
    // 3 x 524288 = 1572864 bytes, which is 1.5 MiB.
    const uint32_t shift = 3 << 19;
    std::vector<uint8_t> file(shift, 0);
    // The collection header is big-endian: tag, version 1.0, one font, and that font's offset,
    // here 00 18 00 00.
    const uint8_t header[] = { 't', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, uint8_t(shift >> 24), uint8_t(shift >> 16),
                               uint8_t(shift >> 8), uint8_t(shift) };
    std::memcpy(file.data(), header, sizeof(header));
    file.insert(file.end(), font.begin(), font.end());
    const uint16_t tables = uint16_t(font[4] << 8 | font[5]);
    for (uint32_t i = 0; i < tables; ++i)
    {
        // Table records follow the font's 12-byte header, 16 bytes each, with the offset at byte
        // 8; the first one lies at shift + 20. Each offset has to grow by the shift, or it would
        // point into the zero padding.
        uint8_t* offset = &file[shift + 12 + 16 * i + 8];
        const uint32_t value = (uint32_t(offset[0]) << 24 | uint32_t(offset[1]) << 16 | uint32_t(offset[2]) << 8 |
                                uint32_t(offset[3])) + shift;
        for (int b = 0; b < 4; ++b)
            offset[b] = uint8_t(value >> (24 - 8 * b));
    }
    zktest::writeBytes(path("far.ttc"), file);
    zktest::writeBytes(path("near.ttf"), font);

    Font far, near;
    ASSERT_TRUE(far.load(path("far.ttc"), 14));
    ASSERT_TRUE(near.load(path("near.ttf"), 14));
    expectSameFont(far, near);
    EXPECT_FALSE(Font().load(path("missing.ttf"), 14));
    EXPECT_FALSE(Font().load(dir, 14));
}

TEST_F(BitmapFontFiles, SaveHeaderWritesTheBinaryFormAsSource)
{
    Font font(sans().data(), sans().size(), 16, "0123");
    ASSERT_TRUE(font.saveHeader(path("font.h"), "testFont"));
    const std::string text = readFile(path("font.h"));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("// Binary font:\n// size 16\n// characters 0123\nconst unsigned char testFont[] = {\n0x", 0),
              0u);
    EXPECT_EQ(text.substr(text.size() - 5), "\n};\n\n");
    // The values, ten a line, are the binary form.
    std::vector<uint8_t> values;
    // The comment lines and the array name contain no "0x", so the search finds just the array's
    // values, each read as two hex digits.
    for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        values.push_back(uint8_t(std::stoi(text.substr(at + 2, 2), nullptr, 16)));
    EXPECT_EQ(values, font.getAsBinary());
    const size_t body = text.find("{\n") + 2;
    const std::string firstLine = text.substr(body, text.find('\n', body) - body);
    // Each value has exactly one 'x', so counting them counts the values on the line.
    EXPECT_EQ(std::count(firstLine.begin(), firstLine.end(), 'x'), 10);
    // Saving fails when the folder does not exist, and also for a font that holds nothing.
    EXPECT_FALSE(font.saveHeader(path("missing/font.h"), "x"));
    EXPECT_FALSE(Font().saveHeader(path("empty.h"), "x"));
}

class BitmapFontTexture : public zktest::GLContextTest
{
};

TEST_F(BitmapFontTexture, TheBitmapBecomesAnI8Texture)
{
    Font font(sans().data(), sans().size(), 9);
    // Baking alone makes no texture; that takes a separate createGLData call with a context.
    EXPECT_EQ(font.getTexture(), nullptr);
    font.createGLData();
    ASSERT_NE(font.getTexture(), nullptr);
    zk::Texture& texture = *font.getTexture();
    EXPECT_EQ(texture.getFormat(), zk::Texture::I8);
    EXPECT_EQ(texture.getWidth(), 504u);
    EXPECT_EQ(texture.getHeight(), 27u);
    const std::vector<uint8_t> pixels = texture.getPixels();
    const size_t hardwareWidth = texture.getHardwareWidth();
    // Rows are compared one by one because the texture's rows are hardwareWidth bytes apart, which
    // may be more than 504; the bitmap's rows have no padding.
    for (size_t y = 0; y < 27; ++y)
        ASSERT_EQ(std::memcmp(&pixels[y * hardwareWidth], &font.getBitmap()[y * 504], 504), 0) << y;
    font.release();
    EXPECT_EQ(font.getTexture(), nullptr);
    Font().createGLData(); // nothing to make
}

} // namespace
