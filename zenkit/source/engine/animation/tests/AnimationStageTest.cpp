/*
 * Exercises single stages without a chain around them: how outputs take targets, how the expander
 * and the jitter keep values in range, and what a stage saves to XML. The pass helper plays the
 * part of the chain: it connects a stage to a Sink, announces the channel count, sends the values
 * and returns what came out. The two stages treat the upper end differently, as the expander lets
 * an exact 1 through while the jitter turns it into 0.
 */
#include "animation/modifiers/ZKAnimation.h"
#include "animation/modifiers/ZKAnimationModifiers.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/xml/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The end of a chain: keeps the last values and the announced channel count.
class Sink : public zk::AnimationInput<double>
{
public:
    void animate(const zk::AnimationContext&, const std::vector<double>& v) override { values = v; }
    void connectedOutputChannelCountUpdated(size_t n) override { channels = n; }
    std::vector<double> values;
    size_t channels = 0;
};

// Takes strings, so that a stage putting out doubles has a target it must refuse.
class TextSink : public zk::AnimationInput<std::string>
{
public:
    void animate(const zk::AnimationContext&, const std::vector<std::string>&) override {}
};

// Feeds one pass of values into a stage as the chain would.
std::vector<double> pass(zk::Animation<double, double>& stage, Sink& sink, const std::vector<double>& in)
{
    // connect replaces the targets a stage had, so repeated calls with the same stage and sink
    // don't deliver twice.
    EXPECT_TRUE(zk::connect(stage, sink));
    auto* input = static_cast<zk::AnimationInput<double>*>(stage.getInput());
    input->connectedOutputChannelCountUpdated(in.size());
    zk::TimeInfo info;
    input->animate(zk::AnimationContext(info), in);
    return sink.values;
}

TEST(AnimationStageTest, TargetsAndConnect)
{
    zk::AnimationExpander stage;
    int added = 0, removed = 0;
    // Immediate delivery runs the lambdas inside the call that fires them, so the counters can be
    // read on the next line.
    zk::Delegate<zk::AnimationInput<double>*> onAdd([&](zk::AnimationInput<double>*) { ++added; }, zk::TTM_IMMEDIATE);
    zk::Delegate<const zk::AnimationInput<double>*> onRemove([&](const zk::AnimationInput<double>*) { ++removed; },
                                                             zk::TTM_IMMEDIATE);
    stage.getTypedOutput().targetAdded.attachDelegate(&onAdd);
    stage.getTypedOutput().targetRemoved.attachDelegate(&onRemove);
    Sink a, b, never;
    stage.getOutput()->addTarget(a);
    stage.getOutput()->addTarget(b);
    // Two targets, one signal: the second addTarget is not announced.
    EXPECT_EQ(added, 1);
    stage.getOutput()->removeTarget(never);
    // The signal fires although this input was never a target.
    EXPECT_EQ(removed, 1);

    TextSink text;
    EXPECT_FALSE(zk::connect(stage, text));
    // A refused connect leaves the existing targets alone; the accepted one below drops both and
    // keeps just the new one.
    EXPECT_EQ(stage.getTypedOutput().getNumTargets(), 2u);
    EXPECT_TRUE(zk::connect(stage, a));
    EXPECT_EQ(stage.getTypedOutput().getNumTargets(), 1u);

    // Stages made one after the other get consecutive ids.
    zk::AnimationJitter first, second;
    EXPECT_EQ(second.getUniqueID(), first.getUniqueID() + 1);
}

