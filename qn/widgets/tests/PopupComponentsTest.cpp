// The menu components without a display: the colour row's layout and ideal size, the wrapper's
// layout, ideal size, caption and highlight drawing, and the button delegate.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNButtonDelegate.h"
#include "qn/widgets/QNClickableItemWrapper.h"
#include "qn/widgets/QNColorChoiceComponent.h"
#include "qn/widgets/QNView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Rect = juce::Rectangle<int>;

// The ideal width and the rectangle tables below count on exactly five entries.
std::vector<juce::Colour> fiveColours()
{
    return { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow, juce::Colours::white };
}

TEST(PopupComponentsTest, ColourRowLayout)
{
    qn::ColorChoiceComponent row(fiveColours(), [](juce::Colour) {});
    int w = 0, h = 0;
    row.getIdealSize(w, h);
    // 25 for each of the five cells and 50 more make 175, the width of the first layout case.
    EXPECT_EQ(w, 25 * 5 + 50);
    EXPECT_EQ(h, 31);

    // Cells of 25 from x 20 and y 3, frames inset 4, swatches 4 more; a narrow row cuts the
    // cells short and never gives a negative size.
    const struct
    {
        int width;
        // The first cell starts at 20, 3, so its frame is at 24, 7 with 25 - 8 = 17 a side, and
        // its swatch at 28, 11 with 17 - 8 = 9. At width 100 the cells end at 80: the third keeps
        // 10 of its 25, leaving a frame of 2 and a swatch of 0, and the last two collapse at 80,
        // their frames at 84.
        std::vector<Rect> frames;
        std::vector<Rect> swatches;
    } cases[] = {
        { 175,
          { { 24, 7, 17, 17 }, { 49, 7, 17, 17 }, { 74, 7, 17, 17 }, { 99, 7, 17, 17 }, { 124, 7, 17, 17 } },
          { { 28, 11, 9, 9 }, { 53, 11, 9, 9 }, { 78, 11, 9, 9 }, { 103, 11, 9, 9 }, { 128, 11, 9, 9 } } },
        { 100,
          { { 24, 7, 17, 17 }, { 49, 7, 17, 17 }, { 74, 7, 2, 17 }, { 84, 7, 0, 17 }, { 84, 7, 0, 17 } },
          { { 28, 11, 9, 9 }, { 53, 11, 9, 9 }, { 78, 11, 0, 9 }, { 88, 11, 0, 9 }, { 88, 11, 0, 9 } } },
        { 30,
          { { 24, 7, 0, 17 }, { 24, 7, 0, 17 }, { 24, 7, 0, 17 }, { 24, 7, 0, 17 }, { 24, 7, 0, 17 } },
          { { 28, 11, 0, 9 }, { 28, 11, 0, 9 }, { 28, 11, 0, 9 }, { 28, 11, 0, 9 }, { 28, 11, 0, 9 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        // One row goes through all widths, so the rectangles have to be worked out again on each
        // resize, with nothing kept from the wider layout.
        row.setBounds(0, 0, c.width, 31);
        EXPECT_EQ(row.getFrameRects(), c.frames);
        EXPECT_EQ(row.getSwatchRects(), c.swatches);
    }
}

// A view that fills itself with one colour.
struct SolidView : qn::View
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff0000c0)); }
};

// The look's popup item drawing, recorded.
struct RecordingLook : juce::LookAndFeel_V4
{
    // Notes the arguments and then lets the standard look draw, so the snapshot still shows a real
    // caption. The fields hold the last call only; calls is the one that adds up.
    void drawPopupMenuItem(juce::Graphics& g, const Rect& area, bool isSeparator, bool isActive, bool isHighlighted,
                           bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override
    {
        ++calls;
        drawnArea = area;
        drawnText = text;
        // True only if no flag but isActive is set and no shortcut, icon or text colour was handed
        // over.
        plain = !isSeparator && isActive && !isHighlighted && !isTicked && !hasSubMenu && shortcutText.isEmpty()
                && icon == nullptr && textColour == nullptr;
        juce::LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                                shortcutText, icon, textColour);
    }
    int calls = 0;
    Rect drawnArea;
    juce::String drawnText;
    bool plain = false;
};

