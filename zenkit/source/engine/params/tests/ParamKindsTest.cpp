// The small parameter kinds: duration, event, script, trigger, file with extensions, text and the
// vectors.

#include "ParamTestSupport.h"

#include "animation/time/ZKTimeInfo.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamFileWithExtension.h"
#include "params/parameters/ZKParamText.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParamVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::ValueChangeInfo;
using zk::ValueRange;
using zktest::RecordingListener;

TEST(ParamDurationTest, UnitBesideTheNumber)
{
    struct Case
    {
        zk::Duration duration;
        int type;
        const char* choice;
    };
    const Case cases[] = {
        { zk::Duration::fromSeconds(2.0), 0, "S" },
        { zk::Duration::fromMilliseconds(2.0), 1, "mS" },
        { zk::Duration::fromBeats(2.0), 2, "B" },
    };
    for (const Case& c : cases)
    {
        zk::ParamDuration param("Duration", c.duration, ValueRange<double>(0.001, 604800.0));
        EXPECT_EQ(param.getValue(), 2.0);
        EXPECT_EQ(param.getMinMaxRange(), ValueRange<double>(0.001, 604800.0));
        const auto& type = param.getDurationType();
        EXPECT_EQ(type->getName(), "DurationType");
        EXPECT_EQ(type->getValue(), c.type);
        // The default of the unit follows the duration passed in, so a parameter built in beats
        // has beats as its default too, not seconds.
        EXPECT_EQ(type->getDefaultValue(), c.type);
        // The label is looked up through the current choice index, which ties that index to the
        // type number checked above.
        EXPECT_EQ(type->getNameOfChoice(static_cast<size_t>(type->getCurrentChoiceIndex())), c.choice);
        ASSERT_EQ(type->getNumChoices(), 3u);
        // Joining the three labels checks both their text and their order in one comparison: S, mS
        // and B give SmSB.
        EXPECT_EQ(type->getNameOfChoice(0) + type->getNameOfChoice(1) + type->getNameOfChoice(2), "SmSB");
        EXPECT_TRUE(param.getDurationIsScalable()->getValue());
        EXPECT_EQ(param.getDurationIsScalable()->getName(), "DurationIsScalable");
        EXPECT_EQ(param.getDurationIsScalable()->getAltName(), "Duration Changes With In & Out Points");
        EXPECT_EQ(param.getDisableScaling()->getName(), "DisableScaling");

        // Saved as a range parameter; the unit is not part of it.
        const std::string xml = zktest::writeParam(param, true);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test. The space after the name keeps a longer element name from passing.
        EXPECT_EQ(xml.rfind("<ParamRange ", 0), 0u) << xml;
        EXPECT_EQ(xml.find("DurationType"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("ParamChoice"), std::string::npos) << xml;
    }
}

// Two different questions are tested here. consumeTriggered tells whether a change has fired since
// the last call and clears that, while isTriggered answers from the trigger type and the current
// value.
TEST(ParamEventTest, TriggerTypesDecideWhatFires)
{
    zk::ParamEvent fresh("Go");
    EXPECT_FALSE(fresh.getValue());
    EXPECT_EQ(fresh.getTriggerType(), zk::ParamEvent::TriggerOnChange);
    // A new event already reports isTriggered while it has nothing to consume, so the two calls
    // cannot share one flag.
    EXPECT_TRUE(fresh.isTriggered());
    EXPECT_FALSE(fresh.consumeTriggered());
    EXPECT_EQ(fresh.getNodeName(), "ParamEvent");
    EXPECT_EQ(fresh.getParamNodeName(), "ParamEvent");

    struct Case
    {
        int type;
        std::vector<bool> values;
        // Expected result of the first consume after all the values have been set. The second
        // consume has to be false in every row.
        bool firstConsume;
        bool isTriggeredAtEnd;
    };
    // With type 1, true alone fires nothing and the false after it does. With type 2 the same pair
    // fires as well, but isTriggered is false once the value has ended on false. Types 0 and 7
    // fire nothing, however often the value changes.
    const Case cases[] = {
        { 2, { true, false }, true, false },
        { 2, { false }, false, false }, // no change
        { 1, { true }, false, false },
        { 1, { true, false }, true, true },
        { 3, { true }, true, true },
        { 0, { true, false, true }, false, false },
        { 7, { true }, false, false },
    };
    for (const Case& c : cases)
    {
        zk::ParamEvent event("Go");
        // The type has to be in place before the values arrive, because the values fire according
        // to it. Rows keep it as a plain int so that a number such as 7 can be tried too.
        event.setTriggerType(static_cast<zk::ParamEvent::TriggerType>(c.type));
        for (bool v : c.values)
            event.setValue(v, ValueChangeInfo());
        // Consuming happens after the whole sequence, so several changes still give one true and
        // then false.
        EXPECT_EQ(event.consumeTriggered(), c.firstConsume) << "type " << c.type;
        EXPECT_FALSE(event.consumeTriggered()) << "type " << c.type;
        // Asked after both consumes on purpose: for type 1 ending on false the answer is still
        // true, so consuming does not alter it.
        EXPECT_EQ(event.isTriggered(), c.isTriggeredAtEnd) << "type " << c.type;
    }

    // Setting the current value again is no change and fires nothing.
    zk::ParamEvent same("Go");
    // The new event already holds false, so even with NotifyOnChange and the default
    // TriggerOnChange there is no change to fire on.
    same.setValue(false, ValueChangeInfo(zk::ChangeType_NotifyOnChange));
    EXPECT_FALSE(same.consumeTriggered());
}

// The animated input is a phase that the event turns into a bool. It is true from 0.0 up to and
// including 0.05, and false beyond that: 0.05 gives true, 0.0500001 gives false.
TEST(ParamEventTest, AnimationFiresAtTheStartOfACycle)
{
    zk::ParamEvent event("Go");
    // The chain drives the event's own input, not a ranged target.
    EXPECT_FALSE(event.getAnimationTarget().getDescription()->range.has_value());
    zk::TimeInfo time;
    const zk::AnimationContext context(time);
    struct Case
    {
        std::vector<double> input;
        bool value;
    };
    // All rows run on the same event, so their order matters. The empty input expects true because
    // the 0.0 before it left the event true. In the last row the first number decides: 1.0 gives
    // false although the 0.0 behind it would give true.
    const Case cases[] = { { { 0.5 }, false }, { { 0.05 }, true }, { { 0.0500001 }, false }, { { 0.0 }, true },
                           { {}, true } /* nothing: unchanged */, { { 1.0, 0.0 }, false } };
    RecordingListener listener;
    event.addListener(listener, false);
    for (const Case& c : cases)
    {
        event.animate(context, c.input);
        // The message prints -1 for the row without input, since reading element 0 of an empty
        // vector would be undefined.
        EXPECT_EQ(event.getValue(), c.value) << (c.input.empty() ? -1.0 : c.input[0]);
    }
    // Whatever the listener heard must name the animation as its source, so that listeners can
    // tell it from a change made by a user or a controller.
    for (const zktest::Heard& h : listener.calls())
        EXPECT_EQ(h.info.source, zk::ChangeSource::Animation);

    // Through the animator's chain, which has no stage: the phase goes to the event.
    zk::ParamEvent chained("Go");
    // 0.01 lies within the 0.05 window, so the event turns true if the chain hands the phase on
    // unaltered.
    chained.getAnimator().getAnimationChain().animate(context, std::vector<double>{ 0.01 });
    EXPECT_TRUE(chained.getValue());
}

TEST(ParamEventTest, FactoriesOfEventsAndScripts)
{
    auto eventXml = zktest::parseXml(R"(<ParamEvent name="Cue" T="BOOL" default="0" value="1"/>)");
    // The factory returns a raw pointer that the caller has to own. The XML document stays in its
    // own variable because the node passed in belongs to it.
    std::unique_ptr<zk::ParamEvent> event(zk::ParamEvent::createParamFromXmlNode(eventXml->first_node()));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->getName(), "Cue");
    EXPECT_TRUE(event->getValue());
    // The element says nothing about a trigger type, so the event made from it has the same one as
    // an event built by name.
    EXPECT_EQ(event->getTriggerType(), zk::ParamEvent::TriggerOnChange);

    struct Case
    {
        const char* xml;
        bool made;
        int type;
        const char* text;
    };
    // A script needs a name and a type that parses as a number; otherwise the factory returns
    // null. A missing value is accepted, and a negative type such as -7 is kept as it is.
    const Case cases[] = {
        { R"(<ParamScript name="S" type="2" T="STRING" default="a" value="print[1]"/>)", true, 2, "print[1]" },
        { R"(<ParamScript name="S" T="STRING" value="x"/>)", false, 0, "" },
        { R"(<ParamScript name="S" type="two"/>)", false, 0, "" },
        { R"(<ParamScript type="2"/>)", false, 0, "" },
        { R"(<ParamScript name="S" type="-7"/>)", true, -7, "" },
    };
    for (const Case& c : cases)
    {
        auto document = zktest::parseXml(c.xml);
        std::unique_ptr<zk::ParamScript> script(zk::ParamScript::createParamFromXmlNode(document->first_node()));
        EXPECT_EQ(script != nullptr, c.made) << c.xml;
        // Rows that make no script have no object to look at, so their type and text columns are
        // mere fillers.
        if (!script)
            continue;
        EXPECT_EQ(script->getScriptType(), c.type) << c.xml;
        EXPECT_EQ(script->getValue(), c.text) << c.xml;
    }

    // Writing adds "type" last; reading takes it back, and the class names stay in memory.
    zk::ParamScript script("S", 4, "x = 1");
    script.setUserClassNames({ "A", "B" });
    // Hands the parameter its own list back. Both names have to survive this, which the size check
    // at the end of the test confirms.
    script.setUserClassNames(script.getUserClassNames());
    const std::string xml = zktest::writeParam(script, true);
    // The listing prints attribute values without quotes, so the default and the value here are
    // each the whole text x = 1.
    EXPECT_EQ(zktest::elementsByPython(xml), "ParamScript name=S T=STRING default=x = 1 value=x = 1 type=4\n");
    // Starts with another type and another text than the saved script, so the 4 and the text
    // checked below can come only from the XML.
    zk::ParamScript other("S", 0, "");
    // The temporary document lives until the end of the full statement, which keeps the node valid
    // for the whole read.
    other.readState(zktest::parseXml(xml)->first_node(), false);
    EXPECT_EQ(other.getScriptType(), 4);
    EXPECT_EQ(other.getValue(), "x = 1");
    EXPECT_EQ(script.getUserClassNames().size(), 2u);
    EXPECT_TRUE(other.getUserClassNames().empty());
}

