// The tabbed property panel look, the clip progress bar look and the font-choice combo box look,
// drawn into images (no display) through a recording renderer.
#include "qn/look/tests/BaseLookKit.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNDrawing.h"
#include "qn/look/QNSmallLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

// The result of one draw call: the pixels, and the glyphs the renderer recorded with their font
// height, colour and position.
struct Drawn
{
    juce::Image image;
    std::vector<looktest::RecordingContext::Glyph> glyphs;
};

// Runs a paint callback on a fresh transparent image. Sizes below 1 are raised to 1, because JUCE
// has no valid image of zero width or height. The clearing matters: paintedWidth counts each pixel
// with alpha above 0 as paint.
Drawn draw(int width, int height, const std::function<void(juce::Graphics&)>& paint)
{
    Drawn drawn{ juce::Image(juce::Image::ARGB, std::max(1, width), std::max(1, height), true), {} };
    looktest::RecordingContext context(drawn.image);
    {
        // The inner scope ends the Graphics before the recorded glyphs are read from the context
        // it draws through.
        juce::Graphics g(context);
        paint(g);
    }
    drawn.glyphs = context.glyphs;
    return drawn;
}

// The columns of a row that hold any paint.
int paintedWidth(const juce::Image& image, int row)
{
    int n = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, row).getAlpha() > 0)
            ++n;
    return n;
}

// The front colour is set on the bar under a colour id, the idle one is each tab's own background,
// so a fill shows which source the look took.
const juce::Colour front{ 0xff5a7090u };
const juce::Colour idle{ 0xff303030u };

// A bar of tabs on the look, laid out at the given size.
struct TabBar
{
    // The look goes in before the tabs and the bounds, so that the layout already asks it for the
    // tab widths. Tab 0 ends up in front and the others are idle.
    TabBar(qn::TabbedPropertyPanelComponentLookAndFeel& look, int tabs, int width, int depth)
    {
        bar.setLookAndFeel(&look);
        bar.setColour(qn::frontTabColourId, front);
        for (int i = 0; i < tabs; ++i)
            bar.addTab("Tab " + juce::String(i + 1), idle, -1);
        bar.setBounds(0, 0, width, depth);
        bar.setCurrentTabIndex(0, false);
    }
    // JUCE components do not own their look. The tests declare the look before the bar, so it is
    // still alive when the bar lets go of it here.
    ~TabBar() { bar.setLookAndFeel(nullptr); }

    // The index must be below the number of tabs, as JUCE returns null for others and the result
    // is dereferenced.
    juce::TabBarButton& tab(int i) { return *bar.getTabButton(i); }

    juce::TabbedButtonBar bar{ juce::TabbedButtonBar::TabsAtTop };
};

