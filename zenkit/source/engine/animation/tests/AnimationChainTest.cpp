/*
 * Wires stages into a chain, sends one phase at a time through it and compares what arrives at the
 * end. Values pass through the stages in order to a Sink, which keeps the last values and the last
 * channel count it was told, while Updates counts notifications. The target has to be set before
 * stages are appended, because a chain without one refuses them. One test holds an append half
 * done on a second thread while a pass runs, and another takes the stages through XML.
 */
#include "animation/behaviour/ZKAnimationChain.h"
#include "animation/modifiers/ZKAnimationModifiers.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/xml/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

class Sink : public zk::AnimationInput<double>
{
public:
    void animate(const zk::AnimationContext&, const std::vector<double>& v) override { values = v; }
    void connectedOutputChannelCountUpdated(size_t n) override { channels = n; }
    std::vector<double> values;
    size_t channels = 0;
};

class Updates : public zk::AnimationChainListener
{
public:
    void animationChainUpdated(zk::AnimationChain&) override { ++count; }
    int count = 0;
};

// Returns a copy of what the sink last received, so a pass that never arrived would show the
// values of the pass before.
std::vector<double> run(zk::AnimationChain& chain, Sink& sink, double phase)
{
    zk::TimeInfo info;
    chain.animate(zk::AnimationContext(info), { phase });
    return sink.values;
}

TEST(AnimationChainTest, WiringFollowsAppendAndRemove)
{
    zk::AnimationChain chain;
    EXPECT_FALSE(chain.appendStage(std::make_unique<zk::Envelope>())); // no target
    EXPECT_TRUE(chain.isEmpty());

    Sink sink;
    chain.setTarget(sink);
    Updates updates;
    chain.addListener(updates, false);
    auto envelope = std::make_unique<zk::Envelope>();
    envelope->newFrame(0.5, 1.0);
    // Taken before the move empties the unique_ptr; removeStage later needs the stage itself to
    // find it.
    zk::Envelope* env = envelope.get();
    ASSERT_TRUE(chain.appendStage(std::move(envelope)));
    auto jitter = std::make_unique<zk::AnimationJitter>();
    // Range 0 takes the noise out, so the result is exact: the envelope reaches 1 at 0.5, which
    // gives 0.5 at phase 0.25, and the jitter hands that on.
    jitter->range->setValue(0.0, zk::ValueChangeInfo());
    zk::AnimationJitter* jit = jitter.get();
    ASSERT_TRUE(chain.appendStage(std::move(jitter)));
    EXPECT_EQ(sink.channels, 1u);
    EXPECT_EQ(chain.numStages(), 1u);
    EXPECT_EQ(run(chain, sink, 0.25), std::vector<double>{ 0.5 });

    // An expander of Count 4 between: remove the jitter, append the expander, a jitter again.
    EXPECT_TRUE(chain.removeStage(*jit));
    auto expander = std::make_unique<zk::AnimationExpander>();
    expander->count->setValue(4, zk::ValueChangeInfo());
    zk::AnimationExpander* exp = expander.get();
    ASSERT_TRUE(chain.appendStage(std::move(expander)));
    auto second = std::make_unique<zk::AnimationJitter>();
    second->range->setValue(0.0, zk::ValueChangeInfo());
    ASSERT_TRUE(chain.appendStage(std::move(second)));
    EXPECT_EQ(sink.channels, 4u);
    EXPECT_EQ(run(chain, sink, 0.25).size(), 4u);
    // Counted from addListener on: envelope, jitter, the removal, expander, second jitter. The
    // refused append came before the listener.
    EXPECT_EQ(updates.count, 5); // three appends, a removal, an append

    // Middle, then first, then the only stage.
    EXPECT_TRUE(chain.removeStage(*exp));
    // The neighbours are joined again and the count falls from 4 to 1 before any new pass.
    EXPECT_EQ(sink.channels, 1u);
    EXPECT_EQ(run(chain, sink, 0.25), std::vector<double>{ 0.5 });
    EXPECT_TRUE(chain.removeStage(*env));
    EXPECT_EQ(run(chain, sink, 0.25), std::vector<double>{ 0.25 });
    // The size_t picks the overload that takes an index; with one stage left, 5 is out of range.
    EXPECT_FALSE(chain.removeStage(size_t(5)));
    EXPECT_TRUE(chain.removeStage(size_t(0)));
    EXPECT_TRUE(chain.isEmpty());
    EXPECT_EQ(run(chain, sink, 0.3), std::vector<double>{ 0.3 });

    zk::Envelope stranger;
    const int before = updates.count;
    EXPECT_FALSE(chain.removeStage(stranger));
    // A stage that is not in the chain gives false, yet the listeners are told once.
    EXPECT_EQ(updates.count, before + 1);
    chain.clear(true); // empty: nothing told
    EXPECT_EQ(updates.count, before + 1);
    chain.removeListener(updates);
}

