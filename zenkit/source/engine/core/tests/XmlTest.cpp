/*
 * Covers the XML helpers from single attributes up to whole files: number text that must not vary
 * with locale, node comparison, version elements, limits on hostile or damaged input, and saves
 * that either replace a file whole or leave it as it was. Most tests build a small state object or
 * document, write it, and compare the bytes or read them back. Two fixtures supply a temporary
 * folder; one also registers an application, which makes written states carry a version element.
 * Several tests change process-wide settings such as the locale, a signal handler or a resource
 * limit, and put them back before checking results.
 */
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "math/ZKColor.h"
#include "testing/ZKTestProcess.h"
#include "IoTestSupport.h"
#include "XmlTestObjects.h"

#include <csignal>
#include <locale>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zk::XmlUtils;
using zktest::TestState;

// The attribute belongs to the local document, so its text is copied into the returned string
// before the document is destroyed.
template <typename T>
std::string attributeText(const T& value)
{
    zk::XmlDocument doc;
    return zk::createAttribute(doc, "a", value)->value();
}

TEST(XmlAttributes, TextForms)
{
    EXPECT_EQ(attributeText(2.0), "2");
    EXPECT_EQ(attributeText(0.1), "0.10000000000000000555");
    EXPECT_EQ(attributeText(1e21), "1e+21");
    EXPECT_EQ(attributeText(0.5f), "0.5");
    EXPECT_EQ(attributeText(0.1f), "0.10000000149011611938");
    EXPECT_EQ(attributeText(true), "1");
    EXPECT_EQ(attributeText(-17), "-17");
    // The largest unsigned 64-bit value would come out as -1 through a signed type and lose digits
    // through a double.
    EXPECT_EQ(attributeText(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(attributeText(std::string("a b")), "a b");
    EXPECT_EQ(attributeText(zk::File("dir/x\\y")), "dir/x\\y");
    EXPECT_EQ(attributeText("chars"), "chars");
    EXPECT_EQ(attributeText(zk::Color(1.f, 0.f, 0.f, 1.f)), "4278190335"); // 0xFF0000FF, little-endian packed
}

// A host that sets a global locale with a decimal comma and digit grouping must not change the
// numbers in state documents.
TEST(XmlAttributes, NumbersIgnoreTheGlobalLocale)
{
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The character with value 3 asks for groups of three digits, so a stream using this
        // locale would print 1234567 as 1.234.567 and 1.5 as 1,5.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet and deletes it, so there is no matching delete here.
    // Streams constructed from now on pick up this locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    struct Case
    {
        std::string written;
        std::string expected;
    };
    // The texts are produced while the changed locale is active and only compared after it has
    // been restored.
    const Case cases[] = {
        { attributeText(1.5), "1.5" },
        { attributeText(1234567), "1234567" },
        { attributeText(18446744073709551615ull), "18446744073709551615" },
        { attributeText(0.1), "0.10000000000000000555" },
    };
    zk::XmlDocument doc;
    double d = 0;
    const bool readDouble = zk::readAttribute(zk::createAttribute(doc, "a", "2.5"), &d);
    int i = 0;
    const bool readInt = zk::readAttribute(zk::createAttribute(doc, "a", "1234"), &i);
    // Restored before the first expectation, so that neither failure messages nor later tests run
    // under the comma locale.
    std::locale::global(previous);
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.expected);
    EXPECT_TRUE(readDouble);
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(readInt);
    EXPECT_EQ(i, 1234);
}

struct IntReadCase
{
    const char* text;
    bool ok;
    // What the target holds after the call, including the failing cases, where it starts out as
    // 99.
    int value;
};

TEST(XmlAttributes, ReadingNumbers)
{
    // Reading stops at the first character that does not fit, so "12abc" yields 12. Text without a
    // leading number fails and stores 0, whereas empty text fails and leaves the target at 99.
    const IntReadCase cases[] = { { "12abc", true, 12 }, { "abc", false, 0 }, { "", false, 99 }, { "-5", true, -5 } };
    zk::XmlDocument doc;
    for (const IntReadCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        int value = 99;
        EXPECT_EQ(zk::readAttribute(zk::createAttribute(doc, "a", c.text), &value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    bool b = false;
    EXPECT_TRUE(zk::readAttribute(zk::createAttribute(doc, "a", "1"), &b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(zk::readAttribute(zk::createAttribute(doc, "a", "true"), &b));
    // The cast gives the null pointer the attribute type that the template call needs; a missing
    // attribute reads as a failure, not a crash.
    EXPECT_FALSE(zk::readAttribute(static_cast<zk::XmlAttribute*>(nullptr), &b));
    double d = 0;
    EXPECT_TRUE(zk::readAttribute(zk::createAttribute(doc, "a", 0.1), &d));
    // Exact equality is intended: 17 significant digits already identify any double, and the
    // written form has more.
    EXPECT_EQ(d, 0.1);
    zk::File f("kept");
    EXPECT_FALSE(zk::readAttribute(zk::createAttribute(doc, "a", ""), &f));
    // Unlike the integer case with empty text, a failed read of a file does overwrite the target:
    // "kept" is gone.
    EXPECT_EQ(f.getFullPath(), "");
    EXPECT_EQ(zk::readAttribute(nullptr, std::string("dflt")), "dflt");
}

TEST(XmlAttributes, ReadFirstAttribute)
{
    auto doc = XmlUtils::loadXmlFromString("<a n=\"3\" s=\"two words\" n=\"4\" bad=\"x\"/>", false);
    ASSERT_TRUE(doc);
    const zk::XmlNode* node = doc->first_node();
    // With a duplicated name the first attribute wins, so 3 is returned and not 4. Names are
    // case-sensitive, and text that does not parse gives an empty optional just like a missing
    // attribute.
    EXPECT_EQ(zk::readFirstAttribute<int>(node, "n"), 3);
    EXPECT_EQ(zk::readFirstAttribute<std::string>(node, "s"), "two words");
    EXPECT_FALSE(zk::readFirstAttribute<int>(node, "bad").has_value());
    EXPECT_FALSE(zk::readFirstAttribute<int>(node, "N").has_value());
}

// Tags follow the exact C++ type, not its size or signedness. That is why long, unsigned long and
// signed char have no tag although types of equal width do, and why an enumeration does not fall
// back to its integer type.
TEST(XmlAttributes, TypeTags)
{
    EXPECT_EQ(XmlUtils::getTypeIDName(char()), "INT8");
    EXPECT_EQ(XmlUtils::getTypeIDName(short()), "INT16");
    EXPECT_EQ(XmlUtils::getTypeIDName(int()), "INT32");
    EXPECT_EQ(XmlUtils::getTypeIDName(0ll), "INT64");
    EXPECT_EQ(XmlUtils::getTypeIDName(static_cast<unsigned char>(0)), "UINT8");
    EXPECT_EQ(XmlUtils::getTypeIDName(static_cast<unsigned short>(0)), "UINT16");
    EXPECT_EQ(XmlUtils::getTypeIDName(0u), "UINT32");
    EXPECT_EQ(XmlUtils::getTypeIDName(0ull), "UINT64");
    EXPECT_EQ(XmlUtils::getTypeIDName(0.f), "FLOAT");
    EXPECT_EQ(XmlUtils::getTypeIDName(0.0), "DOUBLE");
    EXPECT_EQ(XmlUtils::getTypeIDName(false), "BOOL");
    EXPECT_EQ(XmlUtils::getTypeIDName(std::string()), "STRING");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::File()), "FILE");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::Color()), "COLOR");
    EXPECT_EQ(XmlUtils::getTypeIDName(0ul), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(0l), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(static_cast<signed char>(0)), "UNKNOWN_TYPEID");
    EXPECT_EQ(XmlUtils::getTypeIDName(zk::XmlCapable::STORAGE_NEVER), "UNKNOWN_TYPEID");
}

TEST(XmlNodes, CompareAndFind)
{
    auto a = XmlUtils::loadXmlFromString("<n x=\"1\" y=\"2\"><skip/><keep v=\"1\"/><skip/></n>", false);
    auto b = XmlUtils::loadXmlFromString("<n y=\"2\" x=\"1\"><keep v=\"1\"/></n>", false);
    auto c = XmlUtils::loadXmlFromString("<n x=\"1\" y=\"2\"><keep v=\"1\"/><skip/></n>", false);
    auto d = XmlUtils::loadXmlFromString("<n x=\"1\" y=\"2\"><skip q=\"z\"/><keep v=\"1\"/></n>", false);
    auto e = XmlUtils::loadXmlFromString("<n x=\"1\" y=\"2\"><keep v=\"1\"/></n>", false);
    ASSERT_TRUE(a && b && c && d && e);
    EXPECT_FALSE(XmlUtils::compareNodes(a->first_node(), b->first_node())); // attribute order counts
    EXPECT_TRUE(XmlUtils::compareNodes(c->first_node(), c->first_node()));
    EXPECT_TRUE(XmlUtils::compareNodesIgnoreChildElements(d->first_node(), e->first_node(), { "skip" }));
    EXPECT_FALSE(XmlUtils::compareNodesIgnoreChildElements(d->first_node(), e->first_node(), {}));
    // One child per name is dropped: a keeps its second "skip", c loses its only one.
    EXPECT_FALSE(XmlUtils::compareNodesIgnoreChildElements(a->first_node(), c->first_node(), { "skip" }));
    // Each list entry drops one child of that name: a loses both of its "skip" elements, while c
    // has just one and the surplus entry does no harm. Both are left with "keep".
    EXPECT_TRUE(XmlUtils::compareNodesIgnoreChildElements(a->first_node(), c->first_node(), { "skip", "skip" }));
    EXPECT_EQ(a->first_node()->first_node("keep")->next_sibling(), a->first_node()->last_node()); // untouched
    EXPECT_EQ(std::string(XmlUtils::findChildNodeStartingWith(a->first_node(), "ke")->name()), "keep");
    // An empty prefix matches every name, so the first child is returned.
    EXPECT_EQ(std::string(XmlUtils::findChildNodeStartingWith(a->first_node(), "")->name()), "skip");
    EXPECT_EQ(XmlUtils::findChildNodeStartingWith(a->first_node(), "Ke"), nullptr);
}

// The depth is a, b, f. Tags inside the comment, the DOCTYPE, the CDATA section and quoted
// attribute values do not count, and the self-closing b adds no lasting level.
TEST(XmlNodes, NestingDepthMeasure)
{
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ELEMENT a (b)>]><!-- <c><c><c> -->"
                             "<a t='<d>' u=\"/>\"><![CDATA[<e><e>]]><b/><b><f></f></b></a>";
    EXPECT_EQ(XmlUtils::measureNestingDepth(text.c_str(), text.size()), 3);
}

class WithApplication : public zktest::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The singleton gets a pointer to a fixture member, so it must not outlive the fixture.
        zk::Zenkit::create(0)->setCurrentApplication(&application);
    }
    void TearDown() override
    {
        // Deleting the instance here, before the members are destroyed, keeps that pointer from
        // dangling. It also lets tests that expect no instance run in the same process.
        zk::Zenkit::deleteInstance();
        TempDirTest::TearDown();
    }

    // Gives one object tree with each storage outcome: a root that is always stored, a child with
    // a changed value, a child at its default, and a child whose changed value must still be left
    // out. The alternative name contains the characters that need escaping in an attribute.
    static TestState goldenState()
    {
        TestState layer("Layer", "Main Output");
        layer.setStorage(zk::XmlCapable::STORAGE_ALWAYS);
        layer.setAltName("Big <A> & \"Co\"");
        layer.value = 0.1;
        layer.addChild("Child", "c1").value = 2;
        layer.addChild("Child", "c2"); // at its default: not written
        TestState& never = layer.addChild("Child", "c3");
        never.value = 5;
        never.setStorage(zk::XmlCapable::STORAGE_NEVER);
        return layer;
    }

    zktest::TestApplication application;
};

