// The application's look: its colours, the text-button font and the flat scrollbar, and one
// look for the whole run.
#include "tarnel/shell/TNLookAndFeel.h"

#include "qn/look/QNKestrovaLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// Compares the application's look with fixed values: colours by their ARGB, the button font by
// text and button height, and the scrollbar pixel by pixel after painting into an image. The tests
// reach the look through getInstance, and the last one expects the same object from every call.
// The first three start JUCE for their own scope, while the last takes the look without doing so.
TEST(LookAndFeelTest, Colours)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* look = tarnel::LookAndFeel::getInstance();
    ASSERT_NE(look, nullptr);
    const struct
    {
        int id;
        juce::uint32 argb;
    } colours[] = {
        { 0x1000ba62, 0xff236372 }, { 0x1000ba63, 0xff5ad9ec }, { 0x1000ba61, 0xff2a2a2a },
        { 0x1000ba5f, 0xff5ad9ec }, { juce::TextButton::textColourOnId, 0xff000000 },
        { juce::TextButton::textColourOffId, 0xffffffff }, { juce::TextButton::buttonColourId, 0xff236372 },
        { 0x1000ba5e, 0xff477d89 }, { 0x1000ba60, 0xffffffff }, { juce::ComboBox::arrowColourId, 0xa8ffffff },
        { juce::ComboBox::buttonColourId, 0xff1f6373 }, { juce::ComboBox::backgroundColourId, 0xff1f6373 },
    };
    for (const auto& c : colours)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        // Needed beside the value, because JUCE answers black for an id that nobody set, and
        // opaque black is what textColourOnId is expected to be.
        EXPECT_TRUE(look->isColourSpecified(c.id));
        EXPECT_EQ(look->findColour(c.id).getARGB(), c.argb);
    }
}

TEST(LookAndFeelTest, TextButtonFont)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* look = tarnel::LookAndFeel::getInstance();
    // A button height of 15 gives a font of 9, while 30 and 100 both give 13, so the size stops
    // growing. Bold goes with the exact text "Download" at either height; another case or a second
    // word loses it.
    const struct
    {
        const char* text;
        int buttonHeight;
        float fontHeight;
        bool bold;
    } cases[] = {
        { "Download", 30, 13.0f, true }, { "download", 30, 13.0f, false }, { "Download now", 30, 13.0f, false },
        { "Queue", 15, 9.0f, false },    { "Download", 15, 9.0f, true },   { "", 100, 13.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::TextButton button(c.text);
        const juce::Font font = look->getTextButtonFont(button, c.buttonHeight);
        EXPECT_FLOAT_EQ(font.getHeight(), c.fontHeight);
        EXPECT_EQ(font.isBold(), c.bold);
    }
}

TEST(LookAndFeelTest, FlatScrollbar)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* look = tarnel::LookAndFeel::getInstance();
    const juce::uint32 track = 0xff1e1e1e, line = 0xff000000;
    const struct
    {
        const char* name;
        bool vertical;
        int thumbStart, thumbSize;
        // Pressed wins over the mouse being there: with both flags set the thumb has the pressed
        // colour, the same as with down alone.
        bool over, down;
        // The real thumb colours are opaque and so never 0, which leaves 0 free as the mark.
        juce::uint32 thumb; // 0: no thumb
    } cases[] = {
        { "vertical, no thumb", true, 10, 0, true, true, 0 },
        { "horizontal, no thumb", false, 10, 0, false, false, 0 },
        { "vertical", true, 10, 20, false, false, 0xff236372 },
        { "vertical under the mouse", true, 10, 20, true, false, 0xff477d89 },
        { "vertical pressed", true, 10, 20, true, true, 0xff5ad9ec },
        { "horizontal pressed", false, 30, 40, false, true, 0xff5ad9ec },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::ScrollBar bar(c.vertical);
        const int w = c.vertical ? 12 : 120, h = c.vertical ? 120 : 12;
        bar.setBounds(0, 0, w, h);
        juce::Image image(juce::Image::ARGB, w, h, true);
        {
            // The block ends the painting before the pixels are read.
            juce::Graphics g(image);
            look->drawScrollbar(g, bar, 0, 0, w, h, c.vertical, c.thumbStart, c.thumbSize, c.over, c.down);
        }
        std::set<juce::uint32> seen;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const juce::uint32 p = image.getPixelAt(x, y).getARGB();
                seen.insert(p);
                // The line is one pixel wide along the left edge of a vertical bar or the top edge
                // of a horizontal one, and it runs past the thumb unbroken.
                const bool onLine = c.vertical ? x == 0 : y == 0;
                // The far end is exclusive: a start of 10 and a size of 20 cover rows 10 to 29.
                const bool inThumb = c.thumb != 0 && !onLine
                                     && (c.vertical ? y >= c.thumbStart && y < c.thumbStart + c.thumbSize
                                                    : x >= c.thumbStart && x < c.thumbStart + c.thumbSize);
                const juce::uint32 expected = onLine ? line : inThumb ? c.thumb : track;
                if (p != expected)
                {
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << p << " for " << expected;
                    // Stops at the first wrong pixel; a wrong colour could otherwise report up to
                    // 1440 failures a case.
                    return;
                }
            }
        // Line and track make two colours, a thumb the third.
        EXPECT_EQ(seen.size(), c.thumb != 0 ? 3u : 2u);
    }
}

TEST(LookAndFeelTest, OneLookForTheWholeRunShutdownIncluded)
{
    tarnel::LookAndFeel* first = tarnel::LookAndFeel::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tarnel::LookAndFeel::getInstance(), first);
    // JUCE's shutdown deletes every object deleted at shutdown (the UI library's own look is one);
    // this program's JUCE stays up for all its tests, so the test asks the look what it is.
    EXPECT_EQ(dynamic_cast<juce::DeletedAtShutdown*>(first), nullptr) << "the look would go at JUCE's shutdown";
    // Both are cast to the base they share, so that the addresses compared are of the same
    // subobject.
    EXPECT_NE(static_cast<juce::LookAndFeel*>(first), static_cast<juce::LookAndFeel*>(qn::KestrovaLookAndFeel::getInstance()))
        << "the application's look is its own object";
}

} // namespace
