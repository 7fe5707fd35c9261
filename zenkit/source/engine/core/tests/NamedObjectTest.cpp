/*
 * Checks how named objects normalise paths and report changes, and when XML-capable objects write
 * or read their state. Recorder turns callbacks into text, so their order and number can be
 * compared in one string. TestState stands in for an object with state: its value becomes an
 * attribute, and it records its hooks and reads. Written elements belong to the document passed to
 * writeState(), and are compared as text; reading tests parse a small document and pick nodes from
 * it.
 */
#include "core/xml/ZKXmlUtils.h"
#include "XmlTestObjects.h"

#include <gtest/gtest.h>

namespace {

using zk::XmlCapable;
using zk::XmlUtils;
using zktest::TestState;

// Both callbacks append to one string and call the getters, which also proves that the new value
// is in place when a callback runs.
class Recorder : public zk::NamedObject
{
public:
    Recorder() : NamedObject("start") {}
    void pathChanged() override { events += "path:" + getPath() + ";"; }
    void nameChanged() override { events += "name:" + getName() + ";"; }
    std::string events;
};

TEST(NamedObject, NotificationsAndPathForm)
{
    Recorder r;
    // Setting the name it already has reports nothing, although notification is asked for.
    r.setName("start", true);
    EXPECT_EQ(r.events, "");
    r.setName("Main Output", true);
    // The path follows from the name: a leading slash, lower case, no spaces. It is reported
    // before the name.
    EXPECT_EQ(r.events, "path:/mainoutput;name:Main Output;");
    r.events.clear();
    r.setName("", true);
    EXPECT_EQ(r.events, "path:;name:;");
    EXPECT_FALSE(r.hasPath());
    r.events.clear();
    // An alternative name is reported through nameChanged(), even when the same one is set again;
    // getName() itself is still empty.
    r.setAltName("x");
    r.setAltName("x");
    EXPECT_EQ(r.events, "name:;name:;");
    r.events.clear();
    r.setPath("/My Layer/Opacity", false);
    EXPECT_EQ(r.getPath(), "/mylayer/opacity");
    // Normalises to the path already set, so nothing is reported; the true passed in the next call
    // forces a report for an equal path.
    r.setPath("/my layer/OPACITY", false);
    EXPECT_EQ(r.events, "path:/mylayer/opacity;");
    r.setPath("/mylayer/opacity", true);
    EXPECT_EQ(r.events, "path:/mylayer/opacity;path:/mylayer/opacity;");
    r.setName("Child A", false);
    r.events.clear();
    // With no name given, the object's own name, "Child A", supplies the last part.
    r.setPathByParent("/Parent", "");
    EXPECT_EQ(r.getPath(), "/parent/childa");
    // The tab survives: spaces and line feeds are removed, other white space is not.
    r.setPathByParent("/parent", "Other\tName");
    EXPECT_EQ(r.getPath(), "/parent/other\tname");
    EXPECT_EQ(zk::NamedObject::createValidPath("A B\nC"), "ab\nc");
}

TEST(XmlCapable, ConstructionAndCopies)
{
    TestState unnamed("Param");
    EXPECT_EQ(unnamed.getName(), "Param");
    EXPECT_EQ(unnamed.getPath(), "/param");
    TestState named("Param", "Gain");
    EXPECT_FALSE(named.hasPath());
    named.setStorage(XmlCapable::STORAGE_ALWAYS);
    named.setAltName("alt");
    named.setPath("/x/gain", false);
    // A copy takes over name and path, but its storage mode returns to the default and the
    // alternative name is dropped.
    TestState copy(named);
    EXPECT_EQ(copy.getStorage(), XmlCapable::STORAGE_DEFAULT);
    EXPECT_EQ(copy.getPath(), "/x/gain");
    EXPECT_EQ(copy.getAltName(), "");
    EXPECT_TRUE(copy == "Gain");
    EXPECT_FALSE(copy == "");
    TestState other("Other", "Q");
    other.setPath("/q", false);
    // Unlike the copy constructor, clone() leaves the target's own path alone while replacing name
    // and node name.
    other.clone(named);
    EXPECT_EQ(other.getName(), "Gain");
    EXPECT_EQ(other.getNodeName(), "Param");
    EXPECT_EQ(other.getPath(), "/q");
    zk::RttiObject rtti;
    EXPECT_EQ(rtti.getClassType(), "NONE");
    EXPECT_EQ(rtti.getClassDisplayStr(), "NONE");
}

TEST(XmlCapable, ElementAndWriteDecision)
{
    zk::XmlDocument doc;
    TestState s("N", "A");
    EXPECT_EQ(s.writeState(doc, false), nullptr); // value at default
    s.setAltName("Big A");
    // An alternative name does not by itself cause writing; it does once it is declared to be
    // state.
    EXPECT_EQ(s.writeState(doc, false), nullptr);
    s.setAltNameIsState(true);
    zk::XmlNode* e = s.writeState(doc, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(XmlUtils::nodeToString(e), "<N name=\"A\" altName=\"Big A\" value=\"0\"/>\n");
    // This mode also writes a storage="0" marker, which a reader takes over; the unmarked mode
    // below writes the element without it.
    s.setStorage(XmlCapable::STORAGE_ALWAYS);
    EXPECT_EQ(XmlUtils::nodeToString(s.writeState(doc, false)),
              "<N storage=\"0\" name=\"A\" altName=\"Big A\" value=\"0\"/>\n");
    s.setStorage(XmlCapable::STORAGE_ALWAYS_UNMARKED);
    EXPECT_EQ(XmlUtils::nodeToString(s.writeState(doc, false)), "<N name=\"A\" altName=\"Big A\" value=\"0\"/>\n");
    s.setStorage(XmlCapable::STORAGE_NEVER);
    EXPECT_EQ(s.writeState(doc, true), nullptr);
    TestState empty("N", "");
    empty.setName("", false);
    empty.value = 1;
    EXPECT_EQ(XmlUtils::nodeToString(empty.writeState(doc, false)), "<N name=\"\" value=\"1\"/>\n");
}

TEST(XmlCapable, ReadingRules)
{
    auto doc = XmlUtils::loadXmlFromString(
        "<root><N name=\"a\" storage=\"2\" value=\"7\"/><N value=\"3\"/><N name=\"a\" value=\"9\"/>"
        "<M name=\"a\" storage=\"0\" altName=\"Alt\" value=\"4\"/></root>",
        false);
    ASSERT_TRUE(doc);
    const zk::XmlNode* root = doc->first_node();

    TestState a("N", "a");
    EXPECT_TRUE(a.findAndRead(root));
    EXPECT_EQ(a.value, 7); // the first match; storage 2 in XML has no effect
    EXPECT_EQ(a.getStorage(), XmlCapable::STORAGE_DEFAULT);
    EXPECT_EQ(a.calls, "pre,post,");

    // Names are matched with case, so "A" does not find "a".
    TestState upper("N", "A");
    EXPECT_FALSE(upper.findAndRead(root));
    EXPECT_EQ(upper.reads, 0);
    TestState empty("N", "x");
    empty.setName("", false);
    // Picks the second child, the one without a name attribute.
    EXPECT_EQ(empty.findNode(root), root->first_node()->next_sibling());

    // Node name mismatch: no hook runs; with ignore-node-name it reads and takes the marker.
    const zk::XmlNode* m = root->first_node("M");
    a.calls.clear();
    a.readState(m, false);
    EXPECT_EQ(a.calls, "");
    a.readState(m, true);
    EXPECT_EQ(a.value, 4);
    EXPECT_EQ(a.getAltName(), "Alt");
    // The marker 0 is taken over from the node, unlike the 2 read earlier.
    EXPECT_EQ(a.getStorage(), XmlCapable::STORAGE_ALWAYS);

    TestState never("M", "a");
    never.setStorage(XmlCapable::STORAGE_NEVER);
    never.readState(m, true);
    EXPECT_EQ(never.reads, 0);
    a.readState(nullptr, true);
    // The two reads are findAndRead() and the one that ignored the node name; the mismatch and the
    // null node add none.
    EXPECT_EQ(a.reads, 2);
}

TEST(XmlCapable, ReadStateFromAnotherObject)
{
    zk::XmlDocument pool;
    TestState source("N", "src");
    source.value = 12;
    TestState target("N", "dst");
    // The differing names "src" and "dst" do not stop the transfer.
    target.readState(pool, source, false);
    EXPECT_EQ(target.value, 12);
    source.setStorage(XmlCapable::STORAGE_NEVER);
    // A source that is never stored hands over nothing, so the target keeps 12.
    source.value = 13;
    target.readState(pool, source, false);
    EXPECT_EQ(target.value, 12);
}

TEST(XmlCapable, StorageOfNodes)
{
    // Values out of range, negative, not numeric or absent all give the default, as does a null
    // node.
    const std::pair<const char*, XmlCapable::Storage> cases[] = {
        { "<a storage=\"3\"/>", XmlCapable::STORAGE_ALWAYS_UNMARKED },
        { "<a storage=\"0\"/>", XmlCapable::STORAGE_ALWAYS },
        { "<a storage=\"7\"/>", XmlCapable::STORAGE_DEFAULT },
        { "<a storage=\"-1\"/>", XmlCapable::STORAGE_DEFAULT },
        { "<a storage=\"x\"/>", XmlCapable::STORAGE_DEFAULT },
        { "<a/>", XmlCapable::STORAGE_DEFAULT },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        auto doc = XmlUtils::loadXmlFromString(c.first, false);
        ASSERT_TRUE(doc);
        EXPECT_EQ(XmlCapable::getXmlNodeStorage(doc->first_node()), c.second);
    }
    EXPECT_EQ(XmlCapable::getXmlNodeStorage(nullptr), XmlCapable::STORAGE_DEFAULT);
}

} // namespace