// Triggers that arrive before a consume merge into one, while the listeners are called for each of
// them.
TEST(ParamTriggerTest, TriggersCollapseButEachNotifies)
{
    zk::ParamTrigger trigger("Fire");
    RecordingListener listener;
    trigger.addListener(listener, false);
    trigger.trigger(ValueChangeInfo(zk::ChangeSource::MIDI));
    trigger.trigger(ValueChangeInfo(zk::ChangeType_Silent, zk::ChangeSource::OSC));
    EXPECT_TRUE(trigger.consumeTriggered());
    EXPECT_FALSE(trigger.consumeTriggered());
    // The digit after V follows the source of the change: MIDI shows as 8, OSC as 4. The second
    // call is there although it was marked Silent.
    EXPECT_EQ(listener.trace(), "V8 V4");
    // Never saved.
    EXPECT_EQ(zktest::writeParam(trigger, true), "");
    EXPECT_EQ(trigger.getParamNodeName(), "ParamTrigger");

    // One thread triggers, another consumes: every trigger is consumed at most once, and the last
    // one is never lost.
    zk::ParamTrigger shared("Shared");
    // Both variables are touched by two threads at once, so they have to be atomic.
    std::atomic<int> consumed{ 0 };
    std::atomic<bool> done{ false };
    // The thread polls without pausing and captures the locals by reference. It must therefore be
    // joined before any of them goes out of scope.
    std::thread consumer([&] {
        while (!done.load())
            if (shared.consumeTriggered())
                ++consumed;
    });
    for (int i = 0; i < 2000; ++i)
        shared.trigger(ValueChangeInfo());
    // Set after the last trigger, so the consumer keeps polling for as long as new triggers can
    // arrive.
    done = true;
    consumer.join();
    // The consumer may leave its loop between its last poll and the last trigger. This final
    // consume, made after the join, picks up what is then still pending.
    const int rest = shared.consumeTriggered() ? 1 : 0;
    // The total depends on timing. If all 2000 triggers come before the first poll they count as
    // 1; if each is polled in time they count as 2000.
    EXPECT_GE(consumed.load() + rest, 1);
    EXPECT_LE(consumed.load() + rest, 2000);

    zk::ParamContainer container("c", false);
    auto made = container.addParamTrigger("T", false);
    auto event = container.addParamEvent("E", false);
    auto strings = container.addParamStrings("L", false);
    EXPECT_EQ(container.getNumParams(), 3u);
    EXPECT_EQ(made->getName(), "T");
    EXPECT_EQ(event->getNodeName(), "ParamEvent");
    EXPECT_EQ(strings->getNodeName(), "ParamStrings");
}

