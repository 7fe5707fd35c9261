#include "qn/widgets/QNLumaTables.h"

#include <gtest/gtest.h>

namespace {

TEST(LumaTablesTest, WhiteSumsToExactly255)
{
    EXPECT_EQ(qn::lumaRedTable[255], 76.5f);
    EXPECT_EQ(qn::lumaGreenTable[255], 150.45f);
    EXPECT_EQ(qn::lumaBlueTable[255], 28.05f);
    EXPECT_EQ(qn::lumaRedTable[255] + qn::lumaGreenTable[255] + qn::lumaBlueTable[255], 255.0f);
    EXPECT_EQ(qn::lumaRedTable[0] + qn::lumaGreenTable[0] + qn::lumaBlueTable[0], 0.0f);
}

TEST(LumaTablesTest, ClickSelectionActions)
{
    using juce::ModifierKeys;
    const int ctrl = ModifierKeys::ctrlModifier;
    const int shift = ModifierKeys::shiftModifier;
    const int left = ModifierKeys::leftButtonModifier;
    const struct
    {
        int kind;
        int flags;
        int expected;
    } cases[] = {
        { 1, 0, 1 },
        { 1, left, 1 },
        { 1, shift, 2 },
        { 1, shift | left, 2 },
        { 1, ctrl, 3 },
        { 1, ctrl | left, 3 },
        { 1, ctrl | shift, 3 },
        { 0, 0, 6 },
        { 0, ctrl | shift, 6 },
        { 2, ctrl, 6 },
        { 2, shift | left, 6 },
        { 5, 0, 6 },
        { -1, ctrl, 6 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qn::getClickSelectionAction({ c.kind, ModifierKeys(c.flags) }), c.expected)
            << "kind " << c.kind << ", modifiers " << c.flags;
}

} // namespace
