#include "qn/app/QNPathParser.h"
#include "qn/control/QNPath.h"
#include "qn/control/ZKSubtarget.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>
#include <rapidxml_print.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

// The application's parser (type 4: words without their digits) for the tests that convert.
class PathTest : public ::testing::Test
{
protected:
    void SetUp() override { qn::PathParser::setDefault(new qn::PathParser()); }
    void TearDown() override { qn::PathParser::setDefault(nullptr); }
};

void expectPath(const qn::Path& p, const std::string& text, int type, int allowed)
{
    EXPECT_EQ(p.getPath(), text);
    EXPECT_EQ(p.getTranslationType(), type);
    EXPECT_EQ(p.getAllowedTranslationTypes(), allowed);
}

TEST_F(PathTest, MatchingTable)
{
    struct Case
    {
        qn::Path a;
        qn::Path b;
        bool match;
    };
    const std::vector<Case> cases = {
        { qn::Path("/a/*", -1), qn::Path("/a/b", -1), true },
        { qn::Path("/a/*", -1), qn::Path("/*/b", -1), true },
        { qn::Path("/a/*", -1), qn::Path("/a/b/c", -1), false },
        { qn::Path("/a/*/c", -1), qn::Path("/a/x/c", -1), true },
        { qn::Path("/a/x/c", -1), qn::Path("/a/*/c", -1), true },
        { qn::Path("/a/b", -1), qn::Path("/a/c", -1), false },
        // "/*b" is no wildcard node.
        { qn::Path("/a/*b", -1), qn::Path("/a/c", -1), false },
        // Node-less texts of one type match whatever they say.
        { qn::Path("abc", -1), qn::Path("xyz", -1), true },
        { qn::Path("/a/b", 1, -1), qn::Path("/a/b", 4, -1), false },
        { qn::Path("/a//b", -1), qn::Path("/a/*", -1), true },
        { qn::Path("/a//b", -1), qn::Path("/a/b", -1), false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a.matches(c.b), c.match) << c.a.getPath() << " vs " << c.b.getPath();
        EXPECT_EQ(c.b.matches(c.a), c.match) << c.b.getPath() << " vs " << c.a.getPath();
    }
}

TEST_F(PathTest, NodesAndWildcards)
{
    // A doubled separator stays inside one node, so /a//b has two nodes.
    EXPECT_EQ(qn::Path::indexAfterNode("/a//b", "/a"), -1);
    std::string text = "/a//b";
    EXPECT_TRUE(qn::Path::replaceNodeAfter(text, "/a", "/c"));
    EXPECT_EQ(text, "/a/c");
    text = "/a//b";
    EXPECT_FALSE(qn::Path::replaceNodeAfter(text, "//b", "/c")); // last node
    EXPECT_EQ(text, "/a//b");

    struct HasWildcard
    {
        const char* text;
        bool expected;
    };
    for (const HasWildcard& c : std::vector<HasWildcard>{ { "/a*b", true }, { "/a/*", true }, { "/a/b", false } })
        EXPECT_EQ(qn::Path(c.text, -1).hasWildcard(), c.expected) << c.text;

    struct Resolve
    {
        const char* pattern;
        const char* concrete;
        const char* expected;
    };
    const std::vector<Resolve> resolves = {
        { "/a/b/*/c/d", "/a/b/3", "/a/b/3/c/d" },
        { "/a/*", "/a/b/c", "/a/b/c" },
        { "/a/b/*/c/d", "/a/x/3", "" },
    };
    for (const Resolve& r : resolves)
    {
        const qn::Path result = qn::Path::resolveWildcards(qn::Path(r.pattern, 4, 5), qn::Path(r.concrete, 1, -1));
        if (*r.expected)
            expectPath(result, r.expected, 4, -1);
        else
            expectPath(result, "", 1, -1);
    }

    struct Index
    {
        const char* path;
        const char* node;
        int expected;
    };
    const std::vector<Index> indexes = {
        { "/layer/3/clip", "/layer", 3 },   { "/layer/*/clip", "/layer", -2 }, { "/layer", "/layer", -1 },
        { "/clip/3", "/layer", -1 },        { "/layer/x3", "/layer", -1 },     { "/layer/2147483647", "/layer", 2147483647 },
        { "/layer/2147483648", "/layer", -1 }, { "/layer/99999999999999999999", "/layer", -1 },
    };
    for (const Index& i : indexes)
        EXPECT_EQ(qn::Path::indexAfterNode(i.path, i.node), i.expected) << i.path;
}