// Extensions are compared character by character. Case and a leading dot count, and the list keeps
// duplicates.
TEST(ParamFileWithExtensionTest, ExtensionListIsExact)
{
    zk::ParamFileWithExtension param("Plugin File", zk::File("/a/b.ffgl"));
    EXPECT_EQ(param.getValue().getFullPath(), "/a/b.ffgl");
    param.enableExtensionSupport("png");
    param.enableExtensionSupport("PNG");
    param.enableExtensionSupport("png");
    param.enableExtensionSupport(".jpg");
    // Four calls give four entries: the second png is stored again instead of being merged with
    // the first.
    EXPECT_EQ(param.getNumSupportedExtensions(), 4u);
    // One call removes both png entries, which takes the count from 4 to 2 and leaves PNG alone.
    param.disableExtensionSupport("png");
    struct Case
    {
        const char* extension;
        bool supported;
    };
    const Case cases[] = { { "png", false }, { "PNG", true }, { ".jpg", true }, { "jpg", false }, { "", false } };
    for (const Case& c : cases)
        EXPECT_EQ(param.isExtensionSupported(c.extension), c.supported) << c.extension;
    ASSERT_EQ(param.getNumSupportedExtensions(), 2u);
    EXPECT_STREQ(param.getSupportedExtension(0), "PNG");
    EXPECT_STREQ(param.getSupportedExtension(1), ".jpg");
    // An index one past the end gives null, so a caller can detect the end without a range error.
    EXPECT_EQ(param.getSupportedExtension(2), nullptr);
    // Saved as a file parameter only.
    const std::string xml = zktest::writeParam(param, true);
    // The extension list lives in memory only; whoever reads the parameter back has to enable the
    // extensions again.
    EXPECT_EQ(xml.find("PNG"), std::string::npos) << xml;
}

