// The colour-space and colour-range choices: their names, values and defaults, and both kept
// through a saved state and a text stream.

#include "core/xml/ZKXmlUtils.h"
#include "gfx/texture/ZKYUVUtils.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zk::YUVColorRange;
using zk::YUVColorSpace;
using zk::YUVUtils;

// Gives the name of the selected entry. A negative index means that no entry is selected, and it
// has to be caught before the cast: -1 as a size_t would be an enormous index.
template <typename T>
std::string currentName(const zk::ParamChoice<T>& choice)
{
    const int64_t index = choice.getCurrentChoiceIndex();
    return index < 0 ? std::string("(none)") : choice.getNameOfChoice(size_t(index));
}

// Compares by position, so the order of the entries counts as well as their names and values. A
// wrong count leaves the helper before the loop can index past the end, but the calling test
// carries on.
template <typename T>
void expectChoices(const zk::ParamChoice<T>& choice, const std::vector<std::pair<std::string, T>>& expected)
{
    ASSERT_EQ(choice.getNumChoices(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(choice.getNameOfChoice(i), expected[i].first);
        EXPECT_EQ(choice.getChoices()[i].value, expected[i].second) << expected[i].first;
        EXPECT_TRUE(choice.isChoiceEnabled(i));
        EXPECT_TRUE(choice.isChoiceActive(i));
    }
}

TEST(YUVUtils, ChoicesNamesAndDefaults)
{
    auto space = YUVUtils::createColorSpaceChoice();
    EXPECT_EQ(space->getName(), "Color Space");
    // The default is the second entry of the list below, so it has to be set explicitly and does
    // not follow from being first.
    EXPECT_EQ(currentName(*space), "ITU-r BT.709");
    EXPECT_EQ(space->getDefaultValue(), YUVColorSpace::BT709);
    expectChoices<YUVColorSpace>(*space, { { "ITU-r BT.601", YUVColorSpace::BT601 },
                                           { "ITU-r BT.709", YUVColorSpace::BT709 },
                                           { "ITU-r BT.2020", YUVColorSpace::BT2020 } });

    auto range = YUVUtils::createColorRangeChoice();
    EXPECT_EQ(range->getName(), "Color Range");
    EXPECT_EQ(currentName(*range), "Full RGB");
    EXPECT_EQ(range->getDefaultValue(), YUVColorRange::FullRGB);
    expectChoices<YUVColorRange>(*range, { { "Full RGB", YUVColorRange::FullRGB }, { "SMTPE", YUVColorRange::SMPTE } });

    // Each call makes a parameter of its own.
    EXPECT_NE(YUVUtils::createColorRangeChoice(), range);
}

// Both values are written as unsigned decimals and read back; a saved range is not lost.
TEST(YUVUtils, ValuesSurviveStreamsAndSavedState)
{
    // A stream carries the number and not the display name, so BT709 becomes 709. Changing an
    // enumerator's value would change what existing text means.
    const struct
    {
        YUVColorSpace space;
        const char* text;
    } spaces[] = { { YUVColorSpace::BT601, "601" }, { YUVColorSpace::BT709, "709" }, { YUVColorSpace::BT2020, "2020" } };
    for (const auto& s : spaces)
    {
        std::ostringstream out;
        out << s.space;
        EXPECT_EQ(out.str(), s.text);
        std::istringstream in(s.text);
        YUVColorSpace read = YUVColorSpace::BT601;
        in >> read;
        EXPECT_EQ(read, s.space);
    }
    const struct
    {
        YUVColorRange range;
        const char* text;
    } ranges[] = { { YUVColorRange::FullRGB, "0" }, { YUVColorRange::SMPTE, "1" } };
    for (const auto& r : ranges)
    {
        std::ostringstream out;
        out << r.range;
        EXPECT_EQ(out.str(), r.text);
        std::istringstream in(r.text);
        // Starts from the opposite value, so a read that does nothing fails in both rows.
        YUVColorRange read = r.range == YUVColorRange::SMPTE ? YUVColorRange::FullRGB : YUVColorRange::SMPTE;
        in >> read;
        EXPECT_EQ(read, r.range);
    }

    auto space = YUVUtils::createColorSpaceChoice();
    auto range = YUVUtils::createColorRangeChoice();
    // Neither value is the default, so a state that was lost on the way would show up as BT.709 or
    // Full RGB.
    ASSERT_TRUE(space->setValueByName("ITU-r BT.2020", zk::ValueChangeInfo()));
    ASSERT_TRUE(range->setValueByName("SMTPE", zk::ValueChangeInfo()));
    // The nodes are written with this pool, so it has to stay in scope until both have been read.
    zk::XmlPool pool;
    const zk::XmlNode* spaceState = space->writeState(pool, true);
    const zk::XmlNode* rangeState = range->writeState(pool, true);
    ASSERT_NE(spaceState, nullptr);
    ASSERT_NE(rangeState, nullptr);
    // Fresh parameters, still at their defaults, so what they hold afterwards can only come from
    // the state.
    auto spaceRead = YUVUtils::createColorSpaceChoice();
    auto rangeRead = YUVUtils::createColorRangeChoice();
    spaceRead->readState(spaceState, false);
    rangeRead->readState(rangeState, false);
    EXPECT_EQ(spaceRead->getValue(), YUVColorSpace::BT2020);
    // The name is looked up through the current index, which shows that the restored value was
    // also matched to its entry.
    EXPECT_EQ(currentName(*spaceRead), "ITU-r BT.2020");
    EXPECT_EQ(rangeRead->getValue(), YUVColorRange::SMPTE);
    EXPECT_EQ(currentName(*rangeRead), "SMTPE");
}

} // namespace
