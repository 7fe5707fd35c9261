/*
 * Builds OSC messages from parameters of many kinds and compares them, flattened to text, with
 * expected strings. The first test covers the factory's choice of message for each parameter and
 * subtarget, then cloning of a blob. The second covers the mapping of paths to addresses, both
 * called directly and through the factory. The third compares the encoded size of hand-built
 * messages with sums worked out by the padding rules. The cases sit in tables, and each failure
 * reports its row.
 */
#include "qn/control/tests/FakeMidi.h"
#include "qn/control/tests/OscText.h"
#include "qn/control/ZKOscOutputMessages.h"
#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamText.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKRangedParam.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <juce_osc/juce_osc.h>

#include <cmath>
#include <functional>

namespace {

// Each message as text, or "none".
std::string describe(const std::vector<std::unique_ptr<zk::BaseOscOutputMessage>>& messages)
{
    if (messages.empty())
        return "none";
    // The separator goes in only once there is text, so two messages read "first; second" and a
    // message too many fails the row instead of passing unseen.
    std::string out;
    for (const auto& m : messages)
        out += (out.empty() ? "" : "; ") + qntest::describeOscMessage(*m);
    return out;
}

TEST(OscOutputMessagesTest, OneRowPerParameterKind)
{
    struct Case
    {
        const char* name;
        // A factory rather than a parameter, so each row builds its own and can prepare it first,
        // as the choice and held increment rows do.
        std::function<std::shared_ptr<zk::ParamBase>()> make;
        zk::Subtarget subtarget;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "bool", [] { return std::make_shared<zk::Param<bool>>("B", true); }, zk::Subtarget(), "/a 2 1" },
        { "double", [] { return std::make_shared<zk::Param<double>>("D", 0.25); }, zk::Subtarget(), "/a 1 0.25" },
        { "double NaN carries 0", [] { return std::make_shared<zk::Param<double>>("D", std::nan("")); }, zk::Subtarget(),
          "/a 1 0" },
        { "int", [] { return std::make_shared<zk::Param<int>>("I", 42); }, zk::Subtarget(), "/a 2 42" },
        { "string", [] { return std::make_shared<zk::Param<std::string>>("S", "hello"); }, zk::Subtarget(),
          "/a 4 hello" },
        { "text", [] { return std::make_shared<zk::ParamText>("T", "words"); }, zk::Subtarget(), "/a 4 words" },
        { "trigger", [] { return std::make_shared<zk::ParamTrigger>("G"); }, zk::Subtarget(), "/a 7" },
        { "state", [] { return std::make_shared<zk::ParamState>("St", std::vector<std::string>{ "x", "y", "z" }, 2); },
          zk::Subtarget(), "/a 2 2" },
        { "choice",
          [] {
              auto c = std::make_shared<zk::ParamChoice<int>>("C", 0, 0);
              // The choices hold 0, 10 and 20, so value and index differ from the second on.
              // Selecting index 1 makes the value 10, and the expected "/a 2 1" shows that the
              // message carries the index.
              for (int i = 0; i < 3; ++i)
                  c->addChoice("c" + std::to_string(i), i * 10);
              c->setValueByIndex(1, zk::ValueChangeInfo());
              return c;
          },
          zk::Subtarget(), "/a 2 1" },
        { "empty float vector", [] { return std::make_shared<zk::ParamVector<float>>("V"); }, zk::Subtarget(),
          "/a 6 0 null" },
        { "range held increment",
          [] {
              auto r = std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0));
              // The held state outlasts this call and is read when the message is built, giving 1.
              // The next row leaves the call out and gets 0 from the same subtarget.
              r->increment(true);
              return r;
          },
          zk::Subtarget::createRangeComponent(5), "/a/inc 1 1" },
        { "range increment not held",
          [] { return std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0)); },
          zk::Subtarget::createRangeComponent(5), "/a/inc 1 0" },
        { "range phase subtarget: its own phase source",
          [] { return std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0)); }, zk::Subtarget(5),
          "/a 1 0.5" },
        { "phase subtarget without a phase source", [] { return qntest::fader(0.5); }, zk::Subtarget(5), "none" },
        { "null", [] { return std::shared_ptr<zk::ParamBase>(); }, zk::Subtarget(), "none" },
    };
    for (const Case& c : cases)
    {
        // Holds the parameter for the whole comparison, since the factory gets only a raw pointer.
        // In the last row that pointer is null and the result must be empty.
        const auto param = c.make();
        EXPECT_EQ(describe(zk::createOscOutputMessages(param.get(), c.subtarget, "/a")), c.expected) << c.name;
    }
    // Copies keep their class and bytes.
    const float values[] = { 1.0f, 2.0f };
    const zk::BlobOscOutputMessage blob("/b", values, sizeof values);
    const auto copy = blob.clone();
    const auto* copied = dynamic_cast<const zk::BlobOscOutputMessage*>(copy.get());
    // Fatal, as the lines below dereference the pointer. The size check is fatal too, so that
    // memcmp never reads past a shorter copy.
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->getSize(), sizeof values);
    // Different pointers with equal bytes mean the clone has its own storage.
    EXPECT_NE(copied->getData(), blob.getData());
    EXPECT_EQ(std::memcmp(copied->getData(), values, sizeof values), 0);
}

