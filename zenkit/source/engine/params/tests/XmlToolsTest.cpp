/*
 * Checks how values turn into XML attribute text and back, and how node trees are searched, pruned
 * and copied. The value tests go through two helpers that each use a throwaway document:
 * attributeText writes a value and returns its text, readText makes an attribute from text and
 * reads it into a typed target. Read tests often seed that target first, so a row shows whether a
 * failed read overwrites it or leaves it alone. The tree tests sum up a node as a short string
 * such as a=1 through attributeOf. The floating-point test also needs a Python that
 * zktest::runPython can start.
 */
#include "ParamTestSupport.h"

#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text is copied into the returned string before the local document goes away, so the result
// never points into freed memory.
template <typename T>
std::string attributeText(const T& value)
{
    zk::XmlDocument document;
    return zk::createAttribute(document, "a", value)->value();
}

// The result is only the reader's success flag. What landed in value has to be checked separately,
// since a failed read may still write.
template <typename T>
bool readText(const std::string& text, T* value)
{
    zk::XmlDocument document;
    return zk::readAttribute(zk::createAttribute(document, "a", text), value);
}

// Floating-point texts against Python's own formatting of the same binary values.
TEST(XmlToolsTest, FloatingPointTextsMatchPython)
{
    // Edge cases sit among ordinary values: 3.4028235e38 is the largest float,
    // 2.2250738585072014e-308 the smallest normal double, and 16777217 is one past 2^24, so the
    // float holds 16777216.
    const std::vector<float> floats = { 0.1f, 0.5f, 100.0f, 1.0f / 3.0f, -2.5e-8f, 3.4028235e38f, 16777217.0f };
    const std::vector<double> doubles = { 1e-5, 100.0, 0.1, 1.0 / 3.0, 1e300, -123456789.123, 2.2250738585072014e-308 };
    std::ostringstream input;
    // 17 significant digits bring a finite double back bit for bit, so Python starts from the same
    // values.
    input.precision(17);
    for (float f : floats)
        input << "f " << static_cast<double>(f) << "\n"; // exact: every float is a double
    for (double d : doubles)
        input << "d " << d << "\n";
    // Python computes in doubles, so lines marked f are packed to four bytes and unpacked to get
    // the float's value. %.20g keeps up to 20 significant digits and drops trailing zeros, which
    // is why 100.0 prints as 100.
    const std::string python = zktest::runPython("import sys, struct\n"
                                                 "for line in sys.stdin:\n"
                                                 "    kind, text = line.split()\n"
                                                 "    v = float(text)\n"
                                                 "    if kind == 'f':\n"
                                                 "        v = struct.unpack('f', struct.pack('f', v))[0]\n"
                                                 "    print('%.20g' % v)\n",
                                                 input.str());
    std::istringstream lines(python);
    // Each call takes the next output line, so values must be checked in the order they were
    // written: floats, then doubles. If a line is missing, the ASSERT leaves only this lambda and
    // the loops carry on.
    auto sameAsPython = [&](auto value) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(attributeText(value), line) << value;
        decltype(value) back = 0;
        EXPECT_TRUE(readText(line, &back));
        // Comparing bytes asks for the identical bit pattern, which is stricter than ==.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << line;
    };
    for (float f : floats)
        sameAsPython(f);
    for (double d : doubles)
        sameAsPython(d);
    // The values named for documents.
    EXPECT_EQ(attributeText(0.1f), "0.10000000149011611938");
    EXPECT_EQ(attributeText(1e-5), "1.0000000000000000818e-05");
    EXPECT_EQ(attributeText(100.0), "100");
}