// The saved-state format, byte for byte, and well-formed for an independent parser.
TEST_F(WithApplication, GoldenStateDocument)
{
    TestState layer = goldenState();
    const std::string file = path("state.xml");
    ASSERT_TRUE(XmlUtils::writeXmlToFile(zk::File(file), layer, false, false));
    const std::string golden = readFile(std::string(ZK_TEST_DATA_DIR) + "/golden_state.xml");
    // An empty reference text would match an empty output, so the comparisons below would prove
    // nothing.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(file), golden);
    EXPECT_EQ(XmlUtils::writeXmlToString(layer, false), golden);
    EXPECT_TRUE(zk::testing::succeeds({ "xmllint", "--noout", file }));

    // And it reads back.
    TestState copy("Layer", "Main Output");
    // Only the child that was written is recreated; it is the one that children[0] refers to
    // below.
    copy.addChild("Child", "c1");
    ASSERT_TRUE(XmlUtils::loadXmlFromFile(zk::File(file), copy));
    EXPECT_EQ(copy.value, 0.1);
    EXPECT_EQ(copy.getAltName(), "Big <A> & \"Co\"");
    EXPECT_EQ(copy.getStorage(), zk::XmlCapable::STORAGE_ALWAYS);
    EXPECT_EQ(copy.children[0]->value, 2);
    // Loading calls each hook once, the one before the content first.
    EXPECT_EQ(copy.calls, "pre,post,");
}

