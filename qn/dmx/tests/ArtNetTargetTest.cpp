/*
 * Checks how an ArtNetTarget is stored as text and compared. The text form starts with a type
 * line; a node adds its name and address as two more lines, an IP target adds its address as one.
 * The read and write helpers go through the stream operators, and the last test takes the same
 * text through a parameter and an XML file. Text that does not fit must leave the target disabled,
 * in some cases with a logged warning.
 */
#include "qn/dmx/QNArtNetTarget.h"

#include "core/tests/LogCapture.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// These must match the logged text, since the bad-text test searches the captured log for them.
constexpr const char* kNodeWarning = "Invalid ArtNetTarget node config stored, defaulting to disabled.";
constexpr const char* kIpWarning = "Invalid ArtNetTarget ip config stored, defaulting to disabled.";

qn::ArtNetTarget read(const std::string& text)
{
    std::istringstream is(text);
    qn::ArtNetTarget t;
    is >> t;
    return t;
}

std::string write(const qn::ArtNetTarget& t)
{
    std::ostringstream os;
    os << t;
    return os.str();
}

qn::ArtNetTarget node(uint32_t ip, const std::string& name)
{
    qn::ArtNetTarget t;
    t.setNode(ip, name);
    return t;
}

qn::ArtNetTarget ip(uint32_t address)
{
    qn::ArtNetTarget t;
    t.setIp(address);
    return t;
}

// The first octet sits in the lowest byte and the last in the highest: 192 + 168 * 256 + 1 * 65536
// + 10 * 16777216 = 167880896, the number the text form carries.
constexpr uint32_t k192_168_1_10 = 10u * (1u << 24) + 1u * (1u << 16) + 168u * (1u << 8) + 192u;

