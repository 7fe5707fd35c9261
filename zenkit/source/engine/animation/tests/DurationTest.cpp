/*
 * Checks how durations convert between seconds, milliseconds and beats, how they are printed and
 * parsed, and how a DurationSource combines a default duration, an optional user duration and a
 * scale. The cases sit in tables, each run through one loop. The XML tests write a source as an
 * element, rebuild it through a factory picked by the element's name and compare the fields. Text
 * written by the library is also parsed by Python, so a mistake shared by its own writer and
 * reader still shows.
 */
#include "animation/time/ZKDurationSource.h"
#include "params/tests/ParamTestSupport.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zk::Duration;
using zk::DurationSource;

// A beat lasts 60 / bpm seconds, so 2 beats at 120 bpm make 1 s and 3 beats at 90 bpm make 2000
// ms.
TEST(DurationTest, ConversionsBetweenUnits)
{
    // A value outside the named units reaches the fallbacks: converting to it gives 0 ms, while
    // converting 4 of it to seconds keeps the number and gives 4 s.
    const auto unknown = static_cast<Duration::Type>(7);
    const struct
    {
        Duration from;
        Duration::Type to;
        // Matters only when one side is in beats: 3 s gives 3000 ms at 120 and at 33 alike.
        double bpm;
        Duration expected;
    } cases[] = {
        { Duration::fromBeats(2), Duration::Seconds, 120, Duration::fromSeconds(1) },
        { Duration::fromMilliseconds(500), Duration::Beats, 120, Duration::fromBeats(1) },
        { Duration::fromSeconds(3), Duration::Milliseconds, 120, Duration::fromMilliseconds(3000) },
        { Duration::fromSeconds(3), Duration::Milliseconds, 33, Duration::fromMilliseconds(3000) },
        { Duration::fromSeconds(1.5), Duration::Beats, 100, Duration::fromBeats(2.5) },
        { Duration::fromMilliseconds(250), Duration::Seconds, 120, Duration::fromSeconds(0.25) },
        { Duration::fromBeats(3), Duration::Milliseconds, 90, Duration::fromMilliseconds(2000) },
        { Duration::fromBeats(3), Duration::Beats, 90, Duration::fromBeats(3) },
        { Duration::fromSeconds(3), unknown, 120, Duration::fromMilliseconds(0) },
        { Duration(4, unknown), Duration::Seconds, 120, Duration::fromSeconds(4) },
    };
    for (const auto& c : cases)
    {
        const Duration got = c.from.toType(c.to, c.bpm);
        // The unit must match exactly, whereas the value below may differ by the few rounding
        // steps EXPECT_DOUBLE_EQ allows.
        EXPECT_EQ(got.type, c.expected.type) << c.from << " to " << c.to;
        EXPECT_DOUBLE_EQ(got.value, c.expected.value) << c.from << " to " << c.to;
    }
    EXPECT_DOUBLE_EQ(Duration::fromBeats(2).asSeconds(120), 1.0);
    EXPECT_DOUBLE_EQ(Duration::fromMilliseconds(500).asBeats(120), 1.0);
    EXPECT_DOUBLE_EQ(Duration::fromSeconds(3).asMilliseconds(60), 3000.0);
    // Multiplying and dividing change the number and keep the unit.
    EXPECT_EQ(Duration::fromSeconds(2) * 1.5, Duration::fromSeconds(3));
    EXPECT_EQ(Duration::fromBeats(6) / 2.0, Duration::fromBeats(3));
    EXPECT_NE(Duration::fromSeconds(1), Duration::fromMilliseconds(1));
    EXPECT_EQ(Duration(), Duration::fromMilliseconds(0));
    EXPECT_EQ(Duration::defaultSecondsDuration, Duration::fromSeconds(5));
    EXPECT_EQ(Duration::defaultMillisecondsDuration, Duration::fromMilliseconds(5000));
    EXPECT_EQ(Duration::defaultBeatsDuration, Duration::fromBeats(4));
}