TEST(AnimationStageTest, ExpanderFansOut)
{
    zk::AnimationExpander expander;
    expander.spread->setValue(0.5, zk::ValueChangeInfo());
    Sink sink;
    const std::vector<double> out = pass(expander, sink, { 0.9 });
    ASSERT_EQ(out.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
    {
        // Channel i is shifted by i * spread / count. With 0.5 over the default 16 the step is
        // 0.03125, so channel 3 is at 0.99375 and channel 4 goes from 1.025 round to 0.025.
        double expected = 0.9 + static_cast<double>(i) * 0.5 / 16.0;
        if (expected > 1.0)
            expected -= 1.0;
        EXPECT_DOUBLE_EQ(out[i], expected) << i;
    }
    EXPECT_DOUBLE_EQ(out[1], 0.93125);
    // 0.9 + 15 * 0.03125 = 1.36875, less 1.
    EXPECT_DOUBLE_EQ(out[15], 0.36875);

    // The count reaches the target at once; counts from presets are clamped.
    struct Row
    {
        int count;
        size_t channels;
    };
    // Negative counts become 0 and 1 << 30 is held to 1024. The sink is still connected from the
    // pass above, so setValue alone has to reach it.
    for (const Row& row : { Row{ 4, 4 }, Row{ 0, 0 }, Row{ -3, 0 }, Row{ 1 << 30, 1024 }, Row{ 2, 2 } })
    {
        expander.count->setValue(row.count, zk::ValueChangeInfo());
        EXPECT_EQ(sink.channels, row.channels) << row.count;
    }

    // A huge or infinite input cannot hang the wrap; an exact 1 stays 1.
    zk::AnimationExpander wide;
    wide.count->setValue(2, zk::ValueChangeInfo());
    Sink wideSink;
    for (double in : { 1e300, std::numeric_limits<double>::infinity(), std::nan(""), 1.0, 2.0 })
    {
        // A NaN fails both comparisons, so this also demands that NaN is replaced and not handed
        // on.
        for (double v : pass(wide, wideSink, { in }))
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << in << " -> " << v;
    }
    EXPECT_EQ(pass(wide, wideSink, { 1.0 })[0], 1.0);
}

TEST(AnimationStageTest, JitterWraps)
{
    zk::AnimationJitter jitter;
    jitter.range->setValue(0.0, zk::ValueChangeInfo());
    Sink sink;
    struct Row
    {
        double in;
        double out;
    };
    // Results lie in [0, 1), so 1.0 becomes 0. 1e300 has no fractional part left, and -1e-20 plus
    // 1 rounds to exactly 1.0, which has to become 0 too.
    const Row rows[] = { { 0.25, 0.25 }, { 1.0, 0.0 }, { 1.75, 0.75 }, { -0.25, 0.75 }, { 1e300, 0.0 },
                         { std::numeric_limits<double>::infinity(), 0.0 }, { -1e-20, 0.0 } };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(pass(jitter, sink, { row.in })[0], row.out) << row.in;
    EXPECT_EQ(pass(jitter, sink, { std::nan("") })[0], 0.0);

    // With noise the values stay in [0, 1) and the channel count passes through.
    jitter.range->setValue(1.0, zk::ValueChangeInfo());
    const std::vector<double> out = pass(jitter, sink, { 0.0, 0.5, 0.99 });
    ASSERT_EQ(out.size(), 3u);
    for (double v : out)
        EXPECT_TRUE(v >= 0.0 && v < 1.0) << v;
    for (int i = 0; i < 100; ++i)
    {
        const double r = jitter.random();
        EXPECT_TRUE(r >= -1.0 && r < 1.0) << r;
    }
    for (double v : { 3.0, -2.0, 0.5 })
    {
        double folded = v;
        zk::fold(folded);
        // fold limits and does not mirror: 3 gives 1, where a reflection at 1 would give -1.
        EXPECT_EQ(folded, std::clamp(v, -1.0, 1.0));
    }
}

TEST(AnimationStageTest, StageXmlKeepsIdAndSettings)
{
    zk::Envelope envelope;
    envelope.newFrame(0.5, 0.25);
    // The document owns the memory of the nodes written into it, so it has to outlive them; the
    // string made from them stands alone.
    zk::XmlDocument document;
    const std::string xml = zk::XmlUtils::nodeToString(envelope.writeState(document, true));
    // rfind with position 0 can match only at the start, so this demands that the element comes
    // first with the id as its first attribute.
    EXPECT_EQ(xml.rfind("<ModifierEnvelope uniqueId=\"" + std::to_string(envelope.getUniqueID()) + "\"", 0), 0u)
        << xml;
    EXPECT_NE(xml.find("<points>"), std::string::npos) << xml;

    zk::Envelope copy;
    auto parsed = zk::XmlUtils::loadXmlFromString(xml, false);
    copy.readState(parsed->first_node(), false);
    // Reading takes over the saved id, so the two envelopes now share one.
    EXPECT_EQ(copy.getUniqueID(), envelope.getUniqueID());
    // The added point and the two a new envelope starts with.
    EXPECT_EQ(copy.getData()->size(), 3u);

    zk::AnimationExpander expander;
    expander.count->setValue(4, zk::ValueChangeInfo());
    zk::XmlDocument doc2;
    const std::string expanderXml = zk::XmlUtils::nodeToString(expander.writeState(doc2, false));
    zk::AnimationExpander restored;
    auto parsed2 = zk::XmlUtils::loadXmlFromString(expanderXml, false);
    restored.readState(parsed2->first_node(), false);
    // A new expander has 16, so 4 can only have come from the XML.
    EXPECT_EQ(restored.count->getValue(), 4) << expanderXml;
}

} // namespace