TEST(PopupComponentsTest, WrapperLayoutAndIdealSize)
{
    const struct
    {
        const char* caption;
        bool desired;
        Rect bounds;
        // A caption takes the top 20 rows and the view gets the rest: at height 60 it has 40. At
        // height 12 the caption takes all 12, and the view starts at y 12 with height 0 instead of
        // a negative one.
        Rect viewBounds;
        // The view's desired size, or 150 x 20 if it holds none, with 20 added to the height for a
        // caption: 33 becomes 53.
        int idealWidth, idealHeight;
    } cases[] = {
        { "", false, { 0, 0, 200, 40 }, { 0, 0, 200, 40 }, 150, 20 },
        { "", true, { 0, 0, 200, 40 }, { 0, 0, 200, 40 }, 120, 33 },
        { "Caption", false, { 0, 0, 200, 40 }, { 0, 20, 200, 20 }, 150, 40 },
        { "Caption", true, { 0, 0, 200, 60 }, { 0, 20, 200, 40 }, 120, 53 },
        { "Caption", true, { 0, 0, 200, 12 }, { 0, 12, 200, 0 }, 120, 53 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.caption) + (c.desired ? " with a desired size" : "") + " at height " +
                     std::to_string(c.bounds.getHeight()));
        auto view = std::make_unique<SolidView>();
        // A view starts with a desired size; a text holds none.
        if (c.desired)
            view->desiredSize = style::ViewSize{ 120, 33 };
        else
            view->style["Desired Size"] = std::string("none");
        // The view moves into the wrapper on the next line; this plain pointer stays good as long
        // as the wrapper lives.
        auto* shown = view.get();
        qn::ClickableItemWrapper wrapper(c.caption, std::move(view));
        wrapper.setBounds(c.bounds);
        EXPECT_EQ(shown->getBounds(), c.viewBounds);
        EXPECT_EQ(shown->getParentComponent(), &wrapper);
        EXPECT_TRUE(shown->isVisible());
        int w = 0, h = 0;
        wrapper.getIdealSize(w, h);
        EXPECT_EQ(w, c.idealWidth);
        EXPECT_EQ(h, c.idealHeight);
    }
}

TEST(PopupComponentsTest, WrapperDrawsItsCaptionAndHighlight)
{
    constexpr juce::uint32 highlight = 0xffe0a000;
    RecordingLook look;
    for (const char* caption : { "", "Caption" })
    {
        SCOPED_TRACE(caption);
        qn::ClickableItemWrapper wrapper(caption, std::make_unique<qn::View>());
        wrapper.setLookAndFeel(&look);
        wrapper.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(highlight));
        wrapper.setBounds(0, 0, 200, 40);
        // Both wrappers share one look, so the count starts afresh just before the snapshot it is
        // meant to cover.
        look.calls = 0;

        auto image = wrapper.createComponentSnapshot(wrapper.getLocalBounds(), false);
        // Row 30 lies below the caption band, where the plain view leaves the wrapper's own fill
        // visible.
        EXPECT_NE(image.getPixelAt(1, 30).getARGB(), highlight);
        if (*caption == 0)
        {
            EXPECT_EQ(look.calls, 0);
        }
        else
        {
            EXPECT_EQ(look.calls, 1);
            EXPECT_EQ(look.drawnArea, Rect(0, 0, 200, 20));
            EXPECT_EQ(look.drawnText, caption);
            EXPECT_TRUE(look.plain) << "the caption is drawn as a plain, active entry";
        }

        wrapper.setHighlighted(true);
        image = wrapper.createComponentSnapshot(wrapper.getLocalBounds(), false);
        EXPECT_EQ(image.getPixelAt(1, 30).getARGB(), highlight) << "a highlighted wrapper fills with the menu's highlight";
        // A point at the right end of the caption band, clear of the text: the highlight covers
        // the band as well as the view's part.
        EXPECT_EQ(image.getPixelAt(199, 1).getARGB(), highlight);
        // A component doesn't own its look, so the link is cut before the wrapper is destroyed.
        wrapper.setLookAndFeel(nullptr);
    }
}

TEST(PopupComponentsTest, ButtonDelegateFollowsOneButton)
{
    juce::TextButton first("first"), second("second");
    int clicks = 0;
    // Held by pointer so that it can be destroyed in mid-test while both buttons live on.
    auto delegate = std::make_unique<qn::ButtonDelegate>();
    delegate->callback = [&] { ++clicks; };
    auto click = [](juce::Button& b) {
        // triggerClick only posts a message; the callback has run once the queue is flushed, so
        // the counter may be read only after that.
        b.triggerClick();
        return qntest::flushMessages();
    };

    delegate->setButton(&first);
    ASSERT_TRUE(click(first));
    EXPECT_EQ(clicks, 1);

    // Taking a second button must also drop the first one, hence the click on each of them.
    delegate->setButton(&second);
    ASSERT_TRUE(click(first));
    EXPECT_EQ(clicks, 1) << "the delegate still reacts to the first button";
    ASSERT_TRUE(click(second));
    EXPECT_EQ(clicks, 2);

    // Gone: a click on the button would reach freed memory if it were still listening.
    delegate.reset();
    ASSERT_TRUE(click(second));
    EXPECT_EQ(clicks, 2);

    // Without a callback a click does nothing.
    qn::ButtonDelegate silent;
    silent.setButton(&first);
    ASSERT_TRUE(click(first));
    EXPECT_EQ(clicks, 2);
}

} // namespace