TEST(DurationTest, TextForms)
{
    // Written and read back.
    const struct
    {
        Duration duration;
        const char* text;
    } roundTrips[] = {
        { Duration::fromMilliseconds(250), "250ms" },
        { Duration::fromSeconds(1.5), "1.5s" },
        { Duration::fromBeats(4), "4b" },
        { Duration::fromSeconds(-2), "-2s" },
    };
    for (const auto& c : roundTrips)
    {
        std::ostringstream out;
        out << c.duration;
        EXPECT_EQ(out.str(), c.text);
        // Starts from a value no row expects, so an extraction that leaves its target untouched
        // fails the comparison below.
        Duration back = Duration::fromBeats(99);
        std::istringstream in(c.text);
        // Reading up to the end of the text may set eofbit, but the stream converts to false only
        // on failbit or badbit.
        EXPECT_TRUE(static_cast<bool>(in >> back)) << c.text;
        EXPECT_EQ(back, c.duration) << c.text;
    }
    // Words without a known unit give 5 seconds.
    for (const char* text : { "12", "abc", "3x", "3sec" })
    {
        Duration d = Duration::fromBeats(99);
        std::istringstream in(text);
        // The stream still reports success, so a caller cannot tell the fallback from a real "5s".
        // The number is lost too: "12" becomes 5 s, not 12 s.
        EXPECT_TRUE(static_cast<bool>(in >> d)) << text;
        EXPECT_EQ(d, Duration::defaultSecondsDuration) << text;
    }

    const struct
    {
        Duration duration;
        // Turns milliseconds into seconds, 250 ms into 0.25, and leaves beats as they are. Numbers
        // carry three significant digits, which is why 1500 prints as 1.5e+03 and 2.34567 as 2.35.
        bool inSeconds;
        const char* expected;
    } nice[] = {
        { Duration::fromMilliseconds(250), false, "250 Milliseconds" },
        { Duration::fromMilliseconds(250), true, "0.25 Seconds" },
        { Duration::fromMilliseconds(1500), false, "1.5e+03 Milliseconds" },
        { Duration::fromSeconds(2.34567), false, "2.35 Seconds" },
        { Duration::fromBeats(4), true, "4 Beats" },
        { Duration(4, static_cast<Duration::Type>(7)), false, "" },
    };
    for (const auto& c : nice)
        EXPECT_EQ(c.duration.toNiceString(c.inSeconds), c.expected);
}

TEST(DurationSourceTest, DurationsUserDurationAndScale)
{
    DurationSource beats(Duration::fromBeats(4));
    beats.setScale(2.0);
    // The flag asks for the scaled duration, yet a source in beats ignores it: 4 beats with scale
    // 2 stay 4. Only getScaledDefaultDuration multiplies them, to 8.
    EXPECT_EQ(beats.getDuration(true), Duration::fromBeats(4));
    EXPECT_EQ(beats.getDuration(false), Duration::fromBeats(4));
    EXPECT_EQ(beats.getScaledDefaultDuration(), Duration::fromBeats(8));

    DurationSource seconds;
    EXPECT_EQ(seconds.getDefaultDuration(), Duration::defaultSecondsDuration);
    EXPECT_FALSE(seconds.getUserDuration().has_value());
    seconds.setScale(0.5);
    // In seconds the flag does apply the scale: 5 * 0.5 = 2.5.
    EXPECT_EQ(seconds.getDuration(true), Duration::fromSeconds(2.5));
    // A bare number takes the source's current unit, here seconds. It then replaces the default in
    // getDuration and is scaled like it: 8 * 0.5 = 4.
    seconds.setUserDuration(8.0);
    EXPECT_EQ(seconds.getDuration(false), Duration::fromSeconds(8));
    EXPECT_EQ(seconds.getDuration(true), Duration::fromSeconds(4));
    EXPECT_EQ(seconds.getUserDuration(), Duration::fromSeconds(8));
    // Changing the unit relabels the numbers without converting them: 8 s becomes 8 ms and the
    // default 5 s becomes 5 ms.
    seconds.setUnit(Duration::Milliseconds);
    EXPECT_EQ(seconds.getUserDuration(), Duration::fromMilliseconds(8));
    EXPECT_EQ(seconds.getDefaultDuration(), Duration::fromMilliseconds(5));
    seconds.clearUserDuration();
    EXPECT_EQ(seconds.getDuration(false), Duration::fromMilliseconds(5));
    // A new default brings its own unit along, so the source switches to beats while the scale
    // stays.
    seconds.setDefaultDuration(Duration::fromBeats(2));
    EXPECT_EQ(seconds.getUnit(), Duration::Beats);
    EXPECT_EQ(seconds.getScale(), 0.5);
}