TEST_F(PathTest, TranslationTable)
{
    // Type 4 drops digits; type 2 is handled by no parser.
    struct Case
    {
        const char* name;
        qn::Path (*make)();
        const char* text;
        int type, allowed;
    };
    const Case cases[] = {
        { "canonical from canonical", [] { return qn::Path::fromCanonical("/layer12/clip3", 1, 7); }, "/layer12/clip3", 1, 7 },
        { "type 4 from canonical", [] { return qn::Path::fromCanonical("/layer12/clip3", 4, 7); }, "/layer/clip", 4, 7 },
        { "unsupported from canonical", [] { return qn::Path::fromCanonical("/layer12/clip3", 2, 7); }, "", 2, 7 },
        { "canonical keeps allowed", [] { return qn::Path("/layer12", 1, 5).toCanonical(); }, "/layer12", 1, 5 },
        { "type 4 to canonical", [] { return qn::Path("/layer", 4, 5).toCanonical(); }, "/layer", 1, -1 },
        { "unsupported to canonical unchanged", [] { return qn::Path("/x2", 2, 5).toCanonical(); }, "/x2", 1, -1 },
        { "canonical to type 4", [] { return qn::Path("/layer12", 1, 5).toTranslationType(4); }, "/layer", 4, 5 },
        { "type 4 to itself", [] { return qn::Path("/layer", 4, 5).toTranslationType(4); }, "/layer", 4, 5 },
        { "type 4 to type 1", [] { return qn::Path("/layer", 4, 5).toTranslationType(1); }, "/layer", 1, -1 },
        { "translated from a type-4 path", [] { return qn::Path::translatedFrom(qn::Path("/layer", 4, 5), 4, 3); },
          "/layer", 4, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectPath(c.make(), c.text, c.type, c.allowed);
    }

    const auto all = qn::Path("/layer12", 1, -1).getAllTranslations(1 | 2 | 4);
    ASSERT_EQ(all.size(), 2u);
    expectPath(all[0], "/layer12", 1, -1);
    expectPath(all[1], "/layer", 4, -1);

    // Without a parser nothing but type 1 has a text.
    qn::PathParser::setDefault(nullptr);
    expectPath(qn::Path::fromCanonical("/layer12", 4, -1), "", 4, -1);
}

// A parser that says what it was asked: the description names the type, the substitution puts
// the texts in order after the canonical path.
class TellingParser : public qn::PathParser
{
public:
    std::string getDescription(const std::string& path, uint32_t type) const override
    {
        return "type " + std::to_string(type) + ": " + path;
    }
    std::string substitute(const std::string& internalPath, const std::set<std::string>& texts) const override
    {
        std::string out = internalPath;
        for (const std::string& t : texts)
            out += "|" + t;
        return out;
    }
};

TEST_F(PathTest, DescriptionAndSubstitutionAskTheInstalledParser)
{
    struct Case
    {
        const char* name;
        int parser; // 0 none, 1 the application's, 2 one that tells
        qn::Path path;
        std::set<std::string> texts;
        const char* description;
        const char* substituted;
    };
    const Case cases[] = {
        { "no parser: the text and the canonical text", 0, qn::Path("/layer", 4, -1), { "a" }, "/layer", "/layer" },
        { "the application's parser changes neither", 1, qn::Path("/layer12/clip3", 1, -1), { "a" },
          "/layer12/clip3", "/layer12/clip3" },
        { "a canonical path goes as it is", 2, qn::Path("/layer12", 1, -1), { "b", "a" }, "type 1: /layer12",
          "/layer12|a|b" },
        // The description is of the path in its own type; the substitution of its canonical text.
        { "a type-4 path", 2, qn::Path("/layer", 4, -1), {}, "type 4: /layer", "/layer" },
        { "an unsupported type", 2, qn::Path("/x2", 2, -1), { "c" }, "type 2: /x2", "/x2|c" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::PathParser::setDefault(c.parser == 0 ? nullptr : c.parser == 1 ? new qn::PathParser() : new TellingParser());
        EXPECT_EQ(c.path.getDescription(), c.description);
        EXPECT_EQ(c.path.substitute(c.texts), c.substituted);
    }
}

std::string oneLine(const zk::XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

zk::XmlNode* parse(zk::XmlDocument& doc, std::string& text)
{
    doc.parse<0>(text.data());
    return doc.first_node();
}

TEST_F(PathTest, ShortcutPathXml)
{
    struct Case
    {
        std::string xml;
        qn::Path expected;
        bool warns;
    };
    const qn::Path before("/old", 4, 6);
    const std::vector<Case> cases = {
        { R"(<ShortcutPath name="InputPath" path="/a/b" translationType="4" allowedTranslationTypes="-1"/>)",
          qn::Path("/a/b", 4, -1), false },
        { R"(<ShortcutPath name="InputPath" path="/a/b" translationType="4"/>)", before, false },
        { R"(<ShortcutPath name="InputPath" translationType="4" allowedTranslationTypes="-1"/>)", before, false },
        { R"(<ShortcutPath name="InputPath" path="/a" translationType="x" allowedTranslationTypes="-1"/>)", before, true },
        { R"(<ShortcutPath name="InputPath" path="/a" translationType="4294967297" allowedTranslationTypes="1"/>)",
          before, true },
    };
    for (const Case& c : cases)
    {
        zktest::LogCapture log;
        qn::ShortcutPath holder(before, "InputPath");
        std::string text = c.xml;
        zk::XmlDocument doc;
        holder.readState(parse(doc, text), false);
        EXPECT_EQ(holder.getPath().getPath(), c.expected.getPath()) << c.xml;
        EXPECT_EQ(holder.getPath().getTranslationType(), c.expected.getTranslationType()) << c.xml;
        EXPECT_EQ(holder.getPath().getAllowedTranslationTypes(), c.expected.getAllowedTranslationTypes()) << c.xml;
        EXPECT_EQ(log.containsText("translationType"), c.warns) << c.xml;
    }

    zk::XmlPool pool;
    qn::ShortcutPath empty("OutputPath");
    EXPECT_EQ(empty.writeState(pool, false), nullptr);
    qn::ShortcutPath full(qn::Path("/a", 4, -1), "OutputPath");
    EXPECT_EQ(oneLine(full.writeState(pool, false)),
              R"(<ShortcutPath name="OutputPath" path="/a" translationType="4" allowedTranslationTypes="-1"/>)");
}

TEST(SubtargetTest, WidgetRulesBothWays)
{
    struct Case
    {
        zk::Subtarget widget;
        zk::Subtarget shortcut;
        bool shown;
    };
    auto make = [](int type, int option) {
        zk::Subtarget s(type);
        s.setOptionIndex(option);
        return s;
    };
    const std::vector<Case> cases = {
        { make(0, -1), make(0, -1), true },  { make(0, -1), make(3, 2), true },  { make(0, -1), make(4, 1), true },
        { make(0, 3), make(0, -1), false },  { make(0, 3), make(3, 3), false },  { make(0, 3), make(4, 3), false },
        { make(0, -1), make(1, 1), false },  { make(4, 2), make(3, 2), true },   { make(4, 2), make(3, 1), false },
        { make(4, 2), make(4, 2), true },    { make(4, 2), make(4, 1), false },  { make(1, 5), make(1, 5), true },
        { make(1, 5), make(1, 6), false },   { make(3, 2), make(4, 2), false },  { make(5, -1), make(5, -1), true },
    };
    for (const Case& c : cases)
    {
        const zk::ComponentSubtarget widget(c.widget);
        const zk::Subtarget& asBase = widget;
        EXPECT_EQ(c.shortcut.matchesComponent(widget), c.shown)
            << c.widget.getType() << "," << c.widget.getOptionIndex() << " / " << c.shortcut.getType() << ","
            << c.shortcut.getOptionIndex();
        // Through the base reference the widget's own rule runs.
        EXPECT_EQ(asBase.equals(c.shortcut), c.shown);
        // Within one class the comparison is exact.
        EXPECT_EQ(c.widget.equals(c.shortcut), c.widget.getType() == c.shortcut.getType() &&
                                                   c.widget.getOptionIndex() == c.shortcut.getOptionIndex());
        EXPECT_EQ(widget.matchesComponent(zk::ComponentSubtarget(c.shortcut)), c.widget.equals(c.shortcut));
    }

    EXPECT_TRUE(zk::Subtarget::createOption(1).isRangeEndpoint());
    EXPECT_FALSE(zk::Subtarget::createOption(3).isRangeEndpoint());
    EXPECT_TRUE(zk::Subtarget::createRangeComponent(5).isRangeOperation());
    EXPECT_FALSE(zk::Subtarget::createOption(5).isRangeOperation());
}

TEST(SubtargetTest, OscSuffixes)
{
    zk::ParamRange range("Level", 0.5, zk::ValueRange<double>(0.0, 1.0));
    zk::ParamChoice<int> choice("Mode", 0, 0);
    struct Case
    {
        zk::Subtarget subtarget;
        const zk::ParamBase* param;
        const char* suffix;
    };
    const std::vector<Case> cases = {
        { zk::Subtarget::createRangeComponent(1), &range, "/in" },
        { zk::Subtarget::createRangeComponent(2), &range, "/out" },
        { zk::Subtarget::createRangeComponent(3), &range, "" },
        { zk::Subtarget::createRangeComponent(4), &range, "" },
        { zk::Subtarget::createRangeComponent(5), &range, "/inc" },
        { zk::Subtarget::createRangeComponent(6), &range, "/dec" },
        { zk::Subtarget::createRangeComponent(7), &range, "/multiply" },
        { zk::Subtarget::createRangeComponent(8), &range, "/divide" },
        { zk::Subtarget(5), &range, "" },
        { zk::Subtarget(0), &range, "" },
        { zk::Subtarget(5), &choice, "/phase" },
        { zk::Subtarget::createRangeComponent(1), &choice, "" },
        { zk::Subtarget::createRangeComponent(1), nullptr, "" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.subtarget.getOscSuffix(c.param), c.suffix)
            << c.subtarget.getType() << "," << c.subtarget.getOptionIndex();
        if (*c.suffix)
        {
            const auto back = zk::Subtarget::fromOscSuffix(c.suffix);
            ASSERT_TRUE(back.has_value());
            EXPECT_TRUE(back->equals(c.subtarget));
        }
    }
    EXPECT_TRUE(zk::Subtarget::fromOscSuffix("/phase")->isType(5));
    EXPECT_FALSE(zk::Subtarget::fromOscSuffix("/min").has_value());
}

TEST(SubtargetTest, Xml)
{
    zk::XmlPool pool;
    zk::Subtarget s = zk::Subtarget::createOption(2);
    EXPECT_EQ(oneLine(s.writeState(pool, true)), R"(<Subtarget type="4" optionIndex="2"/>)");
    s.setNumChoices(3);
    EXPECT_EQ(oneLine(s.writeState(pool, true)),
              R"(<Subtarget type="4" optionIndex="2" numChoices="3"/>)");

    std::string text = R"(<Subtarget name="Subtarget" optionIndex="7"/>)";
    zk::XmlDocument doc;
    doc.parse<0>(text.data());
    s.readState(doc.first_node(), false);
    EXPECT_EQ(s.getType(), 4);
    EXPECT_EQ(s.getOptionIndex(), 7);
    EXPECT_EQ(s.getNumChoices(), 3);
}

} // namespace
