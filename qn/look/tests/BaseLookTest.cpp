// The base look's drawing, painted into images with createComponentSnapshot (no display) and
// probed pixel by pixel.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "qn/widgets/QNTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using looktest::snapshot;

// The look's own control colour, which the tests expect without setting it; the other two are set
// by a test on a parent component.
const juce::Colour face = qn::colours::control;
const juce::Colour down{ 0xff5ad9ecu };
const juce::Colour hover{ 0xff477d89u };

// One state of a button and what its pixels must show. A corner that belongs to neither list is
// not checked, as in the cases that are about the face colour alone.
struct ButtonCase
{
    const char* name;
    // Applied to a button that already has its look, parent and bounds.
    std::function<void(juce::TextButton&)> setUp;
    juce::Colour face;                    // at (2, 2) and (w - 3, h - 3)
    std::vector<juce::Point<int>> filled; // corner pixels the face covers
    std::vector<juce::Point<int>> open;   // corner pixels a rounded corner leaves mostly uncovered
};

TEST(BaseLookTest, TextButtonFaces)
{
    constexpr int w = 60, h = 24;
    // The four outermost pixels. A rounded corner cuts into them, while the face probes two pixels
    // further in stay covered.
    const juce::Point<int> topLeft(0, 0), topRight(w - 1, 0), bottomLeft(0, h - 1), bottomRight(w - 1, h - 1);
    const ButtonCase cases[] = {
        { "plain", [](juce::TextButton&) {}, face, {}, { topLeft, topRight, bottomLeft, bottomRight } },
        { "square", [](juce::TextButton& b) { b.getProperties().set("Rounded", false); }, face,
          { topLeft, topRight, bottomLeft, bottomRight }, {} },
        { "connected left", [](juce::TextButton& b) { b.setConnectedEdges(juce::Button::ConnectedOnLeft); }, face,
          { topLeft, bottomLeft }, { topRight, bottomRight } },
        { "connected right and bottom",
          [](juce::TextButton& b) {
              // A corner is square when either of its sides is connected: the top right through
              // the right edge, the bottom left through the bottom, the bottom right through both.
              // The top left touches neither and stays round.
              b.setConnectedEdges(juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom);
          },
          face, { topRight, bottomRight, bottomLeft }, { topLeft } },
        { "connected top", [](juce::TextButton& b) { b.setConnectedEdges(juce::Button::ConnectedOnTop); }, face,
          { topLeft, topRight }, { bottomLeft, bottomRight } },
        { "toggled", [](juce::TextButton& b) { b.setToggleState(true, juce::dontSendNotification); }, down, {},
          { topLeft } },
        { "pressed", [](juce::TextButton& b) { b.setState(juce::Button::buttonDown); }, down, {}, {} },
        { "hovered", [](juce::TextButton& b) { b.setState(juce::Button::buttonOver); }, hover, {}, {} },
        { "hovered and toggled",
          [](juce::TextButton& b) {
              // Hover and toggle together: the toggled colour wins over the hover colour.
              b.setState(juce::Button::buttonOver);
              b.setToggleState(true, juce::dontSendNotification);
          },
          down, {}, {} },
        { "disabled and toggled",
          [](juce::TextButton& b) {
              // Disabled wins over toggled for the face, which falls back to the plain colour. The
              // text does not follow this rule; see the colour cases in
              // ButtonTextFollowsJustificationAndState.
              b.setEnabled(false);
              b.setToggleState(true, juce::dontSendNotification);
          },
          face, {}, {} },
    };
    qn::KestrovaLookAndFeelInstance look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The library's colour ids come from a parent: the look searches parents for them.
        juce::Component parent;
        parent.setColour(qn::buttonDownColourId, down);
        parent.setColour(qn::buttonHoverColourId, hover);
        parent.setSize(200, 100);
        // An empty text keeps glyphs out of the probed pixels.
        juce::TextButton button("");
        button.setLookAndFeel(&look);
        parent.addAndMakeVisible(button);
        button.setBounds(10, 10, w, h);
        // Must stay after addAndMakeVisible: JUCE works out a button's state from the mouse when
        // its visibility changes, which would undo a state forced by setState.
        c.setUp(button);
        const juce::Image image = snapshot(button);
        EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), c.face.getARGB());
        EXPECT_EQ(image.getPixelAt(w - 3, h - 3).getARGB(), c.face.getARGB());
        // JUCE's clip leaves the last column of a fill at alpha 0xfd: corners are told by coverage.
        for (const auto& p : c.filled)
            EXPECT_GE(image.getPixelAt(p.x, p.y).getAlpha(), 0xf0) << p.toString();
        // An open corner is antialiased rather than empty, so the limit is a coverage below three
        // quarters (0xc0 of 0xff) and not an alpha of 0.
        for (const auto& p : c.open)
            EXPECT_LT(image.getPixelAt(p.x, p.y).getAlpha(), 0xc0) << p.toString();
        button.setLookAndFeel(nullptr);
    }
}