TEST(TabLookTest, TabsShareTheBarWithOnePixelGaps)
{
    qn::TabbedPropertyPanelComponentLookAndFeel look;
    const struct
    {
        // The best width is the bar's whole-number share, with one pixel more for the last tab:
        // 301 / 3 gives 100, 100 and 101, and 301 / 1 gives 302. Where the sum exceeds the bar, as
        // 302 on 301 or 60 + 61 on 120, JUCE shrinks the tabs to fit. When painted, the last tab
        // fills its width and the others leave one column free, so 100 becomes 99.
        int tabs, width;
        std::vector<int> best, painted;
    } cases[] = { { 3, 301, { 100, 100, 101 }, { 99, 99, 101 } }, { 1, 301, { 302 }, { 301 } },
                  { 2, 120, { 60, 61 }, { 59, 60 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs on " << c.width);
        TabBar tabs(look, c.tabs, c.width, 24);
        // An overlap would let neighbouring tabs cover the gap.
        EXPECT_EQ(look.getTabButtonOverlap(24), 0);
        for (int i = 0; i < c.tabs; ++i)
        {
            auto& tab = tabs.tab(i);
            EXPECT_EQ(look.getTabButtonBestWidth(tab, 24), c.best[size_t(i)]) << i;
            const auto drawn = draw(tab.getWidth(), tab.getHeight(),
                                    [&](juce::Graphics& g) { look.drawTabButton(tab, g, false, false); });
            // Square at the bottom (down to the last row), rounded at the top.
            EXPECT_EQ(paintedWidth(drawn.image, 20), c.painted[size_t(i)]) << i;
            // Antialiasing may leave a trace of paint in the rounded corner, hence up to 8 instead
            // of exactly 0.
            EXPECT_LE(drawn.image.getPixelAt(0, 0).getAlpha(), 8) << i;
            EXPECT_EQ(drawn.image.getPixelAt(0, 23).getAlpha(), 0xff) << i;
        }
    }
}

TEST(TabLookTest, FillColourByStateAndProperty)
{
    qn::TabbedPropertyPanelComponentLookAndFeel look;
    TabBar tabs(look, 2, 200, 24);
    const juce::Colour forced{ 0xff102030u };
    // The order of precedence: a bgColour property wins in each state, then the front tab keeps
    // its colour even when hovered, then hovering or pressing gives the darkened front colour, and
    // the tab's own background comes last. The property is ARGB in hex digits, so "ff102030" is
    // the forced colour above.
    const struct
    {
        const char* name;
        int tab;
        const char* bgColour; // null: no property
        bool over, down;
        juce::Colour fill;
    } cases[] = {
        { "front", 0, nullptr, false, false, front },
        { "front hovered", 0, nullptr, true, false, front },
        { "hovered", 1, nullptr, true, false, front.darker(0.6f) },
        { "pressed", 1, nullptr, false, true, front.darker(0.6f) },
        { "idle", 1, nullptr, false, false, idle },
        { "forced front", 0, "ff102030", false, false, forced },
        { "forced hovered", 1, "ff102030", true, false, forced },
        { "forced idle", 1, "ff102030", false, false, forced },
        { "empty property", 1, "", true, false, front.darker(0.6f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& tab = tabs.tab(c.tab);
        // The two tabs are shared by all the cases, so a property left from the previous one has
        // to go first.
        tab.getProperties().remove("bgColour");
        if (c.bgColour != nullptr)
            tab.getProperties().set("bgColour", c.bgColour);
        // Without text the probe at (10, 12) can only hit the fill.
        tab.getProperties().set("ignorebuttontext", true);
        const auto drawn = draw(tab.getWidth(), tab.getHeight(),
                                [&](juce::Graphics& g) { look.drawTabButton(tab, g, c.over, c.down); });
        EXPECT_EQ(drawn.image.getPixelAt(10, 12), c.fill);
        EXPECT_TRUE(drawn.glyphs.empty()) << "text despite ignorebuttontext";
        tab.getProperties().remove("ignorebuttontext");
    }
}

TEST(TabLookTest, TextAlphaFontAndLines)
{
    qn::TabbedPropertyPanelComponentLookAndFeel look;
    look.setColour(juce::TabbedButtonBar::tabTextColourId, juce::Colours::white);
    const char* longText = "The output settings of the selected composition layer";
    // Taken through JUCE so that the rounding agrees: 0.8 x 255 is 204, but the 0.3 of a disabled
    // tab gives 76.5.
    const auto enabledAlpha = juce::Colours::white.withMultipliedAlpha(0.8f).getAlpha();
    // A text that fits keeps the font of 0.6 x the depth; a long one may take max(1, depth / 12)
    // lines, at a font JUCE shrinks to fit them.
    const struct
    {
        const char* name;
        int depth;
        bool enabled;
        const char* text;
        float fontHeight; // 0: below 0.6 x depth
        juce::uint8 alpha;
        size_t minLines, maxLines;
    } cases[] = {
        { "20 deep", 20, true, "Settings", 12.0f, enabledAlpha, 1, 1 },
        { "20 deep, disabled", 20, false, "Settings", 12.0f, juce::Colours::white.withMultipliedAlpha(0.3f).getAlpha(),
          1, 1 },
        { "20 deep, long (cut short on its one line)", 20, true, longText, 12.0f, enabledAlpha, 1, 1 },
        { "40 deep", 40, true, "Settings", 24.0f, enabledAlpha, 1, 1 },
        { "40 deep, long", 40, true, longText, 0.0f, enabledAlpha, 2, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TabBar tabs(look, 2, 240, c.depth);
        auto& tab = tabs.tab(1);
        tab.setButtonText(juce::String("  ") + c.text + "  ");
        tab.setEnabled(c.enabled);
        // Hovering must leave the alpha alone; only the enabled state changes it.
        for (const bool over : { false, true })
        {
            const auto drawn = draw(tab.getWidth(), tab.getHeight(),
                                    [&](juce::Graphics& g) { look.drawTabButtonText(tab, g, over, false); });
            // With no glyphs the loop below would check nothing and the case would pass.
            ASSERT_FALSE(drawn.glyphs.empty());
            std::set<int> lines;
            for (const auto& glyph : drawn.glyphs)
            {
                if (c.fontHeight > 0.0f)
                {
                    EXPECT_FLOAT_EQ(glyph.fontHeight, c.fontHeight);
                }
                else
                {
                    EXPECT_LT(glyph.fontHeight, 0.6f * float(c.depth));
                }
                EXPECT_EQ(glyph.colour.getAlpha(), c.alpha) << "hovered " << over;
                // Glyphs of one line share a baseline, so the distinct whole-pixel y values count
                // the lines.
                lines.insert(int(glyph.y));
            }
            EXPECT_GE(lines.size(), c.minLines);
            EXPECT_LE(lines.size(), c.maxLines);
        }
    }
}

TEST(SmallLooksTest, ClipProgressFillsFromTheLeftEdge)
{
    qn::ClipProgressBarLookAndFeel look;
    juce::Slider slider;
    slider.setColour(juce::Slider::thumbColourId, juce::Colours::red);
    // The position is an x in the image, not a length: the fill runs from the bar's left edge at
    // 10, so 50.7 gives 40 whole columns and 110 all 100.
    const struct
    {
        float position;
        int filled;
    } cases[] = { { 10.0f, 0 }, { 50.7f, 40 }, { 110.0f, 100 } };
    for (const auto& c : cases)
    {
        const auto drawn = draw(120, 30, [&](juce::Graphics& g) {
            look.drawLinearSlider(g, 10, 5, 100, 20, c.position, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        });
        // The bar covers rows 5 to 24, being 20 high from y 5. Its first and last rows are filled
        // alike, and rows 4 and 25 just outside stay empty.
        for (const int row : { 5, 24 })
            EXPECT_EQ(paintedWidth(drawn.image, row), c.filled) << c.position;
        EXPECT_EQ(paintedWidth(drawn.image, 4), 0);
        EXPECT_EQ(paintedWidth(drawn.image, 25), 0);
        if (c.filled > 0)
        {
            EXPECT_EQ(drawn.image.getPixelAt(10, 10), juce::Colours::red);
        }
        EXPECT_EQ(drawn.image.getPixelAt(9, 10).getAlpha(), 0);
    }
}

TEST(SmallLooksTest, FontChoiceMeasuresAndShowsInTheIconFont)
{
    qn::FontChoiceComboboxLookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    const auto icon = qn::getIconFont().withHeight(28.0f);
    for (const auto& font : { look.getComboBoxFont(box), look.getPopupMenuFont() })
    {
        EXPECT_EQ(font.getTypefaceName(), icon.getTypefaceName());
        EXPECT_FLOAT_EQ(font.getHeight(), 28.0f);
    }
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize("VW", false, 0, w, h);
    // The item is as wide as its text in the icon font plus 46. The next check keeps this one
    // meaningful: if the default font measured the same, the wrong font would pass too.
    EXPECT_EQ(w, icon.getStringWidth("VW") + 46);
    EXPECT_NE(icon.getStringWidth("VW"), juce::Font(28.0f).getStringWidth("VW")) << "the fonts cannot be told apart";

    // The box shows its text in the icon font.
    box.addItem("VW", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    box.setSize(200, 30);
    // The combo box keeps its text in a child label, which is found by type among the children.
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getFont().getTypefaceName(), icon.getTypefaceName());
    box.setLookAndFeel(nullptr);
}

} // namespace