TEST(XmlToolsTest, ColourTexts)
{
    EXPECT_EQ(attributeText(zk::Color(1, 1, 1, 1)), "4294967295");
    EXPECT_EQ(attributeText(zk::Color(0, 0, 0, 1)), std::to_string(255u << 24));
    // Red sits in the low byte, alpha in the high one. Channels are cut, not rounded: 0.5 * 255 =
    // 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63, so the sum is 255 + 32512 + 4128768 +
    // 4278190080 = 4282351615.
    EXPECT_EQ(attributeText(zk::Color(1, 0.5f, 0.25f, 1)), std::to_string(255 + 127 * 256 + 63 * 65536 + 255u * 16777216u));
    EXPECT_EQ(attributeText(zk::Color(1, 0.5f, 0.25f, 1)), "4282351615");

    // Digits before junk count, so 12abc reads as 12 and lands in red alone. 99999999999 doesn't
    // fit in 32 bits and fails.
    const struct
    {
        const char* text;
        bool ok;
        zk::Color expected;
    } reads[] = {
        { "4282351615", true, zk::Color(1, 127 / 255.0f, 63 / 255.0f, 1) },
        { "abc", false, zk::Color() },
        { "", false, zk::Color() },
        { "  ", false, zk::Color() },
        { "12abc", true, zk::Color(12 / 255.0f, 0, 0, 0) },
        { "99999999999", false, zk::Color() },
    };
    for (const auto& r : reads)
    {
        // Starting at 0.3 in all four channels shows that a failed read resets the colour to
        // Color(), even for blank text, where plain numbers stay untouched.
        zk::Color colour(0.3f, 0.3f, 0.3f, 0.3f);
        EXPECT_EQ(readText(r.text, &colour), r.ok) << r.text;
        EXPECT_EQ(colour, r.expected) << "'" << r.text << "'";
    }
    // Every packed byte survives unpacking and packing again.
    for (unsigned v = 0; v < 256; ++v)
        EXPECT_EQ(zk::Color(v | (v << 8) | (255u - v) << 16 | v << 24).rgba(), v | (v << 8) | (255u - v) << 16 | v << 24);
}

TEST(XmlToolsTest, NumberAndFlagReads)
{
    // A failed number stores false; an empty or blank text stores nothing.
    const struct
    {
        bool start;
        const char* text;
        bool ok;
        bool value;
    } bools[] = { { false, "1", true, true },   { true, "0", true, false },  { false, "2", false, true },
                  { true, "true", false, false }, { true, "", false, true }, { true, " ", false, true },
                  { false, " 1", true, true } };
    // The rows match stream extraction of a bool: 2 is a number but neither 0 nor 1, so it fails
    // yet stores true, while the word true is no number and stores false.
    for (const auto& b : bools)
    {
        bool value = b.start;
        EXPECT_EQ(readText(b.text, &value), b.ok) << b.text;
        EXPECT_EQ(value, b.value) << b.text;
    }
    // Reading is decimal and stops at the first character that doesn't fit, so 0x10 gives 0.
    // Out-of-range text fails but stores the nearest limit.
    const struct
    {
        const char* text;
        bool ok;
        int value;
    } ints[] = { { "12abc", true, 12 }, { "-7", true, -7 }, { "abc", false, 0 }, { "99999999999", false, INT_MAX },
                 { "-99999999999", false, INT_MIN }, { "0x10", true, 0 }, { "", false, 5 }, { "\t", false, 5 } };
    for (const auto& i : ints)
    {
        // No row parses to 5, so finding it afterwards means nothing was stored.
        int value = 5;
        EXPECT_EQ(readText(i.text, &value), i.ok) << i.text;
        EXPECT_EQ(value, i.value) << i.text;
    }
    // This is 2^64 - 1, which would be lost on a detour through a signed or floating-point type.
    unsigned long long big = 0;
    EXPECT_TRUE(readText("18446744073709551615", &big));
    EXPECT_EQ(big, ~0ull);
}

TEST(XmlToolsTest, DurationTexts)
{
    using zk::Duration;
    // Text without a usable number and unit still counts as a successful read and gives
    // defaultSecondsDuration; in this table only the empty text reports failure, with that same
    // value stored.
    const struct
    {
        const char* text;
        bool ok;
        Duration expected;
    } reads[] = {
        { "500ms", true, Duration::fromMilliseconds(500) }, { "2s", true, Duration::fromSeconds(2) },
        { "4b", true, Duration::fromBeats(4) },             { "-1.5s", true, Duration::fromSeconds(-1.5) },
        { ".5s", true, Duration::fromSeconds(0.5) },        { "500", true, Duration::defaultSecondsDuration },
        { "5x", true, Duration::defaultSecondsDuration },   { "abc", true, Duration::defaultSecondsDuration },
        { "1.2.3s", true, Duration::defaultSecondsDuration }, { "", false, Duration::defaultSecondsDuration },
        { "2s trailing", true, Duration::fromSeconds(2) },
        { "1.0000000000000000818e-05s", true, Duration::fromSeconds(1e-5) },
    };
    for (const auto& r : reads)
    {
        // 99 beats matches no expected result, so a read that stored nothing would show up.
        Duration d = Duration::fromBeats(99);
        EXPECT_EQ(readText(r.text, &d), r.ok) << r.text;
        EXPECT_EQ(d, r.expected) << r.text << " gave " << d.value << " " << d.type;
    }
    EXPECT_EQ(attributeText(Duration::fromSeconds(2)), "2s");
    EXPECT_EQ(attributeText(Duration::fromMilliseconds(500)), "500ms");
    EXPECT_EQ(attributeText(Duration::fromBeats(4)), "4b");
    EXPECT_EQ(attributeText(Duration::fromSeconds(0.1)), "0.10000000000000000555s");
    // A type outside the enumeration has no unit, and the whole text comes out empty rather than
    // as a bare 3.
    EXPECT_EQ(attributeText(Duration(3, static_cast<Duration::Type>(7))), "");
}