// A jitter of range 0 (it passes its values on) whose wiring holds until the test lets it go:
// appending it keeps the chain's write lock meanwhile.
class HoldingStage : public zk::AnimationJitter
{
public:
    HoldingStage() { range->setValue(0.0, zk::ValueChangeInfo()); }
    void setOutputType(zk::AnimationType type) override
    {
        // A promise can be set only once, so a second call on the same stage would throw. release
        // must already hold a future when the stage is appended.
        entered.set_value();
        release.wait();
        zk::AnimationJitter::setOutputType(type);
    }
    std::promise<void> entered;
    std::shared_future<void> release;
};

TEST(AnimationChainTest, APassThroughNoStagesNeverWaitsForAChangeInProgress)
{
    // The transport's position is animated on the audio thread every block, through a chain
    // without stages, while the message thread may be changing that chain.
    Sink sink;
    zk::AnimationChain chain;
    chain.setTarget(sink);
    auto stage = std::make_unique<HoldingStage>();
    HoldingStage& holding = *stage;
    std::promise<void> letGo;
    holding.release = letGo.get_future().share();
    std::thread appender([&] { EXPECT_TRUE(chain.appendStage(std::move(stage))); });
    // Without this wait the pass could run before the append has begun, and would then prove
    // nothing.
    ASSERT_EQ(holding.entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A deferred task would not start before get, and wait_for would then never report ready.
    auto passed = std::async(std::launch::async, [&] { return run(chain, sink, 0.4); });
    const bool came = passed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Let go before judging the result, so that the appender and a blocked pass can both end even
    // when the test fails.
    letGo.set_value();
    appender.join();
    EXPECT_TRUE(came) << "the pass waited for the chain's lock";
    EXPECT_EQ(passed.get(), std::vector<double>{ 0.4 }) << "straight to the target";
    EXPECT_FALSE(chain.isEmpty());
    EXPECT_EQ(run(chain, sink, 0.6), std::vector<double>{ 0.6 }) << "through the appended stage";
}

TEST(AnimationChainTest, BestNumberOfBeats)
{
    // 400 and 750 ms give one beat, 1000 two, 2000 and 3000 four. A duration of 0 gives four as
    // well, not one.
    const std::pair<double, int> rows[] = { { 2000, 4 }, { 400, 1 }, { 1000, 2 }, { 0, 4 }, { 750, 1 }, { 3000, 4 } };
    for (const auto& [ms, beats] : rows)
        EXPECT_EQ(zk::AnimationChain::getBestNumberOfBeats(ms), beats) << ms;
}

TEST(AnimationChainTest, XmlSkipsUnknownModifiers)
{
    Sink sink;
    zk::AnimationChain chain;
    chain.setTarget(sink);
    auto envelope = std::make_unique<zk::Envelope>();
    envelope->newFrame(0.5, 1.0);
    chain.appendStage(std::move(envelope));
    chain.appendStage(std::make_unique<zk::AnimationExpander>());
    zk::XmlDocument document;
    std::string xml = zk::XmlUtils::nodeToString(chain.writeState(document, false));
    // An unknown stage and an empty "Modifier" in the middle.
    const size_t at = xml.find("<Modifier>", xml.find("</Modifier>"));
    // The inner find ends the first Modifier and the outer one starts there, so the insertion
    // falls between the two real stages.
    ASSERT_NE(at, std::string::npos) << xml;
    xml.insert(at, "<Modifier><Wobble/></Modifier><Modifier/>");

    Sink other;
    zk::AnimationChain restored;
    restored.setTarget(other);
    auto parsed = zk::XmlUtils::loadXmlFromString(xml, false);
    ASSERT_TRUE(parsed);
    restored.readState(parsed->first_node(), false);
    const auto stages = restored.getStages();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_NE(dynamic_cast<zk::Envelope*>(stages[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<zk::AnimationExpander*>(stages[1].get()), nullptr);
    EXPECT_EQ(other.channels, 16u);
    // The expander adds nothing to its first channel, so 0.5 is the envelope's own result and
    // shows that its added point was restored.
    EXPECT_EQ(run(restored, other, 0.25)[0], 0.5);
}

} // namespace
