// The icon font built from its script: the 18 icon letters have outlines, the space and the other
// letters are empty, nothing else is mapped; read through JUCE and through fontTools' dump.
#include "tarnel/shell/TNIconFont.h"

#include "testing/ZKTestProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Holds the icon typeface to one set of letters from three sides: glyph outlines and rendered
// pixels through JUCE, font objects that share a typeface, and the character map and contours of
// the built file through fontTools. The first and last tests both compare with iconLetters, so the
// font in memory and the file on disk cannot drift apart unnoticed, and a change to the icon set
// has to be made here too. Case matters: 'y' is an icon while 'Y' is not.
const std::string iconLetters = "ABCDEFGHIJKLMNVWXy";

TEST(IconFontTest, IconLettersHaveOutlinesAndNothingElseDoes)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Font font = tarnel::getIconFont();
    font.setHeight(40.0f);
    // The raw pointer lives on the reference that font holds, so font has to stay in scope for as
    // long as typeface is used.
    auto* typeface = font.getTypefacePtr().get();
    ASSERT_NE(typeface, nullptr);

    std::string letters = " ";
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += c;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += c;
    std::set<int> glyphsSeen;
    for (char c : letters)
    {
        SCOPED_TRACE(std::string(1, c));
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions(juce::String::charToString(juce::juce_wchar(c)), glyphs, offsets);
        // Stops the test here because glyphs[0] is read next.
        ASSERT_EQ(glyphs.size(), 1);
        glyphsSeen.insert(glyphs[0]);
        juce::Path outline;
        typeface->getOutlineForGlyph(glyphs[0], outline);
        const bool icon = iconLetters.find(c) != std::string::npos;
        EXPECT_EQ(!outline.isEmpty(), icon);
        if (icon)
        {
            // Drawn within the em square, on the baseline.
            const auto bounds = outline.getBounds();
            // Outline units are fractions of the font's height, not pixels, and y grows downwards
            // from the baseline at 0. An area over 0.05 rules out slivers: 0.25 by 0.25 gives
            // 0.0625 and passes, 0.2 by 0.2 gives 0.04 and fails.
            EXPECT_GT(bounds.getWidth() * bounds.getHeight(), 0.05f);
            EXPECT_LE(bounds.getBottom(), 0.1f);
            EXPECT_GE(bounds.getY(), -0.9f);
        }
    }
    // 53 characters went in, the space and two alphabets. If two of them shared a glyph, such as a
    // common fallback, the set would hold 52 or fewer.
    EXPECT_EQ(glyphsSeen.size(), letters.size()) << "one glyph a letter";
    // Drawn text of icon letters leaves ink; of other letters none.
    const auto inked = [&](const juce::String& text) {
        // The image starts fully transparent, so a single pixel with alpha above 0 proves ink.
        juce::Image image(juce::Image::ARGB, 200, 60, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawSingleLineText(text, 5, 45);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked("A"));
    EXPECT_TRUE(inked("y"));
    // One string covers a capital, two small letters, the space and an unmapped digit; ink from
    // any of them fails it.
    EXPECT_FALSE(inked("Oa z0"));

    // Digits and punctuation are not in the character map (the dump below shows it): nothing
    // to draw.
    for (char c : std::string("0159.,!?-"))
    {
        SCOPED_TRACE(std::string(1, c));
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions(juce::String::charToString(juce::juce_wchar(c)), glyphs, offsets);
        // Passes both when no glyph comes back and when a substitute with an empty outline does.
        for (int g : glyphs)
        {
            juce::Path outline;
            typeface->getOutlineForGlyph(g, outline);
            EXPECT_TRUE(outline.isEmpty());
        }
    }
}

TEST(IconFontTest, CallsShareOneTypefaceWithHeightsOfTheirOwn)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Font first = tarnel::getIconFont();
    juce::Font second = tarnel::getIconFont();
    EXPECT_EQ(first.getTypefacePtr(), second.getTypefacePtr());
    const float height = second.getHeight();
    // For a height of zero or more, 3h + 7 never equals h, so the resize cannot go unnoticed by
    // accident.
    first.setHeight(height * 3.0f + 7.0f);
    EXPECT_EQ(second.getHeight(), height);
    EXPECT_EQ(tarnel::getIconFont().getHeight(), height);
    EXPECT_EQ(tarnel::getIconFont().getTypefacePtr(), first.getTypefacePtr());
}

TEST(IconFontTest, BuiltFileMapsExactlyTheLetters)
{
    // fontTools' own reading of the file the build made, as XML.
    const juce::File dump = juce::File::createTempFile(".ttx");
    const auto result = zk::testing::run(zk::testing::command(std::string(TARNEL_FONT_PYTHON), "-m", "fontTools.ttx", "-q",
                                                              "-t", "cmap", "-t", "glyf", "-o",
                                                              dump.getFullPathName().toStdString(),
                                                              std::string(TARNEL_ICON_FONT_FILE)));
    ASSERT_TRUE(dump.existsAsFile()) << result.output;
    const auto xml = juce::parseXML(dump);
    // Deleted as soon as it is parsed, so that a failing check below leaves no file behind.
    dump.deleteFile();
    ASSERT_NE(xml, nullptr);

    // A set merges the subtables of cmap: a code listed in several counts once. The attribute is
    // hexadecimal text, so "0x41" is stored as 65, the letter 'A'.
    std::set<int> mapped;
    if (auto* cmap = xml->getChildByName("cmap"))
        for (auto* table : cmap->getChildIterator())
            for (auto* entry : table->getChildWithTagNameIterator("map"))
                mapped.insert(entry->getStringAttribute("code").getHexValue32());
    std::set<int> expected{ ' ' };
    for (int c = 'A'; c <= 'Z'; ++c)
        expected.insert(c);
    for (int c = 'a'; c <= 'z'; ++c)
        expected.insert(c);
    EXPECT_EQ(mapped, expected);

    std::set<std::string> drawn;
    // A missing table leaves the set empty, and the comparison below then fails without a null
    // access.
    if (auto* glyf = xml->getChildByName("glyf"))
        for (auto* glyph : glyf->getChildWithTagNameIterator("TTGlyph"))
            if (glyph->getChildByName("contour") != nullptr)
                drawn.insert(glyph->getStringAttribute("name").toStdString());
    std::set<std::string> icons;
    for (char c : iconLetters)
        icons.insert(std::string(1, c));
    EXPECT_EQ(drawn, icons);
}

} // namespace
