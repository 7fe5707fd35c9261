// The combo box's arrow area, display text and label across a look change, painted into images;
// no display needed.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNComboBox.h"

#include <gtest/gtest.h>

namespace {

// Records what the box asks the look to draw, and draws nothing itself.
struct RecordingLook : juce::LookAndFeel_V4
{
    // Since no background, outline or arrow is painted here, the ink found in the images comes
    // from the text.
    void drawComboBox(juce::Graphics&, int, int, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override
    {
        ++draws;
        pressed = isButtonDown;
        arrow = { buttonX, buttonY, buttonW, buttonH };
    }
    int draws = 0;
    bool pressed = false;
    juce::Rectangle<int> arrow;
};

// Looks at direct children only and gives null if there is no label. JUCE replaces the label when
// the look changes, so a pointer from before such a change must not be used.
juce::Label* labelOf(juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// The image starts out transparent, so a pixel with any alpha was painted by the component or its
// children.
juce::Image paintOf(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

int inkIn(const juce::Image& image, juce::Rectangle<int> r, juce::Colour colour)
{
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            // JUCE returns the pixel with its alpha divided out, so the faint edges of red letters
            // still read as strong red and are counted.
            const auto p = image.getPixelAt(x, y);
            if (p.getAlpha() > 0 && p.getRed() > 200 && colour == juce::Colours::red)
                ++n;
        }
    return n;
}

class ComboBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.setLookAndFeel(&look);
        box.setBounds(0, 0, 200, 24);
        box.setColour(juce::ComboBox::textColourId, juce::Colours::red);
        // Added but never selected, so the box has no text of its own in these tests.
        box.addItem("First", 1);
    }
    void TearDown() override { box.setLookAndFeel(nullptr); }

    // Declared before the box, so it is destroyed after it: the box refers to its look without
    // owning it.
    RecordingLook look;
    qn::QNComboBox box{ "box" };
};

TEST_F(ComboBoxTest, ArrowArea)
{
    auto* label = labelOf(box);
    ASSERT_NE(label, nullptr);
    // The fallback area: full height, from the label's right edge to the box's width of 200.
    const juce::Rectangle<int> rightOfLabel(label->getRight(), 0, 200 - label->getRight(), 24);
    ASSERT_GT(rightOfLabel.getWidth(), 0);
    const struct
    {
        const char* name;
        juce::Rectangle<int> set, expected;
    } cases[] = {
        { "empty area", {}, rightOfLabel },
        { "set area", { 5, 4, 30, 16 }, { 5, 4, 30, 16 } },
        { "no width", { 5, 4, 0, 16 }, rightOfLabel },
        { "no height", { 5, 4, 30, 0 }, rightOfLabel },
    };
    // One box serves all cases in turn, so the two after the set area also show that an empty
    // rectangle brings the fallback back.
    for (const auto& c : cases)
    {
        box.setButtonArea(c.set);
        paintOf(box);
        EXPECT_EQ(look.arrow, c.expected) << c.name;
    }
}

TEST_F(ComboBoxTest, DisplayTextTakesTheLabelsPlace)
{
    auto* label = labelOf(box);
    ASSERT_NE(label, nullptr);
    // Kept as a copy, because the label itself is replaced later while this area is still probed.
    const auto labelArea = label->getBounds();
    // The label shows no text of its own: nothing is selected and no placeholder is set.
    EXPECT_EQ(inkIn(paintOf(box), labelArea, juce::Colours::red), 0);

    box.setDisplayText("Shown");
    EXPECT_FALSE(label->isVisible());
    const auto withText = paintOf(box);
    EXPECT_GT(inkIn(withText, labelArea, juce::Colours::red), 10);
    // The strip to the right of the label must stay free of ink, so the text does not run into the
    // arrow.
    EXPECT_EQ(inkIn(withText, box.getLocalBounds().withTrimmedLeft(labelArea.getRight()), juce::Colours::red), 0);

    // After a look change the label keeps its visibility, and the text stays.
    RecordingLook other;
    box.setLookAndFeel(&other);
    // Fetched again, as the look change made a new label. A new one starts out visible, so the box
    // has to hide it again.
    label = labelOf(box);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    EXPECT_GT(inkIn(paintOf(box), labelArea, juce::Colours::red), 10);

    box.setDisplayText("");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(inkIn(paintOf(box), labelArea, juce::Colours::red), 0);
    // Done before `other` goes out of scope, or the box would be left with a dangling look.
    box.setLookAndFeel(&look);
    EXPECT_TRUE(labelOf(box)->isVisible());

    // The placeholder for no selection, at half the text colour's alpha.
    box.setTextWhenNothingSelected("None");
    const auto placeholder = paintOf(box);
    // Takes the strongest alpha, as letter edges are fainter than their cores. Opaque text would
    // reach 255, half of it at most 128, and the lower bound shows that something was drawn.
    int half = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < labelArea.getRight(); ++x)
            half = std::max(half, int(placeholder.getPixelAt(x, y).getAlpha()));
    EXPECT_GT(half, 60);
    EXPECT_LE(half, 128);
}

} // namespace