TEST(XmlToolsTest, EnumerationsFrameRatesAndFourCCs)
{
    // The numerator takes the bits above the low 16: 30000 * 65536 + 1001 = 1966081001.
    EXPECT_EQ(attributeText(zk::FrameRate(30000, 1001)), "1966081001");
    zk::FrameRate rate;
    EXPECT_TRUE(readText("1966081001", &rate));
    EXPECT_EQ(rate, zk::FrameRate(30000, 1001));
    // The rate read above doesn't survive a failed read; it drops to 0, 0.
    EXPECT_FALSE(readText("x", &rate));
    EXPECT_EQ(rate, zk::FrameRate(0, 0));

    // The first character goes into the highest byte: jpeg is 0x6A706567, or 1785750887.
    EXPECT_EQ(attributeText(zk::CodecFourCC('j', 'p', 'e', 'g')), "1785750887");
    EXPECT_EQ(attributeText(zk::CodecFourCC('0', '0', '0', '0')), "808464432");
    zk::CodecFourCC code;
    EXPECT_TRUE(readText("1785750887", &code));
    EXPECT_EQ(code, zk::CodecFourCC('j', 'p', 'e', 'g'));

    EXPECT_EQ(attributeText(zk::YUVColorSpace::BT2020), "2020");
    zk::YUVColorSpace space = zk::YUVColorSpace::BT709;
    EXPECT_TRUE(readText("601", &space));
    EXPECT_EQ(space, zk::YUVColorSpace::BT601);

    EXPECT_EQ(attributeText(zk::YUVColorRange::SMPTE), "1");
    // Blank text succeeds here, unlike for plain numbers, and leaves SMPTE. A failed x ends at 0,
    // which is FullRGB, and 300 is capped at 255.
    const struct
    {
        const char* text;
        bool ok;
        zk::YUVColorRange expected;
    } ranges[] = {
        { "0", true, zk::YUVColorRange::FullRGB }, { "1", true, zk::YUVColorRange::SMPTE },
        { "", true, zk::YUVColorRange::SMPTE },    { " ", true, zk::YUVColorRange::SMPTE },
        { "x", false, zk::YUVColorRange::FullRGB }, { "300", false, static_cast<zk::YUVColorRange>(255) },
    };
    for (const auto& r : ranges)
    {
        zk::YUVColorRange range = zk::YUVColorRange::SMPTE;
        EXPECT_EQ(readText(r.text, &range), r.ok) << "'" << r.text << "'";
        EXPECT_EQ(range, r.expected) << "'" << r.text << "'";
    }

    using zk::XmlUtils;
    // unsigned long and unsigned long long are distinct types even where both have 64 bits, so
    // they can get different names.
    EXPECT_EQ(XmlUtils::getTypeIDName(0ul), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(0ull), "UINT64");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::FrameRate()), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::CodecFourCC()), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::YUVColorSpace()), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::YUVColorRange()), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::Duration()), "UNKNOWN_TYPEID");
}

TEST(XmlToolsTest, BytesAreNumbers)
{
    // Streams print character types as characters, so these values must be widened to come out as
    // digits.
    zk::XmlDocument document;
    EXPECT_STREQ(zk::createAttribute(document, "a", static_cast<unsigned char>(200))->value(), "200");
    EXPECT_STREQ(zk::createAttribute(document, "a", static_cast<char>(-5))->value(), "-5");
    EXPECT_STREQ(zk::createAttribute(document, "a", static_cast<signed char>(-128))->value(), "-128");
    // The name string is a temporary that is gone by the next line, so the document has to hold
    // its own copy.
    zk::XmlAttribute* named = zk::createAttribute(document, std::string("byte"), static_cast<unsigned char>(7));
    EXPECT_STREQ(named->name(), "byte");
    EXPECT_STREQ(named->value(), "7");
}

// The tree the tree operations are tried on:
// <root><a k="1"><b k="2"/><a k="3"/></a><c k="2"><a/></c><a k="2"/></root>
zk::XmlDocumentPtr tree()
{
    // Nodes belong to the returned document, so callers keep it in a variable while they use them.
    return zk::XmlUtils::loadXmlFromString(
        "<root><a k=\"1\"><b k=\"2\"/><a k=\"3\"/></a><c k=\"2\"><a/></c><a k=\"2\"/></root>", false);
}