std::string writeText(DurationSource& source, bool force)
{
    // The element is built with this local document, so it is turned into text before the document
    // goes out of scope.
    zk::XmlDocument document;
    zk::XmlNode* element = source.writeState(document, force);
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

TEST(DurationSourceTest, WritesOnlyWhatDiffersAndReadsItBack)
{
    const struct
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*setUp)(DurationSource&);
        // Writes the default duration and the scale even when unchanged; a user duration that was
        // not set is still left out.
        bool force;
        const char* expected; // as Python's parser reads it: tag, then attributes in order
    } cases[] = {
        { "fresh", [](DurationSource&) {}, false, "DurationSource" },
        { "scale only", [](DurationSource& s) { s.setScale(0.5); }, false, "DurationSource scale=0.5" },
        { "fresh forced", [](DurationSource&) {}, true, "DurationSource defaultDuration=5s scale=1" },
        { "milliseconds", [](DurationSource& s) { s.setDefaultDuration(Duration::fromMilliseconds(250)); }, false,
          "DurationSource defaultDuration=250ms" },
        { "beats and user duration",
          [](DurationSource& s) {
              s.setDefaultDuration(Duration::fromBeats(4));
              // Written as a bare 6, without a unit: it shares the unit of the default duration,
              // here beats.
              s.setUserDuration(6);
          },
          false, "DurationSource defaultDuration=4b userDuration=6" },
        { "5000 ms differs from 5 s", [](DurationSource& s) { s.setDefaultDuration(Duration::defaultMillisecondsDuration); },
          false, "DurationSource defaultDuration=5000ms" },
        { "a tenth", [](DurationSource& s) { s.setDefaultDuration(Duration::fromSeconds(0.1)); }, false,
          "DurationSource defaultDuration=0.10000000000000000555s" },
    };
    std::string input;
    for (const auto& c : cases)
    {
        DurationSource source;
        c.setUp(source);
        const std::string text = writeText(source, c.force);
        // The script parses each input line as a document of its own, so only the text up to the
        // first newline is passed on. Without a newline, find gives npos and substr keeps
        // everything.
        input += text.substr(0, text.find('\n')) + "\n";

        // Read back into a source made from the element's name.
        zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
        ASSERT_TRUE(document) << c.name;
        std::shared_ptr<DurationSource> back = DurationSource::createFromXml(document->first_node());
        ASSERT_TRUE(back) << c.name;
        // Compared exactly: 0.1 s is written with enough digits to come back as the same double.
        EXPECT_EQ(back->getDefaultDuration(), source.getDefaultDuration()) << c.name;
        EXPECT_EQ(back->getUserDuration(), source.getUserDuration()) << c.name;
        EXPECT_EQ(back->getScale(), source.getScale()) << c.name;
        EXPECT_EQ(writeText(*back, c.force), text) << c.name;
    }
    const std::string out = zktest::runPython("import sys, xml.etree.ElementTree as ET\n"
                                              "for line in sys.stdin:\n"
                                              "    e = ET.fromstring(line)\n"
                                              "    print(' '.join([e.tag] + [k + '=' + v for k, v in e.attrib.items()]))\n",
                                              input);
    // The script prints one line per input line, so the n-th line belongs to the n-th case.
    std::istringstream lines(out);
    for (const auto& c : cases)
    {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.expected) << c.name;
    }
}

// Returns null both when the text does not parse and when no factory knows the element's name.
std::shared_ptr<DurationSource> readFrom(const std::string& text, const DurationSource::FactoryMap* factories = nullptr)
{
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return nullptr;
    return factories ? DurationSource::createFromXml(document->first_node(), *factories)
                     : DurationSource::createFromXml(document->first_node());
}