TEST_F(WithApplication, VersionElement)
{
    TestState layer = goldenState();
    auto doc = XmlUtils::loadXmlFromString(XmlUtils::writeXmlToString(layer, false), false);
    ASSERT_TRUE(doc);
    // Starting from -1 shows that all four parts are really assigned, the zero micro version
    // included.
    int major = -1, minor = -1, micro = -1, revision = -1;
    EXPECT_TRUE(XmlUtils::extractVersion(*doc, major, minor, micro, revision));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(micro, 0);
    EXPECT_EQ(revision, 1234);
    // A comparison takes the version element out of the document, so it can be made once per
    // loaded document and any extraction has to come before it.
    EXPECT_TRUE(XmlUtils::compareVersion(*doc, false, false, false));
    EXPECT_FALSE(XmlUtils::extractVersion(*doc, major, minor, micro, revision)); // removed by the comparison

    // The element is found although it is not the first child. The absent micro version and the
    // unreadable revision "q" both come back as 0.
    auto other = XmlUtils::loadXmlFromString(
        "<a><x/><versionInfo name=\"T\" majorVersion=\"2\" minorVersion=\"9\" revision=\"q\"/><y/></a>", false);
    ASSERT_TRUE(other);
    EXPECT_TRUE(XmlUtils::extractVersion(*other, major, minor, micro, revision));
    EXPECT_EQ(minor, 9);
    EXPECT_EQ(micro, 0);
    EXPECT_EQ(revision, 0);
    EXPECT_FALSE(XmlUtils::compareVersion(*other, false, true, true));
    auto third = XmlUtils::loadXmlFromString("<a><x/><versionInfo majorVersion=\"2\" minorVersion=\"9\" "
                                             "microVersion=\"0\" revision=\"1234\"/><y/></a>",
                                             false);
    // This document differs from 2.1.0.1234 only in its minor version, 9. With just the first flag
    // set that difference is accepted; above, with the first flag clear, the comparison failed.
    EXPECT_TRUE(XmlUtils::compareVersion(*third, true, false, false));
    EXPECT_EQ(XmlUtils::nodeToString(third->first_node()), "<a>\n\t<x/>\n\t<y/>\n</a>\n");
}