// Parameter paths carry whatever their names hold; what leaves is an OSC 1.0 address: one "_"
// for each character outside OSC's set, as JUCE's OSC module (a host's likely encoder) checks it.
TEST(OscOutputMessagesTest, AddressesAreMadeOscs)
{
    const struct
    {
        const char* path;
        // Underscores count characters, not bytes: the two-byte accented letter gives one, and two
        // three-byte characters give "/__". A stray 0x80 counts as one by itself, so with the
        // spaces around it "/lone \x80 byte" gets three.
        const char* address;
    } cases[] = {
        { "/fx/level", "/fx/level" },
        { "/Layer 1/Opacity", "/Layer_1/Opacity" },
        { "/a#b,c", "/a_b_c" },
        { "/x*y?[z]{w}", "/x_y__z__w_" },
        { "/tab\there\n", "/tab_here_" },
        { "/caf\xC3\xA9/\xC3\xBC", "/caf_/_" },
        { "/\xE6\x97\xA5\xE6\x9C\xAC", "/__" },
        { "/smile \xF0\x9F\x98\x80!", "/smile__!" },
        { "/lone \x80 byte", "/lone___byte" },
        { "/keeps!$%&()+-.:;<=>@^_`|~", "/keeps!$%&()+-.:;<=>@^_`|~" },
        { "fx/level", "/fx/level" },
        { "", "/" },
        { "/\x7F" "del", "/_del" },
    };
    const auto param = std::make_shared<zk::Param<int>>("I", 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(zk::toOscAddress(c.path), c.address);
        const auto messages = zk::createOscOutputMessages(param.get(), zk::Subtarget(), c.path);
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front()->address, c.address);
        // JUCE's constructors throw on a malformed address, so this holds the expected column
        // itself to JUCE's rules.
        EXPECT_NO_THROW(juce::OSCAddress(juce::String(c.address)));
        EXPECT_NO_THROW(juce::OSCAddressPattern(juce::String(c.address)));
    }
    // A range component's suffix joins the path before the mapping.
    const auto range = std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0));
    const auto start = zk::createOscOutputMessages(range.get(), zk::Subtarget::createRangeComponent(1), "/my range");
    ASSERT_EQ(start.size(), 1u);
    // Searching from position 0 makes this a prefix test: the space has become "_" while the slash
    // before the suffix survived. The suffix's own name is left open.
    EXPECT_EQ(start.front()->address.rfind("/my_range/", 0), 0u) << start.front()->address;
}

// What a message takes in OSC 1.0: each part padded to four bytes, a blob with its count.
TEST(OscOutputMessagesTest, EncodedSizesAreOscs)
{
    const std::vector<float> values(1000, 0.5f);
    const struct
    {
        const char* name;
        std::shared_ptr<zk::BaseOscOutputMessage> message;
        // Written as address, type tags, then argument, with a blob's count before its data.
        // Strings need a closing zero before padding: "/abc" is 5 bytes and takes 8, "four"
        // likewise, while "/s" fits in 4. Blob data has no such zero, so 5 bytes pad to 8 and 4000
        // stay 4000.
        size_t bytes;
    } cases[] = {
        { "int", std::make_shared<zk::ValueOscOutputMessage>("/abc", 3), 8 + 4 + 4 },
        { "float", std::make_shared<zk::ValueOscOutputMessage>("/abcd", 0.5), 8 + 4 + 4 },
        { "string", std::make_shared<zk::StringOscOutputMessage>("/s", "hello"), 4 + 4 + 8 },
        { "string of four", std::make_shared<zk::StringOscOutputMessage>("/s", "four"), 4 + 4 + 8 },
        { "no argument", std::make_shared<zk::NoArgumentOscOutputMessage>("/t"), 4 + 4 },
        { "blob", std::make_shared<zk::BlobOscOutputMessage>("/b", values.data(), values.size() * sizeof(float)),
          4 + 4 + 4 + 4000 },
        { "odd blob", std::make_shared<zk::BlobOscOutputMessage>("/b", values.data(), 5), 4 + 4 + 4 + 8 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zk::oscEncodedSize(*c.message), c.bytes) << c.name;
}

} // namespace
