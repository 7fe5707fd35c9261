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

#include <cmath>
#include <functional>

namespace {

// Each message as text, or "none".
std::string describe(const std::vector<std::unique_ptr<zk::BaseOscOutputMessage>>& messages)
{
    if (messages.empty())
        return "none";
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
        const auto param = c.make();
        EXPECT_EQ(describe(zk::createOscOutputMessages(param.get(), c.subtarget, "/a")), c.expected) << c.name;
    }
    // Copies keep their class and bytes.
    const float values[] = { 1.0f, 2.0f };
    const zk::BlobOscOutputMessage blob("/b", values, sizeof values);
    const auto copy = blob.clone();
    const auto* copied = dynamic_cast<const zk::BlobOscOutputMessage*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->getSize(), sizeof values);
    EXPECT_NE(copied->getData(), blob.getData());
    EXPECT_EQ(std::memcmp(copied->getData(), values, sizeof values), 0);
}

} // namespace
