// The base look's popup menus and menu bar, drawn by its calls into images (no display): exact
// pixels, and the fonts and colours the text is drawn with, recorded from the rendering context.
#include "qn/look/tests/BaseLookKit.h"

#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const juce::Colour menuBackground{ 0xff343434u };

// What one drawing call left in a transparent image of the given size, and the glyphs it drew.
struct Drawn
{
    juce::Image image;
    std::vector<looktest::RecordingContext::Glyph> glyphs;
};

Drawn draw(int width, int height, const std::function<void(juce::Graphics&)>& paint)
{
    Drawn drawn{ juce::Image(juce::Image::ARGB, width, height, true), {} };
    looktest::RecordingContext context(drawn.image);
    {
        juce::Graphics g(context);
        paint(g);
    }
    drawn.glyphs = context.glyphs;
    return drawn;
}

// A pixel in the colour, covered by at least the given alpha.
bool isShade(juce::Colour pixel, juce::Colour colour, int minAlpha)
{
    return pixel.getAlpha() >= minAlpha && looktest::colourDistance(pixel, colour) <= 2;
}

// The bounds of the pixels of a rectangle in the colour; the faint highlight fill stays below the
// alpha asked for text.
juce::Rectangle<int> boundsOf(const juce::Image& image, juce::Rectangle<int> within, juce::Colour colour,
                              int minAlpha = 1)
{
    juce::Rectangle<int> found;
    bool any = false;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (isShade(image.getPixelAt(x, y), colour, minAlpha))
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                found = any ? found.getUnion(pixel) : pixel;
                any = true;
            }
    return found;
}

TEST(BaseLookMenusTest, TickedItemPlacesTickCircleAndText)
{
    qn::KestrovaLookAndFeelInstance look;
    const auto drawn = draw(200, 20, [&](juce::Graphics& g) {
        look.drawPopupMenuItem(g, { 0, 0, 200, 20 }, false, true, false, true, false, "Item", "", nullptr, nullptr);
    });
    const auto& image = drawn.image;

    // The circle spans x 9 to 16 and y 6.5 to 13.5: full columns 9 to 15, half rows 6 and 13.
    EXPECT_EQ(boundsOf(image, { 0, 0, 25, 20 }, qn::colours::accent), juce::Rectangle<int>(9, 6, 7, 8));
    EXPECT_EQ(image.getPixelAt(12, 10), qn::colours::accent);
    EXPECT_EQ(image.getPixelAt(12, 9), qn::colours::accent);
    const int halfRow = image.getPixelAt(12, 6).getAlpha();
    EXPECT_GT(halfRow, 0x60);
    EXPECT_LT(halfRow, 0xa0);
    EXPECT_EQ(image.getPixelAt(12, 13).getAlpha(), halfRow);
    for (int y = 0; y < 20; ++y)
    {
        EXPECT_EQ(image.getPixelAt(8, y).getAlpha(), 0) << "left of the circle, row " << y;
        EXPECT_EQ(image.getPixelAt(16, y).getAlpha(), 0) << "right of the circle, row " << y;
    }

    // The text starts in its area from x 25, at alpha 0.9, in the item font.
    const auto text = boundsOf(image, { 17, 0, 183, 20 }, juce::Colours::white);
    EXPECT_GE(text.getX(), 25);
    EXPECT_LE(text.getX(), 27);
    EXPECT_LE(text.getBottom(), 19);
    ASSERT_EQ(drawn.glyphs.size(), 4u);
    for (const auto& glyph : drawn.glyphs)
    {
        EXPECT_FLOAT_EQ(glyph.fontHeight, 13.0f);
        EXPECT_EQ(glyph.colour, juce::Colours::white.withAlpha(0.9f));
    }
}