TEST(ParamTextTest, SplitsIntoLines)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
    };
    // A newline ends a line and does not open another one, so a, newline, b, newline makes two
    // lines, not three. Two newlines in a row keep the blank line between them. A carriage return
    // is no separator and stays at the end of its line.
    const Case cases[] = {
        { "a\nb\n", { "a", "b" } },
        { "a\n\nb", { "a", "", "b" } },
        { "", {} },
        { "\n", { "" } },
        { "one", { "one" } },
        { "a\r\nb", { "a\r", "b" } },
    };
    for (const Case& c : cases)
    {
        zk::ParamText param("Text", c.text);
        EXPECT_EQ(param.getLines(), c.lines) << c.text;
        EXPECT_EQ(param.getNumLines(), c.lines.size()) << c.text;
        // The animation target carries the line count as its range, so it must agree with the
        // split. The lookup is by type and may give null, hence the assertion before the pointer
        // is used.
        const auto* kind = param.getAnimationTarget().getDescription()->getRange<zk::LinesOfText>();
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->numLines, c.lines.size());
        // Splitting leaves the original alone: right after construction the value is the whole
        // text, including a final newline.
        EXPECT_EQ(param.getValue(), c.text);
    }
}

TEST(ParamTextTest, PositionsSelectLines)
{
    zk::ParamText param("Text", "a\nb\nc");
    struct Case
    {
        double position;
        const char* line;
        uint64_t index;
    };
    const Case cases[] = { { 0.0, "a", 0 }, { 0.33, "a", 0 }, { 0.34, "b", 1 }, { 0.5, "b", 1 },
                           { 0.67, "c", 2 }, { 1.0, "c", 2 }, { -3.0, "a", 0 }, { 5.0, "c", 2 } };
    for (const Case& c : cases)
    {
        EXPECT_EQ(param.denormalized(c.position), c.line) << c.position;
        EXPECT_EQ(param.denormalizedLineIndex(c.position), c.index) << c.position;
    }
    EXPECT_EQ(param.normalized("a"), 0.0);
    // The way back spreads the lines from 0 to 1 by index / (count - 1), so b gives 1 / 2 = 0.5.
    // This is not the start of its third, but 0.5 does select b again.
    EXPECT_EQ(param.normalized("b"), 0.5);
    EXPECT_EQ(param.normalized("c"), 1.0);
    // 0.7 * 3 = 2.1 selects index 2, so the value becomes the single line c and not the whole
    // text.
    param.setValueNormalized(0.7, ValueChangeInfo());
    EXPECT_EQ(param.getValue(), "c");
    // A text that is not among the lines has no position of its own, so the current one is
    // returned.
    EXPECT_EQ(param.normalized("x"), param.getValueNormalized());
    EXPECT_EQ(param.getLineIndexByValue("b"), 1u);
    EXPECT_EQ(param.getLineIndexByValue("x"), zk::ParamText::noLine);
    // Not animated: no line, whatever the position.
    EXPECT_EQ(param.getAnimatedLineIndex(), zk::ParamText::noLine);

    zk::ParamText single("Text", "a");
    // With one line, index / (count - 1) would divide by zero; the position has to be 0.0 instead.
    EXPECT_EQ(single.normalized("a"), 0.0);
    zk::ParamText empty("Text", "");
    EXPECT_EQ(empty.denormalized(0.5), "");
    EXPECT_EQ(empty.getLineIndexByValue(""), zk::ParamText::noLine);
}