// Gives none for a null node and the bare node name when the attribute is absent, so the two cases
// can be told apart.
std::string attributeOf(const zk::XmlNode* node, const char* name)
{
    if (!node)
        return "none";
    auto value = zk::readFirstAttribute(node, name);
    return std::string(node->name()) + (value ? "=" + *value : "");
}

TEST(XmlToolsTest, FindInPreOrder)
{
    auto document = tree();
    const zk::XmlNode* root = document->first_node();
    EXPECT_EQ(attributeOf(zk::findChildNode(root, "a"), "k"), "a=1");
    EXPECT_EQ(attributeOf(zk::findChildNode(root, "b"), "k"), "b=2");
    EXPECT_EQ(attributeOf(zk::findChildNode(root, "root"), "k"), "none"); // descendants only
    // Names are matched with case.
    EXPECT_EQ(attributeOf(zk::findChildNode(root, "A"), "k"), "none");
    // A matching grandchild under the first child comes before a matching second child.
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttributeValue(root, "k", "2"), "k"), "b=2");
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttributeValue(root, "k", "3"), "k"), "a=3");
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttributeValue(root, "k", "4"), "k"), "none");
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttribute(root, "k"), "k"), "a=1");
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttribute(root, "z"), "k"), "none");

    std::vector<std::string> direct;
    // Only direct children are visited, in document order. The a with k=3 and the one inside c are
    // passed over, unlike in findChildNode, which found b a level deeper.
    zk::forEachChildOfType(root, "a", [&](zk::XmlNode* n) { direct.push_back(attributeOf(n, "k")); });
    EXPECT_EQ(direct, (std::vector<std::string>{ "a=1", "a=2" }));
    EXPECT_FALSE(zk::readFirstAttribute(root, "k"));
}

TEST(XmlToolsTest, RemoveNodesAndAttributes)
{
    auto document = zk::XmlUtils::loadXmlFromString(
        "<r><x/><x><y><x/></y></x><z><x/><w/></z><q a=\"1\" b=\"2\" a=\"3\"/></r>", false);
    zk::XmlNode* root = document->first_node();
    // One call removes x at every depth, including the one under z, so a second call finds nothing
    // and returns false.
    EXPECT_TRUE(zk::removeChildNodesWithName(root, "x"));
    EXPECT_FALSE(zk::removeChildNodesWithName(root, "x"));
    // Only the first a goes and a=3 stays. Removing a name that isn't there changes nothing.
    zk::removeAttribute(root->first_node("q"), "a");
    zk::removeAttribute(root->first_node("q"), "missing");
    // Both sides pass through the same serializer, so layout can't cause a mismatch. The temporary
    // document lives until the full expression ends, which keeps its first node valid.
    EXPECT_EQ(zk::XmlUtils::nodeToString(root), zk::XmlUtils::nodeToString(zk::XmlUtils::loadXmlFromString(
                                                     "<r><z><w/></z><q b=\"2\" a=\"3\"/></r>", false)
                                                     ->first_node()));
    EXPECT_FALSE(zk::removeChildNodesWithName(nullptr, "x"));
}

TEST(XmlToolsTest, ClonesAndNewNodes)
{
    // Declared outside the inner block so that the copies outlive the source document.
    zk::XmlDocument target;
    zk::XmlNode* deep = nullptr;
    // Its strings belong to the source, so it must not be read after the inner block ends.
    zk::XmlNode* shallow = nullptr;
    {
        auto source = tree();
        deep = zk::cloneNodeWithoutSharingResources(target, source->first_node());
        shallow = zk::cloneNode(target, source->first_node());
        // Both copies are whole while the source lives; the sharing one points into it.
        EXPECT_EQ(zk::XmlUtils::nodeToString(deep), zk::XmlUtils::nodeToString(shallow));
        // These compare char pointers, not text: equal addresses prove sharing, different ones a
        // separate copy.
        EXPECT_EQ(shallow->name(), source->first_node()->name());
        EXPECT_NE(deep->name(), source->first_node()->name());
    }
    // Under AddressSanitizer any text still shared with the freed source would be caught here.
    EXPECT_EQ(attributeOf(zk::findChildNodeWithAttributeValue(deep, "k", "3"), "k"), "a=3");

    // A new node is allocated in target but not attached, so its parent stays null until somebody
    // appends it.
    zk::XmlNode* made = zk::createNode(target, "Made");
    made->value(zk::createValue(target, "text"));
    EXPECT_STREQ(made->name(), "Made");
    EXPECT_STREQ(made->value(), "text");
    EXPECT_EQ(made->parent(), nullptr);
    EXPECT_EQ(zk::cloneNode(target, nullptr), nullptr);
}

} // namespace