TEST(BaseLookTest, CueSetButtonIsATag)
{
    constexpr int w = 60, h = 24;
    qn::KestrovaLookAndFeelInstance look;
    // The component's name is what selects the tag shape, as the comparison with a property of the
    // same name shows further down.
    juce::TextButton tag("cueSetButton");
    tag.setLookAndFeel(&look);
    tag.setSize(w, h);
    tag.getProperties().set("Rounded", false); // a tag whatever "Rounded" says
    const juce::Image image = snapshot(tag);
    // On the middle row the tip end is dark two pixels from the right edge, while the face colour
    // begins by ten pixels from it.
    EXPECT_EQ(image.getPixelAt(w - 2, h / 2).getARGB(), 0xff161514u);
    EXPECT_EQ(image.getPixelAt(w - 10, h / 2).getARGB(), face.getARGB());
    // The body's left end is rounded; the right end is the tip, open above and below it.
    EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(w - 3, 1).getAlpha(), 0);
    tag.setLookAndFeel(nullptr);

    // A property of that name changes nothing.
    juce::TextButton plain(""), withProperty("");
    // Both buttons get the same look, size and empty name, so the property set next is the sole
    // difference between the two images.
    for (auto* b : { &plain, &withProperty })
    {
        b->setLookAndFeel(&look);
        b->setSize(w, h);
    }
    withProperty.getProperties().set("cueSetButton", true);
    EXPECT_TRUE(looktest::sameImage(snapshot(plain), snapshot(withProperty)));
    plain.setLookAndFeel(nullptr);
    withProperty.setLookAndFeel(nullptr);
}

TEST(BaseLookTest, TickBoxes)
{
    const juce::Colour tick(0xff00c000u);
    const struct
    {
        const char* name;
        bool ticked, enabled;
        // Zero means fully transparent: an unticked box has no fill, so nothing is painted at its
        // centre. A disabled ticked box keeps its fill but in grey instead of the tick colour.
        uint32_t centre; // the box's centre pixel
    } cases[] = {
        { "ticked", true, true, 0xff00c000u },
        { "unticked", false, true, 0x00000000u },
        { "disabled ticked", true, false, 0xffd3d3d3u },
    };
    qn::KestrovaLookAndFeelInstance look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component parent;
        parent.setColour(qn::tickColourId, tick);
        juce::ToggleButton toggle("Loop");
        toggle.setLookAndFeel(&look);
        parent.addAndMakeVisible(toggle);
        // The height of 20 places the 11 px box at y (20 - 11) / 2 = 4.5. The fill is 2 px smaller
        // on each side, 11 - 4 = 7, so pixel (10, 10) lies in its middle and column 5 on the
        // outline.
        toggle.setBounds(0, 0, 120, 20);
        toggle.setToggleState(c.ticked, juce::dontSendNotification);
        toggle.setEnabled(c.enabled);
        const juce::Image image = snapshot(toggle);
        // The box is 11 x 11 at (5, 4.5); its fill (7, 6.5, 7, 7).
        EXPECT_EQ(image.getPixelAt(10, 10).getARGB(), c.centre);
        // The outline is drawn in every state: the box's left edge holds the tick colour or grey.
        EXPECT_GT(image.getPixelAt(5, 10).getAlpha(), 0);
        toggle.setLookAndFeel(nullptr);
    }
}