TEST(ParamTextTest, SetTextFollowsWithTheSubParametersSource)
{
    zk::ParamText param("Text", "a");
    RecordingListener listener;
    param.addListener(listener, false);
    // Replacing the text also resplits the lines and sets the value to the whole new text, yet
    // listeners hear one value change, not one per step.
    param.setText("x\ny");
    EXPECT_EQ(param.getText(), "x\ny");
    EXPECT_EQ(param.getValue(), "x\ny");
    EXPECT_EQ(param.getNumLines(), 2u);
    EXPECT_EQ(listener.trace(), "V0");

    listener.clear();
    // Writing to the inner text parameter directly has the same effect as setText, and the source
    // given there is passed on: OSC appears as 4 in the trace.
    param.getTextParam()->setValue("p\nq\nr", ValueChangeInfo(zk::ChangeSource::OSC));
    EXPECT_EQ(param.getNumLines(), 3u);
    EXPECT_EQ(listener.trace(), "V4");

    // Sub-range setters ignore the description they are given.
    listener.clear();
    // MIDI is passed as the source, which shows as 8 for value changes, but this call is reported
    // with 0.
    param.setStartValueNormalized(0.25, ValueChangeInfo(zk::ChangeSource::MIDI));
    EXPECT_EQ(listener.trace(), "S18/0");
}