TEST_F(WithApplication, SkipIfUnchangedLeavesTheFileAlone)
{
    TestState layer = goldenState();
    const zk::File file(path("state.xml"));
    ASSERT_TRUE(XmlUtils::writeXmlToFile(file, layer, false, true));
    struct stat before;
    ASSERT_EQ(::stat(file.getFullPath().c_str(), &before), 0);
    ::usleep(20000);
    // False here means that nothing was written, not that an error occurred.
    EXPECT_FALSE(XmlUtils::writeXmlToFile(file, layer, false, true));
    struct stat after;
    ASSERT_EQ(::stat(file.getFullPath().c_str(), &after), 0);
    // A new inode would reveal a replacement by rename, and a changed modification time a rewrite
    // in place. The pause above makes sure that a rewrite would get a visibly later time.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A trailing line feed is a difference.
    writeFile(file.getFullPath(), readFile(file.getFullPath()) + "\n");
    EXPECT_TRUE(XmlUtils::writeXmlToFile(file, layer, false, true));
    // Without the flag it is always written.
    EXPECT_TRUE(XmlUtils::writeXmlToFile(file, layer, false, false));
}

TEST_F(WithApplication, NodeAndDocumentForms)
{
    auto doc = XmlUtils::loadXmlFromString("<root a=\"1\"><c/></root>", false);
    ASSERT_TRUE(doc);
    // Node form: declaration and version added, the caller's tree untouched.
    ASSERT_TRUE(XmlUtils::writeXmlToFile(zk::File(path("node.xml")), doc->first_node()));
    // The version element goes in as the first child of the root, ahead of the existing content.
    EXPECT_EQ(readFile(path("node.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root a=\"1\">\n\t<versionInfo name=\"Tarnel\" "
              "majorVersion=\"2\" minorVersion=\"1\" microVersion=\"0\" revision=\"1234\"/>\n\t<c/>\n</root>\n\n");
    EXPECT_EQ(XmlUtils::nodeToString(doc->first_node()), "<root a=\"1\">\n\t<c/>\n</root>\n");
    EXPECT_FALSE(XmlUtils::writeXmlToFile(zk::File(path("node.xml")), nullptr));
    // Document form: the declaration line is added when missing; no version element.
    ASSERT_TRUE(XmlUtils::writeXmlToFile(zk::File(path("doc.xml")), *doc));
    EXPECT_EQ(readFile(path("doc.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root a=\"1\">\n\t<c/>\n</root>\n\n");
    // Node and document forms do not create folders; the object form does.
    EXPECT_FALSE(XmlUtils::writeXmlToFile(zk::File(path("new/node.xml")), doc->first_node()));
    EXPECT_FALSE(XmlUtils::writeXmlToFile(zk::File(path("new/doc.xml")), *doc));
    TestState layer = goldenState();
    // This has to come after the two refusals above, since it creates the folder whose absence
    // they depend on.
    EXPECT_TRUE(XmlUtils::writeXmlToFile(zk::File(path("new/deeper/obj.xml")), layer, false, false));
    EXPECT_TRUE(zk::File(path("new/deeper/obj.xml")).existsAsFile());
}

TEST(XmlWrite, WithoutApplicationNoVersionAndNeverObjects)
{
    // The expected texts have no version element, which holds only while no instance exists; one
    // left over from an earlier test would change them.
    ASSERT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    TestState never("Thing");
    never.setStorage(zk::XmlCapable::STORAGE_NEVER);
    // The printer ends a document with one more line feed, after its last node.
    EXPECT_EQ(XmlUtils::writeXmlToString(never, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n");
    TestState some("Thing");
    some.value = 3;
    const std::string text = XmlUtils::writeXmlToString(some, false);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Thing name=\"Thing\" value=\"3\"/>\n\n");
    auto doc = XmlUtils::loadXmlFromString(text, false);
    int a, b, c, d;
    EXPECT_FALSE(XmlUtils::extractVersion(*doc, a, b, c, d));
    EXPECT_FALSE(XmlUtils::compareVersion(*doc, false, false, false));
}

// Has the temporary folder but registers no application, so states saved in these tests carry no
// version element.
class XmlFileTest : public zktest::TempDirTest
{
};

// The object form creates the folder a new file will live in and saves it, whatever the file's name.
TEST_F(XmlFileTest, ObjectSaveCreatesTheFoldersOfNewFiles)
{
    // The name is 254 bytes long, so a temporary file named by appending more than one character
    // to it would exceed the limit and fail to open.
    const std::string longName = std::string(250, 'n') + ".xml"; // near the 255-byte name limit
    // The names put dots in folders, leave out extensions and include a hidden file, so telling a
    // folder from a file by looking for a dot would go wrong on several of them.
    const std::string names[] = { "a/b/state.xml", "c/d/state", "e.v2/settings", "g.v1/h.v2/x.xml", "f/.hidden", "top",
                                  longName };
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        TestState state("State");
        ASSERT_TRUE(XmlUtils::writeXmlToFile(zk::File(path(name)), state, true, false));
        EXPECT_TRUE(zk::File(path(name)).existsAsFile());
        TestState back("State");
        EXPECT_TRUE(XmlUtils::loadXmlFromFile(zk::File(path(name)), back));
    }
}

TEST_F(XmlFileTest, LoadingEdgeCases)
{
    zktest::LogCapture log;
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(path("none.xml")), false), nullptr);
    writeFile(path("empty.xml"), "");
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(path("empty.xml")), false), nullptr);
    // A missing file and an empty one give null silently. This has to be checked before the next
    // cases, which do log.
    EXPECT_TRUE(log.lines().empty());
    writeFile(path("blank.xml"), "  \n\t ");
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(path("blank.xml")), false), nullptr);
    EXPECT_TRUE(log.containsText("ERROR: loadXmlFromFile: Document does not have nodes '" + path("blank.xml") + "'."));
    writeFile(path("broken.xml"), "<a><b></a>");
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(path("broken.xml")), false), nullptr);
    EXPECT_TRUE(log.containsText("ERROR: loadXmlFromFile: Exception thrown parsing xml document '" + path("broken.xml") +
                             "'."));
    // A byte-order mark is skipped.
    writeFile(path("bom.xml"), "\xEF\xBB\xBF<a x=\"&lt;\"/>");
    auto doc = XmlUtils::loadXmlFromFile(zk::File(path("bom.xml")), false);
    ASSERT_TRUE(doc);
    // The entity is decoded while parsing, so the attribute value holds the plain character.
    EXPECT_EQ(std::string(doc->first_node()->first_attribute("x")->value()), "<");

    int calls = 0;
    EXPECT_TRUE(XmlUtils::loadXmlFromFile(zk::File(path("bom.xml")), [&](const zk::XmlNode* n) {
        calls += (std::string(n->name()) == "a");
    }));
    EXPECT_EQ(calls, 1);
    // The callback does not run when nothing could be loaded, so the count stays at 1.
    EXPECT_FALSE(XmlUtils::loadXmlFromFile(zk::File(path("empty.xml")), [&](const zk::XmlNode*) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

// Text that is not a document is logged by its length and a short start only.
TEST(XmlString, FailureLogsOnlyAPrefix)
{
    zktest::LogCapture log;
    // Only a declaration and a comment: no element to load.
    const std::string secret = "<?xml version=\"1.0\"?><!-- " + std::string(480, 'x') + " password=hunter2 -->";
    EXPECT_EQ(XmlUtils::loadXmlFromString(secret, false), nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = "ERROR: loadXmlFromString: Document does not have nodes (" +
                                 std::to_string(secret.size()) + " bytes, starting '" + secret.substr(0, 48) + "').";
    EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
    EXPECT_LT(lines[0].size(), 200u);
    EXPECT_EQ(XmlUtils::loadXmlFromString("", false), nullptr);
    EXPECT_EQ(XmlUtils::loadXmlFromString("<a><b></a>", false), nullptr); // parse errors go to the debug print only
    // Still the single line from the first load: neither the empty text nor the broken one added
    // to the log.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(XmlFileTest, DeepNestingIsRefused)
{
    zktest::LogCapture log;
    // Each level takes 3 bytes to open and 4 to close, which gives the 700000 bytes in the
    // message. A parser that recurses per element could run out of stack at this depth, so the
    // text has to be refused before it is parsed.
    const int levels = 100000;
    std::string deep;
    for (int i = 0; i < levels; ++i)
        deep += "<a>";
    for (int i = 0; i < levels; ++i)
        deep += "</a>";
    EXPECT_EQ(XmlUtils::loadXmlFromString(deep, false), nullptr);
    EXPECT_TRUE(log.containsText("ERROR: loadXmlFromString: Document of 700000 bytes is nested deeper than 256 levels"));
    writeFile(path("deep.xml"), deep);
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(path("deep.xml")), false), nullptr);
    EXPECT_TRUE(log.containsText("ERROR: loadXmlFromFile: Document " + path("deep.xml") + " is nested deeper"));

    std::string ok;
    // Exactly the permitted depth must still load; the limit is inclusive.
    for (int i = 0; i < XmlUtils::maxNestingDepth; ++i)
        ok += "<a>";
    for (int i = 0; i < XmlUtils::maxNestingDepth; ++i)
        ok += "</a>";
    EXPECT_NE(XmlUtils::loadXmlFromString(ok, false), nullptr);
}

// Quotes and markup are name characters to the parser: they must not hide the elements that follow.
TEST(XmlString, DisguisedDeepNestingIsRefused)
{
    // The parser ends each of these tags at its first plain ">". A depth scan that took the stray
    // quote, comment start or CDATA start at face value would skip everything after it and report
    // a shallow document.
    const char* openers[] = { "<a\">", "<a b\"=\"1\">", "<a x'='v'>", "<a'>", "<a q=\"'\" r'='\"'>",
                              "<r><b></b<!--x>", "<r><b></b<![CDATA[>" };
    for (const char* opener : openers)
    {
        SCOPED_TRACE(opener);
        zktest::LogCapture log;
        std::string deep = opener;
        for (int i = 0; i < 100000; ++i)
            deep += "<a>";
        EXPECT_EQ(XmlUtils::loadXmlFromString(deep, false), nullptr);
        // The elements are never closed, so a parse error would return null as well. Only this
        // message proves that the depth check made the decision.
        EXPECT_TRUE(log.containsText("is nested deeper than 256 levels"));
        EXPECT_GT(XmlUtils::measureNestingDepth(deep.c_str(), deep.size()), XmlUtils::maxNestingDepth);
    }
    // Quoted markup inside a well-formed tag still does not count.
    const std::string flat = "<a q=\"'\" r'='\"' s=\"<b><b>\"><c/></a>";
    // The two levels are a and c; the tags inside the value of s are plain text.
    EXPECT_EQ(XmlUtils::measureNestingDepth(flat.c_str(), flat.size()), 2);
    EXPECT_NE(XmlUtils::loadXmlFromString(flat, false), nullptr);
}

TEST_F(XmlFileTest, OversizedFileIsRefused)
{
    zktest::LogCapture log;
    const std::string big = path("big.xml");
    writeFile(big, "<a/>");
    // Sparse: no disk space is used.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(XmlUtils::maxDocumentBytes + 1)), 0);
    EXPECT_EQ(XmlUtils::loadXmlFromFile(zk::File(big), false), nullptr);
    EXPECT_TRUE(log.containsText("more than the 268435456 allowed"));
}

// A save that cannot be completed (here: the file size limit, as on a full disk) keeps the old
// state whole and leaves no temporary file behind.
TEST_F(XmlFileTest, FailingSaveKeepsTheOldFile)
{
    TestState big("Big");
    big.value = 1;
    // Two thousand names of at least 14 characters make well over 28000 bytes, so the write is
    // sure to run into the 4096-byte limit set below.
    for (int i = 0; i < 2000; ++i)
        big.addChild("Child", "child number " + std::to_string(i)).value = i + 1;
    const zk::File file(path("state.xml"));
    const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Old name=\"x\"/>\n";
    writeFile(file.getFullPath(), old);

    // The default action of this signal ends the process. When it is ignored, a write past the
    // limit returns an error that the save can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, because an ordinary user could not raise a lowered hard
    // limit again.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    zktest::LogCapture log;
    // The result is kept and checked after the limit and the handler are restored, so that test
    // output and later writes are not cut off as well.
    const bool written = XmlUtils::writeXmlToFile(file, big, true, false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file.getFullPath()), old);
    EXPECT_TRUE(log.containsText("ERROR: writeXmlToFile: Failed to save '" + file.getFullPath() + "'"));
    std::vector<zk::File> left;
    zk::File(dir).scanForChildFiles(left, false, true);
    // The one file left is the old state itself; a leftover temporary file would make it two.
    EXPECT_EQ(left.size(), 1u);

    // Once there is room again the same save succeeds and replaces the file whole.
    EXPECT_TRUE(XmlUtils::writeXmlToFile(file, big, true, false));
    EXPECT_EQ(readFile(file.getFullPath()), XmlUtils::writeXmlToString(big, true));
}

// The last step failing (here the rename: a folder holds the name) also leaves no trace.
// A file its owner made read-only is not replaced by a save, just as it could not be written in
// place. The save runs in a child process as an ordinary user, since root may write anything.
TEST_F(XmlFileTest, ReadOnlyFileIsNotReplaced)
{
    // Anyone may create and rename files in the folder, so the mode of the file is the only thing
    // that can stop the save.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string target = path("locked.xml");
    const std::string old = "<Old name=\"x\"/>\n";
    writeFile(target, old);
    // When running as root the file goes to the unprivileged id that the child process switches
    // to; otherwise the current user already owns it.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(::chown(target.c_str(), user, static_cast<gid_t>(-1)), 0);
    struct Case
    {
        mode_t mode;
        bool saved;
    };
    // The writable case is the control: it shows that the refusal comes from the mode and not from
    // the change of user or the folder.
    for (const Case c : { Case{ 0444, false }, Case{ 0644, true } })
    {
        SCOPED_TRACE(c.mode);
        writeFile(target, old);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The group has to change first, since the process loses the right to do so once it
            // has given up root. Exit code 3 keeps a failed switch apart from the two save
            // results, 0 and 1.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            // The child leaves through _exit, which skips exit handlers and does not flush output
            // buffers inherited from the parent, so test output is not printed twice.
            TestState state("State");
            ::_exit(XmlUtils::writeXmlToFile(zk::File(target), state, true, false) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.saved ? 1 : 0);
        EXPECT_EQ(readFile(target) == old, !c.saved);
    }
}

TEST_F(XmlFileTest, FailingReplaceLeavesNoTemporaryFile)
{
    auto doc = XmlUtils::loadXmlFromString("<a/>", false);
    ::mkdir(path("state.xml").c_str(), 0777);
    // A file cannot be renamed over a folder, so the save gets as far as its replacing step and
    // fails there.
    writeFile(path("state.xml/inside"), "kept");
    zktest::LogCapture log;
    EXPECT_FALSE(XmlUtils::writeXmlToFile(zk::File(path("state.xml")), doc->first_node()));
    EXPECT_EQ(readFile(path("state.xml/inside")), "kept");
    std::vector<zk::File> left;
    zk::File(dir).scanForChildFiles(left, false, true);
    // The one file found is the one inside the folder, so the scan reaches into it and nothing was
    // left next to it.
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(log.containsText("Failed to save"));
}

TEST_F(XmlFileTest, SaveKeepsPermissionsAndFollowsLinks)
{
    auto doc = XmlUtils::loadXmlFromString("<a/>", false);
    writeFile(path("real.xml"), "old");
    ::chmod(path("real.xml").c_str(), 0640);
    ASSERT_EQ(::symlink(path("real.xml").c_str(), path("link.xml").c_str()), 0);
    ASSERT_TRUE(XmlUtils::writeXmlToFile(zk::File(path("link.xml")), doc->first_node()));
    struct stat st;
    ASSERT_EQ(::lstat(path("link.xml").c_str(), &st), 0);
    // lstat examines the link itself. A save that renamed onto the link's own path would have
    // turned it into a regular file and left the real one unchanged.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path("real.xml").c_str(), &st), 0);
    // A newly created file would normally get its mode from the process defaults, so the
    // group-readable 0640 has to be carried over from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readFile(path("real.xml")), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>\n\n");
}

} // namespace