TEST(ArtNetTargetTest, TextFormsReadBack)
{
    qn::ArtNetTarget broadcast, localhost;
    broadcast.setBroadcast();
    localhost.setLocalhost();
    const struct
    {
        qn::ArtNetTarget target;
        std::string text;
    } rows[] = {
        { qn::ArtNetTarget(), "TT_DISABLED" },
        { broadcast, "TT_BROADCAST" },
        { localhost, "TT_LOCALHOST" },
        { node(k192_168_1_10, "Node 1"), "TT_NODE\nNode 1\n" + std::to_string(k192_168_1_10) },
        { ip(2u * (1u << 24) + 10u), "TT_IP\n" + std::to_string(2u * (1u << 24) + 10u) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(write(row.target), row.text);
        // Made anew for each row before the read, so that a line logged for one row cannot count
        // against another.
        zktest::LogCapture log;
        const qn::ArtNetTarget back = read(row.text);
        EXPECT_EQ(back, row.target);
        // Compared separately because equality ignores the name for some types, such as IP
        // targets.
        EXPECT_EQ(back.getNodeName(), row.target.getNodeName());
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(ArtNetTargetTest, BadTextsDisableWithTheirWarning)
{
    const struct
    {
        const char* name;
        std::string text;
        // A form with a known type line but wrong or missing details warns; a first line that
        // names no known type, or an empty text, disables silently.
        const char* warning; // null: none
    } rows[] = {
        { "a node form of two lines", "TT_NODE\nNode 1", kNodeWarning },
        { "TT_NODE alone", "TT_NODE", kNodeWarning },
        { "an ip form of three lines", "TT_IP\n10\n11", kIpWarning },
        { "an ip form of four lines", "TT_IP\n1\n2\n3", kIpWarning },
        { "an ip line without digits", "TT_IP\nabc", kIpWarning },
        { "a node number without digits", "TT_NODE\nNode 1\n x", kNodeWarning },
        { "the wrong case", "tt_broadcast", nullptr },
        { "a first line of 300 characters", "TT_IP" + std::string(295, '1'), nullptr },
        { "nothing", "", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        zktest::LogCapture log;
        // Starts as an enabled target with a known address, so the read itself has to disable it.
        // For "TT_IP\n10\n11" the address must still be 77 afterwards, not 10.
        qn::ArtNetTarget t = ip(77);
        std::istringstream is(row.text);
        is >> t;
        EXPECT_TRUE(t.isDisabled());
        EXPECT_EQ(t.getIp(), 77u) << "only the type changes";
        if (row.warning)
            EXPECT_TRUE(log.containsText(row.warning));
        else
            EXPECT_TRUE(log.lines().empty());
    }
    // A long node name line is cut, and what follows it is not read.
    EXPECT_TRUE(read("TT_NODE\n" + std::string(300, 'n') + "\n5").isDisabled());
}

TEST(ArtNetTargetTest, EqualityAndAddresses)
{
    qn::ArtNetTarget a, b;
    // The two get different addresses before they become broadcast targets, so equality cannot
    // come from matching addresses.
    a.setIp(1);
    b.setIp(2);
    a.setBroadcast();
    b.setBroadcast();
    EXPECT_EQ(a, b) << "broadcast ignores the address";
    qn::ArtNetTarget c = node(5, "one"), d = node(5, "two");
    // Turns both nodes into IP targets with the same address; their differing names came from the
    // node calls above.
    c.setIp(5);
    d.setIp(5);
    EXPECT_EQ(c, d) << "ip targets ignore the name";
    EXPECT_NE(node(5, "one"), node(5, "two"));
    EXPECT_NE(node(5, "one"), node(6, "one"));
    EXPECT_NE(ip(5), ip(6));
    // Same address but another type, so the two differ.
    EXPECT_NE(ip(5), node(5, ""));

    EXPECT_EQ(qn::ArtNetTarget::ipFromString("192.168.1.10"), k192_168_1_10);
    // A lone number fills just the lowest byte, the place of the first octet.
    EXPECT_EQ(qn::ArtNetTarget::ipFromString("10"), 10u);
    // Each octet is cut to eight bits: 300 becomes 300 - 256 = 44 and does not spill into its
    // neighbour.
    EXPECT_EQ(qn::ArtNetTarget::ipFromString("300.1.2.3"), 44u | (1u << 8) | (2u << 16) | (3u << 24));
    const uint8_t bytes[4] = { 192, 168, 1, 10 };
    EXPECT_EQ(qn::ArtNetTarget::ipToString(bytes), "192.168.1.10");
}

TEST(ArtNetTargetTest, TheParameterStoresItsTextForm)
{
    auto param = std::make_shared<zk::Param<qn::ArtNetTarget>>("TargetIP", qn::ArtNetTarget());
    // The bracketed part is the mangled name of qn::ArtNetTarget, with 2 and 12 as the lengths of
    // its two parts, so renaming the class or its namespace breaks this check.
    EXPECT_EQ(param->getParamNodeName(), "Parameter[N2qn12ArtNetTargetE]");
    zk::ParamContainer container("Params", false);
    container.addParam(param, false);
    param->setValue(node(k192_168_1_10, "Node 1"), zk::ValueChangeInfo());
    EXPECT_EQ(param->getValueAsString(), "TT_NODE\nNode 1\n" + std::to_string(k192_168_1_10));

    const juce::File file = juce::File::createTempFile(".xml");
    ASSERT_TRUE(zk::XmlUtils::writeXmlToFile(zk::File(file.getFullPathName().toStdString()), container, false, false));
    const juce::String text = file.loadFileAsString();
    EXPECT_FALSE(text.contains(" T=\"")) << text;

    // Has the same parameter name as the saved one but starts disabled, so the node found in it
    // below can only have come from the file.
    auto fresh = std::make_shared<zk::Param<qn::ArtNetTarget>>("TargetIP", qn::ArtNetTarget());
    zk::ParamContainer back("Params", false);
    back.addParam(fresh, false);
    ASSERT_TRUE(zk::XmlUtils::loadXmlFromFile(zk::File(file.getFullPathName().toStdString()), back));
    file.deleteFile();
    // The stored value contains two line breaks that have to survive the XML. Flattened to one
    // line, it would match no type and come back disabled.
    EXPECT_EQ(fresh->getValue(), node(k192_168_1_10, "Node 1"));
    EXPECT_EQ(fresh->getValue().getNodeName(), "Node 1");
}

} // namespace