TEST(ParamTextTest, XmlCarriesTheLinesContainer)
{
    zk::ParamText single("Title", "one");
    // The Params element is written even when it holds no children.
    EXPECT_EQ(zktest::elementsByPython(zktest::writeParam(single, false)), "ParamText name=Title T=STRING default=one value=one\n"
                                                              "Params name=Params\n");

    zk::ParamText param("Title", "one\ntwo");
    const std::string xml = zktest::writeParam(param, false);

    zk::ParamText other("Title", "");
    RecordingListener listener;
    other.addListener(listener, false);
    other.readState(zktest::parseXml(xml)->first_node(), false);
    EXPECT_EQ(other.getText(), "one\ntwo");
    EXPECT_EQ(other.getNumLines(), 2u);
    EXPECT_EQ(other.getValue(), "one\ntwo");
    // Unlike the vector parameters, a text reports no Read state change. Its listeners learn of
    // the read through value changes that carry the XmlState source.
    EXPECT_EQ(listener.stateCalls(zk::StateChange_Read), 0);
    for (const zktest::Heard& h : listener.calls())
        EXPECT_EQ(h.info.source, zk::ChangeSource::XmlState);

    struct Case
    {
        const char* xml;
        bool made;
    };
    // Both the name and the value are required. The newline is written as a character reference
    // because XML normalises a raw line break in an attribute to a space.
    const Case cases[] = {
        { R"(<ParamText name="T" value="a&#10;b"/>)", true },
        { R"(<ParamText name="T"/>)", false },
        { R"(<ParamText value="a"/>)", false },
    };
    for (const Case& c : cases)
    {
        // The temporary document is gone after this statement, so the value checked below must be
        // the parameter's own.
        std::unique_ptr<zk::ParamText> made(zk::ParamText::createParamFromXmlNode(zktest::parseXml(c.xml)->first_node()));
        EXPECT_EQ(made != nullptr, c.made) << c.xml;
        if (made)
        {
            EXPECT_EQ(made->getValue(), "a\nb");
        }
    }
}

TEST(ParamTextTest, SubParameterPathFollowsTheText)
{
    zk::ParamContainer container("Fx", false);
    // The path is set before the text is added, so adding it must pass the path down to the nested
    // parameter as well.
    container.setPath("/fx", true);
    auto text = container.addParam(std::make_shared<zk::ParamText>("My Text", "a"), false);
    // The path part is the name in lower case without its space: My Text becomes mytext.
    EXPECT_EQ(text->getPath(), "/fx/mytext");
    EXPECT_EQ(text->getTextParam()->getPath(), "/fx/mytext/params/lines");
}

// The values are a public vector that callers fill directly. Reading replaces its content instead
// of adding to it.
TEST(ParamVectorTest, OneValueChildPerEntryAndReadsReplace)
{
    zk::ParamVector<float> floats("Bands");
    EXPECT_EQ(zktest::writeParam(floats, false), "");
    floats.values = { 0.5f, 1.0f };
    const std::string xml = zktest::writeParam(floats, false);
    EXPECT_EQ(zktest::elementsByPython(xml), "ParamVector name=Bands\nValue value=0.5\nValue value=1\n");

    auto document = zktest::parseXml(xml);
    zk::ParamVector<float> read("Bands");
    RecordingListener listener;
    read.addListener(listener, false);
    read.readState(document->first_node(), false);
    // The second read is deliberate. Appending would leave four entries, while the check below
    // expects the same two. Each of the two reads is announced.
    read.readState(document->first_node(), false);
    EXPECT_EQ(read.values, (std::vector<float>{ 0.5f, 1.0f }));
    EXPECT_EQ(listener.stateCalls(zk::StateChange_Read), 2);

    struct Case
    {
        const char* xml;
        std::vector<std::string> values;
    };
    // A Value child without the attribute and children of other names are skipped. An element
    // without children clears the list, whereas an element of another kind leaves it untouched.
    const Case cases[] = {
        { R"(<ParamStrings name="L"><Value value="a"/><Value/><Other value="x"/><Value value=""/></ParamStrings>)",
          { "a", "" } },
        { R"(<ParamStrings name="L"/>)", {} },
        { R"(<ParamVector name="L"><Value value="a"/></ParamVector>)", { "old" } }, // another kind's element
    };
    for (const Case& c : cases)
    {
        zk::ParamStrings strings("L");
        // The old entry makes a cleared list distinguishable from one the read did not touch.
        strings.values = { "old" };
        strings.readState(zktest::parseXml(c.xml)->first_node(), false);
        EXPECT_EQ(strings.values, c.values) << c.xml;
    }

    zk::ParamVector<float> bad("F");
    // An entry that is not a number is dropped rather than stored as 0, and reading goes on with
    // the next one, so only 2.5 remains.
    bad.readState(zktest::parseXml(R"(<ParamVector name="F"><Value value="x"/><Value value="2.5"/></ParamVector>)")->first_node(),
                  false);
    EXPECT_EQ(bad.values, (std::vector<float>{ 2.5f }));

    zk::ParamStrings strings("Names");
    strings.values = { "a<b", "" };
    EXPECT_EQ(zktest::elementsByPython(zktest::writeParam(strings, false)), "ParamStrings name=Names\nValue value=a<b\nValue value=\n");
}

TEST(ParamVectorTest, RefresherChangesAreAnnounced)
{
    // The vector is given just the address of this object. Being declared first, the refresher is
    // destroyed after the vector.
    struct Refresher : zk::ParamVectorRefresher<float>
    {
        bool refresh(std::vector<float>& values) override
        {
            values.push_back(1.0f);
            // Reports a change at odd sizes: the first update grows the list to 1 and returns
            // true, the second grows it to 2 and returns false.
            return values.size() % 2 == 1;
        }
    } refresher;
    zk::ParamVector<float> vector("V");
    RecordingListener listener;
    vector.addListener(listener, false);
    zk::TimeInfo time;
    EXPECT_FALSE(vector.update(time));
    vector.setRefresher(&refresher);
    // The result of update stays false even when the refresher reports a change. The change shows
    // in the listener, which counts one call for the two updates.
    EXPECT_FALSE(vector.update(time));
    EXPECT_FALSE(vector.update(time));
    EXPECT_EQ(vector.values.size(), 2u);
    EXPECT_EQ(listener.valueCalls(), 1);
}

} // namespace

