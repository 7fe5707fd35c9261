// The parameter scroll bar: its start and a double parameter follow each other through the
// engine's asynchronous listener list, which delivers on the message loop.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParameter.h"
#include "qn/widgets/QNParamScrollBarComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using qntest::flushMessages;
using qntest::runLoopUntil;

// Counts what the parameter tells its listeners, on the changing thread.
struct Told : zk::ParamListener
{
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override { ++values; }
    std::atomic<int> values{ 0 };
};

class ParamScrollBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        ASSERT_TRUE(engine->isSetUp());
        bar.setRangeLimits(0.0, 100.0);
        bar.setCurrentRange(10.0, 10.0, juce::dontSendNotification);
    }
    void TearDown() override
    {
        bar.releaseParam(false);
        engine.reset();
    }

    std::unique_ptr<qntest::EngineRoot> engine;
    qn::ParamScrollBarComponent bar{ true };
};

TEST_F(ParamScrollBarTest, FollowsADoubleParameter)
{
    auto param = std::make_shared<zk::Param<double>>("Scroll", 0.0);
    Told told;
    param->addListener(told, false);
    bar.setParam(param);
    ASSERT_EQ(bar.getParam(), param);

    // Moving the bar sets the parameter silently.
    bar.setCurrentRangeStart(30.0);
    ASSERT_TRUE(runLoopUntil([&] { return param->getValue() == 30.0; }));
    EXPECT_EQ(told.values.load(), 0) << "listeners are not told";

    // A parameter change moves the bar and keeps its size.
    param->setValue(55.0, zk::ValueChangeInfo());
    ASSERT_TRUE(runLoopUntil([&] { return bar.getCurrentRangeStart() == 55.0; }));
    EXPECT_EQ(bar.getCurrentRangeSize(), 10.0);
    EXPECT_EQ(told.values.load(), 1);
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(param->getValue(), 55.0);

    // Released, the two go their own ways: once a later asynchronous listener has heard of the
    // change, the bar would have too.
    bar.releaseParam(true);
    Told later;
    param->addListener(later, true);
    param->setValue(70.0, zk::ValueChangeInfo());
    bar.setCurrentRangeStart(20.0);
    ASSERT_TRUE(runLoopUntil([&] { return later.values.load() == 1; }));
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(param->getValue(), 70.0);
    EXPECT_EQ(bar.getCurrentRangeStart(), 20.0);
    param->removeListener(told);
    param->removeListener(later);
}

TEST_F(ParamScrollBarTest, OtherKindsAreIgnored)
{
    auto range = std::make_shared<zk::ParamRange>("Range", 5.0, zk::ValueRange<double>(0.0, 100.0));
    bar.setParam(range);
    bar.setCurrentRangeStart(40.0);
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(range->getValue(), 5.0);
    Told later; // registered after the bar: told after it
    range->addListener(later, true);
    range->setValue(80.0, zk::ValueChangeInfo());
    ASSERT_TRUE(runLoopUntil([&] { return later.values.load() == 1; }));
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(bar.getCurrentRangeStart(), 40.0);
    range->removeListener(later);
}

} // namespace