TEST(DurationSourceTest, FactoriesByElementName)
{
    // The six distinct names marked as made in the table below cover these factories; adding or
    // dropping one means updating both.
    EXPECT_EQ(DurationSource::defaultFactories.size(), 6u);
    const struct
    {
        const char* text;
        bool made;
        Duration duration;
        // Stays 1 when the attribute is not a usable number, be it "x" or "1e999", which is too
        // large for a double.
        double scale;
    } cases[] = {
        { "<DurationSource/>", true, Duration::fromSeconds(5), 1.0 },
        { "<DurationSourceFixed defaultDuration=\"2b\"/>", true, Duration::fromBeats(2), 1.0 },
        { "<DurationSourceBeats scale=\"3\"/>", true, Duration::fromSeconds(5), 3.0 },
        { "<DurationSourceRangedParam userDuration=\"7\"/>", true, Duration::fromSeconds(5), 1.0 },
        { "<DurationSourceParamRange/>", true, Duration::fromSeconds(5), 1.0 },
        { "<DurationSourceBeatsAndBpm defaultDuration=\"100ms\"/>", true, Duration::fromMilliseconds(100), 1.0 },
        // Attributes that do not read leave the field; a word without a unit reads as 5 s.
        { "<DurationSource defaultDuration=\"\" scale=\"x\" userDuration=\"\"/>", true, Duration::fromSeconds(5), 1.0 },
        { "<DurationSource defaultDuration=\"12\" scale=\"1e999\"/>", true, Duration::fromSeconds(5), 1.0 },
        { "<DurationSourceOther/>", false, {}, 0.0 },
        { "<durationsource/>", false, {}, 0.0 },
    };
    for (const auto& c : cases)
    {
        const std::shared_ptr<DurationSource> source = readFrom(c.text);
        // Stops the test on a mismatch, so a missing source is not dereferenced below; rows that
        // expect none leave the loop at the next check.
        ASSERT_EQ(static_cast<bool>(source), c.made) << c.text;
        if (!source)
            continue;
        EXPECT_EQ(source->getDefaultDuration(), c.duration) << c.text;
        EXPECT_EQ(source->getScale(), c.scale) << c.text;
    }
    // The bare 7 takes the unit of the default duration, which is 5 s here as no attribute changes
    // it.
    EXPECT_EQ(readFrom("<DurationSourceRangedParam userDuration=\"7\"/>")->getUserDuration(), Duration::fromSeconds(7));
    EXPECT_EQ(DurationSource::createFromXml(nullptr), nullptr);

    // The caller's own names are tried after the library's.
    int madeByCaller = 0;
    // The second entry reuses a library name to show which map wins; both entries count their
    // calls.
    const DurationSource::FactoryMap own = {
        { "MyDuration",
          [&] {
              ++madeByCaller;
              return std::make_shared<DurationSource>(Duration::fromBeats(1));
          } },
        { "DurationSource", [&] {
             ++madeByCaller;
             return std::make_shared<DurationSource>(Duration::fromBeats(1));
         } },
    };
    const std::shared_ptr<DurationSource> mine = readFrom("<MyDuration scale=\"2\"/>", &own);
    ASSERT_TRUE(mine);
    // The default set by the caller's factory survives, as the element has no such attribute,
    // while scale is read into the new source.
    EXPECT_EQ(mine->getDefaultDuration(), Duration::fromBeats(1));
    EXPECT_EQ(mine->getScale(), 2.0);
    // 5 s rather than 1 beat shows that the library's factory made this one, so the count below
    // stays at 1.
    EXPECT_EQ(readFrom("<DurationSource/>", &own)->getDefaultDuration(), Duration::fromSeconds(5));
    EXPECT_EQ(madeByCaller, 1);
    EXPECT_EQ(readFrom("<Unknown/>", &own), nullptr);
    EXPECT_EQ(DurationSource::createFromXml(nullptr, own), nullptr);
}

} // namespace