namespace {

// A container of the new kinds, at non-default states, writes one "Params" element that a second
// container of the same parameters reads back into the same state.
TEST(ParamKindsContainerTest, NewKindsRoundTripThroughTheContainer)
{
    // Both containers are filled by the same code, so names, ranges and defaults match and any
    // difference in the target comes from the read.
    auto fill = [](zk::ParamContainer& c) {
        c.addParamRange("Speed", 1.0, zk::ValueRange<double>(0.0, 10.0), false);
        c.addParam(std::make_shared<zk::ParamDuration>("Duration", zk::Duration::fromSeconds(2.0),
                                                       zk::ValueRange<double>(0.001, 604800.0)),
                   false);
        c.addParamEvent("Cue", false);
        c.addParam(std::make_shared<zk::ParamScript>("Script", 1, ""), false);
        c.addParam(std::make_shared<zk::ParamText>("Title", "a"), false);
        c.addParamStrings("Names", false);
        c.addParam(std::make_shared<zk::ParamVector<float>>("Bands"), false);
        c.addParamTrigger("Fire", false);
    };
    zk::ParamContainer source("fx", false);
    fill(source);
    auto speed = std::dynamic_pointer_cast<zk::ParamRange>(source.getParamByName("Speed", false));
    // The value and the sub-range differ from what fill sets up, and 6.5 lies inside both 2 to 8
    // and 0 to 10.
    speed->setValue(6.5, ValueChangeInfo());
    speed->setStartStopRange(zk::ValueRange<double>(2.0, 8.0));
    std::dynamic_pointer_cast<zk::ParamDuration>(source.getParamByName("Duration", false))
        ->setValue(30.0, ValueChangeInfo());
    std::dynamic_pointer_cast<zk::ParamEvent>(source.getParamByName("Cue", false))->setValue(true, ValueChangeInfo());
    std::dynamic_pointer_cast<zk::ParamScript>(source.getParamByName("Script", false))
        ->setValue("x = 1", ValueChangeInfo());
    std::dynamic_pointer_cast<zk::ParamText>(source.getParamByName("Title", false))->setText("one\ntwo\nthree");
    // Lists have no setter to go through here; their content is assigned directly.
    std::dynamic_pointer_cast<zk::ParamStrings>(source.getParamByName("Names", false))->values = { "a", "b" };
    std::dynamic_pointer_cast<zk::ParamVector<float>>(source.getParamByName("Bands", false))->values = { 0.25f };

    zk::XmlDocument document;
    // The returned node belongs to the document, which therefore has to stay alive until the
    // target has read from it.
    const zk::XmlNode* written = source.writeState(document, false);
    ASSERT_NE(written, nullptr);
    const std::string text = zk::XmlUtils::nodeToString(written);
    // The trigger was added like the others but must leave no trace in the saved state.
    EXPECT_EQ(text.find("Fire"), std::string::npos) << text;

    zk::ParamContainer target("fx", false);
    fill(target);
    target.readState(written, false);
    zk::XmlDocument again;
    // A second document keeps the two outputs apart. Equal text means that what was written the
    // first time survived the read.
    EXPECT_EQ(zk::XmlUtils::nodeToString(target.writeState(again, false)), text);
    auto read = std::dynamic_pointer_cast<zk::ParamRange>(target.getParamByName("Speed", false));
    // Equal text alone would also result if both writes left the same state out, so some of the
    // values are checked directly.
    EXPECT_EQ(read->getValue(), 6.5);
    EXPECT_EQ(read->getStartStopRange(), zk::ValueRange<double>(2.0, 8.0));
    auto title = std::dynamic_pointer_cast<zk::ParamText>(target.getParamByName("Title", false));
    EXPECT_EQ(title->getNumLines(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<zk::ParamStrings>(target.getParamByName("Names", false))->values,
              (std::vector<std::string>{ "a", "b" }));
}

} // namespace