TEST(BaseLookTest, SmallLabelsShowTheirFirstCharacter)
{
    qn::KestrovaLookAndFeelInstance look;
    // Paints one label with or without the "small" property. Comparing whole images lets the test
    // state the expected text without knowing how its glyphs look.
    const auto labelImage = [&](const juce::String& text, bool small) {
        juce::Label label("", text);
        label.setLookAndFeel(&look);
        label.setSize(80, 20);
        if (small)
            label.getProperties().set("small", true);
        const juce::Image image = snapshot(label);
        label.setLookAndFeel(nullptr);
        return image;
    };
    const struct
    {
        // The dots are added even when nothing is cut off: an empty text becomes the dots alone,
        // and a single character still gets them.
        const char* text;
        const char* shown;
    } cases[] = { { "Volume", "V..." }, { "", "..." }, { "x", "x..." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(looktest::sameImage(labelImage(c.text, true), labelImage(c.shown, false)));
    }
    // Guards the comparisons above: they would also hold if labels drew no text or the property
    // had no effect, and in both cases these two images would be equal.
    EXPECT_FALSE(looktest::sameImage(labelImage("Volume", true), labelImage("Volume", false)));
}

TEST(BaseLookTest, ComboBoxFillAndArrow)
{
    qn::KestrovaLookAndFeelInstance look;
    const juce::Colour arrow(0xffff8000u);
    const struct
    {
        const char* name;
        bool rounded;
        // A disabled box shows the plain face colour where the arrow's centre would be.
        bool enabled;
    } cases[] = { { "rounded", true, true }, { "square", false, true }, { "disabled", true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::ComboBox box("mode");
        box.setLookAndFeel(&look);
        box.setColour(juce::ComboBox::arrowColourId, arrow);
        box.setSize(120, 24);
        // Set to true or false in each case, so the test does not rely on what the look does when
        // the property is absent.
        box.getProperties().set("roundedCorners", c.rounded);
        box.setEnabled(c.enabled);
        const juce::Image image = snapshot(box);
        EXPECT_EQ(image.getPixelAt(40, 12).getARGB(), face.getARGB());
        // Compares two booleans: the corner pixel is fully opaque exactly when the box is square.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha() == 255, !c.rounded);
        // The button area JUCE passes is (w + 4 - h, 0, h - 4, h): the arrow's centre is at (110, 12.8).
        EXPECT_EQ(image.getPixelAt(110, 12).getARGB(), c.enabled ? arrow.getARGB() : face.getARGB());
        box.setLookAndFeel(nullptr);
    }
    // The text box is named after the box.
    juce::ComboBox named("mode"), unnamed;
    // The look hands over ownership of the label, so it is held in a unique_ptr; reset below
    // deletes the first before keeping the second.
    std::unique_ptr<juce::Label> label(look.createComboBoxTextBox(named));
    EXPECT_EQ(label->getName(), "modeLabel");
    label.reset(look.createComboBoxTextBox(unnamed));
    // An unnamed box gives an empty name, not a bare "Label".
    EXPECT_EQ(label->getName(), "");
}

TEST(BaseLookTest, ProgressBarFill)
{
    qn::KestrovaLookAndFeelInstance look;
    const juce::Colour background(0xff000080u), foreground(0xff00ff00u);
    const struct
    {
        double progress;
        int width;
        // The fill starts at column 1 and has width - 2 columns to grow into. At 0.5, width 100
        // gives 98 / 2 = 49, width 101 gives 49.5 and fills 50, and width 37 gives 17.5 and fills
        // 18. Progress outside 0..1 is limited: -0.5 fills nothing, so the value stays 1, and 2.0
        // fills all 98 columns up to 99.
        int filledTo; // first column past the fill
    } cases[] = {
        { -0.5, 100, 1 }, { 0.5, 100, 1 + 49 }, { 0.5, 101, 1 + 50 }, { 0.5, 37, 1 + 18 }, { 2.0, 100, 99 }, { 1.0, 3, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.progress) + " on " + std::to_string(c.width));
        // juce::ProgressBar keeps a reference to this variable, so it must be declared before the
        // bar and outlive it.
        double progress = c.progress;
        juce::ProgressBar bar(progress);
        bar.setLookAndFeel(&look);
        bar.setColour(juce::ProgressBar::backgroundColourId, background);
        bar.setColour(juce::ProgressBar::foregroundColourId, foreground);
        // Setting a text, even an empty one, turns off the percentage that the bar shows by
        // default, which would cover pixels of the probed row.
        bar.setTextToDisplay("");
        bar.setSize(c.width, 12);
        const juce::Image image = snapshot(bar);
        // Tests all columns, not samples, so a fill one pixel too long or too short fails at its
        // exact column.
        for (int x = 0; x < c.width; ++x)
        {
            const bool filled = x >= 1 && x < c.filledTo;
            EXPECT_EQ(image.getPixelAt(x, 6).getARGB(), (filled ? foreground : background).getARGB()) << x;
        }
        // The top row stays background whatever the progress, as do the first and last columns.
        EXPECT_EQ(image.getPixelAt(c.width / 2, 0).getARGB(), background.getARGB());
        bar.setLookAndFeel(nullptr);
    }
}

// A list for the row drawing's component argument; it is never scanned.
struct RowHost
{
    // The order of these members matters: the list takes the thread and the component takes the
    // list, so they are built in this order and destroyed in reverse.
    juce::TimeSliceThread thread{ "rows" };
    juce::DirectoryContentsList list{ nullptr, thread };
    juce::FileListComponent component{ list };
};

TEST(BaseLookTest, FileRowsShowSizeAndDateFromWidth451)
{
    qn::KestrovaLookAndFeelInstance look;
    RowHost host;
    const struct
    {
        // 450 and 451 are the two sides of the limit for files. The folder cases repeat wide rows
        // to show that a folder gets no size or date at any of these widths.
        int width;
        bool isDirectory;
        bool details;
    } cases[] = { { 450, false, false }, { 451, false, true }, { 900, false, true }, { 451, true, false }, { 900, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + (c.isDirectory ? " folder" : " file"));
        constexpr int h = 20;
        // Cleared to transparent, so any pixel with an alpha above 0 was painted by the row
        // drawing.
        juce::Image image(juce::Image::ARGB, c.width, h, true);
        {
            juce::Graphics g(image);
            // No icon image is passed, so the icon pixels expected below come from the look's own
            // default. The row is passed as unselected, which keeps a selection background out of
            // the alpha checks.
            look.drawFileBrowserRow(g, c.width, h, juce::File(), "clip.mov", nullptr, "12 KB", "1 Jan 2026 10:00",
                                    c.isDirectory, false, 0, host.component);
        }
        // Anything drawn in the size and date columns (0.7 w to w - 8)?
        bool detailPixels = false;
        // At width 451 this scans columns 316 to 442 and stops at the first painted pixel.
        for (int x = juce::roundToInt(0.7f * float(c.width)); x < c.width - 8 && !detailPixels; ++x)
            for (int y = 0; y < h && !detailPixels; ++y)
                detailPixels = image.getPixelAt(x, y).getAlpha() > 0;
        EXPECT_EQ(detailPixels, c.details);
        // The name is drawn from x 28 on, the icon left of it.
        bool namePixels = false, iconPixels = false;
        for (int y = 0; y < h; ++y)
        {
            for (int x = 28; x < 60; ++x)
                namePixels = namePixels || image.getPixelAt(x, y).getAlpha() > 0;
            for (int x = 0; x < 28; ++x)
                iconPixels = iconPixels || image.getPixelAt(x, y).getAlpha() > 0;
        }
        EXPECT_TRUE(namePixels);
        EXPECT_TRUE(iconPixels);
    }
    EXPECT_NE(look.getDefaultFolderImage(), nullptr);
    // Two calls return the same pointer: the look keeps the drawable instead of making a new one
    // per call, so callers must not delete it.
    EXPECT_EQ(look.getDefaultFolderImage(), look.getDefaultFolderImage());
    EXPECT_NE(look.getDefaultFolderImage(), look.getDefaultDocumentFileImage());
}

TEST(BaseLookTest, SmallDrawings)
{
    qn::KestrovaLookAndFeelInstance look;
    // Resizer bars: black, 0xff282828 under the mouse or dragged; one pixel kept free across the bar.
    const struct
    {
        bool vertical, over, dragging;
        // Two points next to each other across the bar, on either side of its edge. Positions 1
        // and 8 are painted and 0 and 9 free, so on a 10 px area the bar takes the middle eight
        // pixels in both orientations.
        juce::Point<int> inside, outside;
        uint32_t colour;
    } bars[] = {
        { true, false, false, { 1, 5 }, { 0, 5 }, 0xff000000u },
        { true, true, false, { 8, 5 }, { 9, 5 }, 0xff282828u },
        { false, false, true, { 5, 1 }, { 5, 0 }, 0xff282828u },
        { false, false, false, { 5, 8 }, { 5, 9 }, 0xff000000u },
    };
    // The over and dragging flags have the same effect on the colour; one lit row sets the first
    // and the other lit row the second.
    for (const auto& b : bars)
    {
        juce::Image image(juce::Image::ARGB, 10, 10, true);
        {
            juce::Graphics g(image);
            look.drawStretchableLayoutResizerBar(g, 10, 10, b.vertical, b.over, b.dragging);
        }
        EXPECT_EQ(image.getPixelAt(b.inside.x, b.inside.y).getARGB(), b.colour);
        EXPECT_EQ(image.getPixelAt(b.outside.x, b.outside.y).getAlpha(), 0);
    }
    // Tree view arrows, at absolute y: closed points right, open points down.
    const auto arrow = [&](bool open) {
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        juce::Graphics g(image);
        // The area begins at x 4.7, while the probes below count from x 4.
        look.drawTreeviewPlusMinusBox(g, { 4.7f, 3.0f, 20.0f, 20.0f }, juce::Colours::black, open, false);
        return image;
    };
    const juce::Image closed = arrow(false), open = arrow(true);
    EXPECT_EQ(closed.getPixelAt(4 + 12, 11).getARGB(), 0xff808080u);
    // Towards the right the closed arrow narrows to its tip, so a pixel below the tip's row is
    // empty. For the open arrow, which narrows downwards, the empty pixel is low and to the left.
    EXPECT_EQ(closed.getPixelAt(4 + 16, 15).getAlpha(), 0);
    EXPECT_EQ(open.getPixelAt(4 + 14, 11).getARGB(), 0xff808080u);
    EXPECT_EQ(open.getPixelAt(4 + 11, 15).getAlpha(), 0);
    // The tick shape is a circle as high as asked.
    EXPECT_EQ(look.getTickShape(9.0f).getBounds(), juce::Rectangle<float>(0.0f, 0.0f, 9.0f, 9.0f));
    EXPECT_EQ(look.getAlertBoxWindowFlags(), 257);
    EXPECT_EQ(look.getAlertWindowButtonHeight(), 22);
    EXPECT_EQ(look.getAlertWindowFont().getHeight(), 13.0f);
}

TEST(BaseLookTest, ButtonTextFollowsJustificationAndState)
{
    qn::KestrovaLookAndFeelInstance look;
    // A QNTextButton's justification places the text; other buttons are centred.
    const auto textColumns = [&](juce::Button& button) {
        // Finds the first and last column holding a light pixel, red and green both above 200.
        // Both stay -1 if there is none, which is why the results are asserted to be 0 or more
        // before they are compared.
        const juce::Image image = snapshot(button);
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt(x, y).getRed() > 200 && image.getPixelAt(x, y).getGreen() > 200)
                {
                    if (first < 0)
                        first = x;
                    // Columns are visited from left to right, so the latest one written is the
                    // rightmost.
                    last = x;
                }
        return std::make_pair(first, last);
    };
    qn::QNTextButton left("l");
    left.setButtonText("Go");
    left.setJustification(juce::Justification::centredLeft);
    juce::TextButton centred("c");
    centred.setButtonText("Go");
    // The casts give both list entries one type; a braced list of two different pointer types
    // would not compile in this loop.
    for (juce::Button* b : { static_cast<juce::Button*>(&left), static_cast<juce::Button*>(&centred) })
    {
        b->setLookAndFeel(&look);
        b->setSize(120, 24);
    }
    const auto [leftFirst, leftLast] = textColumns(left);
    const auto [centredFirst, centredLast] = textColumns(centred);
    ASSERT_GE(leftFirst, 0);
    ASSERT_GE(centredFirst, 0);
    EXPECT_LT(leftFirst, 12);
    // The middle of the text's span is compared with half the width of 120; the 3 px allow for
    // uneven space beside the glyphs.
    EXPECT_NEAR((centredFirst + centredLast) / 2, 60, 3);
    left.setLookAndFeel(nullptr);
    centred.setLookAndFeel(nullptr);

    // Text colours: the button's off colour, its on colour when toggled or pressed, 0xff161514
    // disabled. The face is transparent, so the text's most opaque pixel shows its colour.
    const struct
    {
        const char* name;
        bool enabled, toggled, pressed;
        // Toggled wins over disabled for the text: a disabled toggled button shows the on colour,
        // and the dark disabled colour appears only while it is not toggled.
        uint32_t colour;
    } colourCases[] = {
        { "off", true, false, false, 0xffffff00u },
        { "toggled", true, true, false, 0xff00ffffu },
        { "pressed", true, false, true, 0xff00ffffu },
        { "disabled", false, false, false, 0xff161514u },
        { "disabled toggled", false, true, false, 0xff00ffffu },
    };
    for (const auto& c : colourCases)
    {
        SCOPED_TRACE(c.name);
        juce::Component parent;
        // Toggled and pressed faces use the down colour, so it has to be transparent as well as
        // the button colour set below; otherwise the face would be the most opaque pixel.
        parent.setColour(qn::buttonDownColourId, juce::Colours::transparentBlack);
        juce::TextButton button("t");
        parent.addAndMakeVisible(button);
        // Letters with thick straight stems, so that some pixel is covered almost fully and shows
        // the text colour undiluted.
        button.setButtonText("HHHH");
        button.setLookAndFeel(&look);
        button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffffff00u));
        button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff00ffffu));
        button.setBounds(0, 0, 120, 30);
        button.setEnabled(c.enabled);
        button.setToggleState(c.toggled, juce::dontSendNotification);
        if (c.pressed)
            button.setState(juce::Button::buttonDown);
        const juce::Colour text = looktest::mostOpaquePixel(snapshot(button));
        // Shows that text was drawn at all, and that the pixel is opaque enough for its colour to
        // be compared.
        EXPECT_GT(text.getAlpha(), 200);
        EXPECT_LE(looktest::colourDistance(text, juce::Colour(c.colour)), 2) << text.toString();
        button.setLookAndFeel(nullptr);
    }

    // The font grows with the button's height only up to a limit: a height of 10 gives 6, while 40
    // stops at 13.
    EXPECT_EQ(look.getTextButtonFont(centred, 40).getHeight(), 13.0f);
    EXPECT_EQ(look.getTextButtonFont(centred, 10).getHeight(), 6.0f);
}

} // namespace