TEST(BaseLookMenusTest, ItemFontsColoursAndHighlights)
{
    struct Case
    {
        const char* name;
        int height;
        bool active, highlighted;
        const char* shortcut;
        float fontHeight;       // of the item text
        juce::uint8 textAlpha;  // of the item text
        bool filled;            // with the highlight colour
    };
    const Case cases[] = {
        { "plain 23", 23, true, false, "", 13.0f, juce::Colours::white.withAlpha(0.9f).getAlpha(), false },
        { "10 high", 10, true, false, "", 10.0f / 1.3f, juce::Colours::white.withAlpha(0.9f).getAlpha(), false },
        { "inactive highlighted", 20, false, true, "", 13.0f, juce::Colours::white.withAlpha(0.3f).getAlpha(), true },
        { "active highlighted with shortcut", 20, true, true, "ctrl + K", 13.0f,
          juce::Colours::white.withAlpha(0.9f).getAlpha(), true },
    };
    qn::KestrovaLookAndFeelInstance look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto drawn = draw(200, c.height, [&](juce::Graphics& g) {
            look.drawPopupMenuItem(g, { 0, 0, 200, c.height }, false, c.active, c.highlighted, false, false, "Ab",
                                   c.shortcut, nullptr, nullptr);
        });
        ASSERT_GE(drawn.glyphs.size(), 2u);
        EXPECT_NEAR(drawn.glyphs[0].fontHeight, c.fontHeight, 1e-4f);
        EXPECT_EQ(drawn.glyphs[0].colour.getAlpha(), c.textAlpha);
        EXPECT_EQ(drawn.glyphs[1].colour, drawn.glyphs[0].colour);
        // A corner no text reaches shows the fill or nothing.
        const auto corner = drawn.image.getPixelAt(2, 0);
        if (c.filled)
            EXPECT_EQ(corner, juce::Colour(0x1affffffu));
        else
            EXPECT_EQ(corner.getAlpha(), 0);

        const juce::String shortcut(c.shortcut);
        ASSERT_EQ(drawn.glyphs.size(), 2u + size_t(shortcut.removeCharacters(" ").length()));
        for (size_t i = 2; i < drawn.glyphs.size(); ++i)
        {
            EXPECT_NEAR(drawn.glyphs[i].fontHeight, c.fontHeight * 0.75f, 1e-4f);
            EXPECT_EQ(drawn.glyphs[i].colour, juce::Colours::white.withAlpha(0.3f));
        }
        if (shortcut.isNotEmpty())
        {
            // Right-aligned, 12 pixels short of the text area's end (200 - 3).
            const auto shown = boundsOf(drawn.image, { 100, 0, 100, c.height }, juce::Colours::white, 0x30);
            EXPECT_LE(shown.getRight(), 200 - 3 - 12);
            EXPECT_GE(shown.getRight(), 200 - 3 - 12 - 3);
        }
    }
}

TEST(BaseLookMenusTest, SeparatorAndSubmenuArrow)
{
    qn::KestrovaLookAndFeelInstance look;
    const auto separator = draw(100, 9, [&](juce::Graphics& g) {
        look.drawPopupMenuItem(g, { 0, 0, 100, 9 }, true, true, true, true, true, "text", "k", nullptr, nullptr);
    });
    // y 3.5 to 5.5: row 4 full, rows 3 and 5 half, nothing else (no text, tick or arrow).
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 100; x += 11)
        {
            const auto p = separator.image.getPixelAt(x, y);
            if (y == 4)
                EXPECT_EQ(p, juce::Colour(0x12ffffffu)) << x << ", " << y;
            else if (y == 3 || y == 5)
                EXPECT_TRUE(p.getAlpha() > 0 && p.getAlpha() < 0x12) << x << ", " << y;
            else
                EXPECT_EQ(p.getAlpha(), 0) << x << ", " << y;
        }
    EXPECT_TRUE(separator.glyphs.empty());

    const auto withSubmenu = draw(200, 20, [&](juce::Graphics& g) {
        look.drawPopupMenuItem(g, { 0, 0, 200, 20 }, false, true, false, false, true, "", "", nullptr, nullptr);
    });
    // The arrow: x from 197 - 16 = 181 to 185.8, y 9 +- 4 around cy = 19 / 2.
    EXPECT_EQ(boundsOf(withSubmenu.image, withSubmenu.image.getBounds(), juce::Colours::white),
              juce::Rectangle<int>(181, 5, 5, 8));
}

TEST(BaseLookMenusTest, BackgroundCornerFollowsTheFlag)
{
    for (const bool square : { false, true })
    {
        SCOPED_TRACE(square ? "square" : "rounded");
        qn::KestrovaLookAndFeelInstance look;
        look.squareTopLeftMenuCorner = square;
        const auto drawn = draw(120, 80, [&](juce::Graphics& g) { look.drawPopupMenuBackground(g, 120, 80); });
        const auto& image = drawn.image;
        // A rounded corner of radius 3 leaves its corner pixel all but uncovered (alpha 5 of 255).
        const auto corner = image.getPixelAt(0, 0);
        if (square)
        {
            EXPECT_EQ(corner.getAlpha(), 0xff);
            EXPECT_LE(looktest::colourDistance(corner, menuBackground), 1);
        }
        else
        {
            EXPECT_LE(corner.getAlpha(), 8);
        }
        // The other corners stay round either way; the middle is the background.
        EXPECT_LE(image.getPixelAt(119, 0).getAlpha(), 8);
        EXPECT_LE(image.getPixelAt(0, 79).getAlpha(), 8);
        EXPECT_LE(image.getPixelAt(119, 79).getAlpha(), 8);
        EXPECT_EQ(image.getPixelAt(1, 40), menuBackground);
        EXPECT_EQ(image.getPixelAt(60, 40), menuBackground);
        EXPECT_EQ(image.getPixelAt(59, 0), menuBackground);
    }
}

TEST(BaseLookMenusTest, SizesFlagsAndHeaders)
{
    qn::KestrovaLookAndFeelInstance look;
    const int textWidth = juce::Font(13.0f).getStringWidth("Open");
    const struct
    {
        bool separator;
        int standard, width, height;
    } sizes[] = {
        { true, 0, 50, 10 }, { true, 30, 50, 15 }, { false, 0, textWidth + 46, 23 }, { false, 18, textWidth + 36, 18 },
    };
    for (const auto& s : sizes)
    {
        int w = -1, h = -1;
        look.getIdealPopupMenuItemSize("Open", s.separator, s.standard, w, h);
        EXPECT_EQ(w, s.width) << s.separator << " " << s.standard;
        EXPECT_EQ(h, s.height) << s.separator << " " << s.standard;
    }
    EXPECT_EQ(look.getMenuWindowFlags(), juce::ComponentPeer::windowHasDropShadow);

    // A header at x 25 in a bold font, half transparent, whatever column the area starts in.
    const auto header = draw(200, 20, [&](juce::Graphics& g) {
        look.drawPopupMenuSectionHeader(g, { 40, 0, 160, 20 }, "Head");
    });
    ASSERT_EQ(header.glyphs.size(), 4u);
    EXPECT_EQ(header.glyphs[0].colour, juce::Colours::white.withAlpha(0.5f));
    const auto shown = boundsOf(header.image, header.image.getBounds(), juce::Colours::white);
    EXPECT_GE(shown.getX(), 25);
    EXPECT_LE(shown.getX(), 27);
}

TEST(BaseLookMenusTest, MenuBarItemsAndBackground)
{
    qn::KestrovaLookAndFeelInstance look;
    juce::MenuBarComponent bar;
    bar.setLookAndFeel(&look);
    bar.setSize(300, 24);
    EXPECT_EQ(look.getMenuBarItemWidth(bar, 0, "File"), juce::Font(13.0f).getStringWidth("File") + 24);

    const auto background = draw(300, 24, [&](juce::Graphics& g) { look.drawMenuBarBackground(g, 300, 24, false, bar); });
    EXPECT_EQ(background.image.getPixelAt(10, 10), menuBackground);
    EXPECT_EQ(background.image.getPixelAt(10, 23), juce::Colours::black);

    struct Case
    {
        const char* name;
        bool enabled, over, open;
        juce::Colour fill;  // at the item's top-left
        juce::Colour text;
    };
    const Case cases[] = {
        { "idle", true, false, false, juce::Colours::transparentBlack, juce::Colours::white },
        { "over", true, true, false, juce::Colour(0x1affffffu), juce::Colours::white },
        { "open", true, false, true, juce::Colour(0x1affffffu), juce::Colours::white },
        { "disabled", false, true, true, juce::Colours::transparentBlack, juce::Colours::white.withAlpha(0.5f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bar.setEnabled(c.enabled);
        const auto item = draw(60, 24, [&](juce::Graphics& g) {
            look.drawMenuBarItem(g, 60, 24, 0, "File", c.over, c.open, true, bar);
        });
        EXPECT_EQ(item.image.getPixelAt(0, 0), c.fill);
        EXPECT_EQ(item.image.getPixelAt(30, 23), juce::Colours::black);
        ASSERT_EQ(item.glyphs.size(), 4u);
        EXPECT_EQ(item.glyphs[0].colour, c.text);
    }
    bar.setLookAndFeel(nullptr);
}

} // namespace
