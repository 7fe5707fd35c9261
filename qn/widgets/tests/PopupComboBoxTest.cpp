// The popup combo box drawn into snapshots (no display): its fill, arrow, text placement and the
// styles that change them.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/widgets/QNPopupComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

juce::Image snapshotOf(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

juce::Label* labelOf(qn::PopupComboBox& box)
{
    for (auto* child : box.getComboBox().getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

int distance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(int(a.getRed()) - int(b.getRed())), std::abs(int(a.getGreen()) - int(b.getGreen())),
                      std::abs(int(a.getBlue()) - int(b.getBlue())), std::abs(int(a.getAlpha()) - int(b.getAlpha())) });
}

// The bounds of the pixels that red paint reached at all, over a grey fill.
juce::Rectangle<int> redBounds(const juce::Image& image)
{
    juce::Rectangle<int> found;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt(x, y); int(p.getRed()) - int(p.getGreen()) > 8)
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                found = any ? found.getUnion(pixel) : pixel;
                any = true;
            }
    return found;
}

const juce::Colour red{ 0xffff0000u };

TEST(PopupComboBoxTest, FillCornersAndArrowAcrossSizes)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> arrow; // the pixels the red arrow covers
    };
    // Button from the label's right (width + 3 - height + 1) to the box's; base at 45 % and tip at
    // 70 % of the height, both from y -2; base from 30 % to 70 % of the button's width.
    const Case cases[] = {
        { 200, 24, { 186, 8, 8, 7 } },   // x 186 to 194, y 8.8 to 14.8
        { 200, 40, { 175, 16, 14, 10 } }, // x 174.8 to 189.2 (the corners' pixels hardly touched), y 16 to 26
        { 120, 30, { 102, 11, 10, 8 } },  // x 101.8 to 112.2, y 11.5 to 19
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        qn::PopupComboBox box("box");
        box.setSize(c.width, c.height);
        const auto fill = box.getComboLook().findColour(juce::ComboBox::buttonColourId);
        const auto lookArrow = box.getComboLook().findColour(juce::ComboBox::arrowColourId);
        EXPECT_EQ(fill, qn::colours::control);

        auto image = snapshotOf(box);
        EXPECT_EQ(image.getPixelAt(4, c.height / 2), fill);
        // Radius 3: the corner pixel all but uncovered, the one three in full.
        EXPECT_LE(image.getPixelAt(0, 0).getAlpha(), 8);
        EXPECT_LE(image.getPixelAt(c.width - 1, c.height - 1).getAlpha(), 8);
        EXPECT_EQ(image.getPixelAt(0, 3), fill);
        // The default arrow in the look's arrow colour, until "Arrow Color" changes.
        const auto inside = c.arrow.getCentre();
        EXPECT_LE(distance(image.getPixelAt(inside.x, inside.y), fill.overlaidWith(lookArrow)), 1);

        box.arrowColour = red;
        image = snapshotOf(box);
        EXPECT_EQ(redBounds(image), c.arrow);
        EXPECT_EQ(image.getPixelAt(inside.x, inside.y), red);

        // No radius: square corners.
        box.borderRadius = 0.0;
        image = snapshotOf(box);
        EXPECT_EQ(image.getPixelAt(0, 0), fill);

        // Disabled: the fill, no arrow.
        box.setEnabled(false);
        image = snapshotOf(box);
        EXPECT_TRUE(redBounds(image).isEmpty());
        EXPECT_EQ(image.getPixelAt(inside.x, inside.y), fill);
    }
}

TEST(PopupComboBoxTest, StylesRecolourAndMoveTheText)
{
    qn::PopupComboBox box("box");
    box.setSize(200, 24);
    box.setText("Not an entry");
    auto* label = labelOf(box);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(box.getComboBox().getText(), "Not an entry");
    EXPECT_EQ(label->getFont().getHeight(), 13.0f);

    const auto leftmostText = [&] {
        const auto image = snapshotOf(box);
        for (int x = 0; x < 150; ++x)
            for (int y = 0; y < 24; ++y)
                if (distance(image.getPixelAt(x, y), juce::Colours::white) <= 8)
                    return x;
        return -1;
    };
    const int atRest = leftmostText();
    ASSERT_GE(atRest, 0) << "the text is not shown";
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(1, 0, 179, 22));

    const struct
    {
        double offset;
        int labelX, shift;
    } offsets[] = { { 2.7, 3, 2 }, { -2.7, -1, -2 }, { 0.4, 1, 0 } };
    for (const auto& o : offsets)
    {
        SCOPED_TRACE(o.offset);
        box.textOffsetX = o.offset;
        box.setSize(200, 24);
        box.resized();
        box.getComboBox().resized();
        EXPECT_EQ(label->getX(), o.labelX);
        EXPECT_EQ(leftmostText(), atRest + o.shift);
    }
    box.textOffsetX = 0.0;

    // Colour styles reach the inner box; one that holds no colour is ignored.
    box.style["Primary Color"] = zk::StyleValue(std::in_place_type<zk::Color>, qn::toZkColor(red));
    EXPECT_EQ(box.getComboBox().findColour(juce::ComboBox::buttonColourId), red);
    box.style["Primary Color"] = zk::StyleValue(std::in_place_type<double>, 1.0);
    EXPECT_EQ(box.getComboBox().findColour(juce::ComboBox::buttonColourId), red);
    EXPECT_EQ(snapshotOf(box).getPixelAt(4, 12), red);
    box.style["Text Color"] = zk::StyleValue(std::in_place_type<zk::Color>, qn::toZkColor(juce::Colours::yellow));
    EXPECT_EQ(box.getComboBox().findColour(juce::ComboBox::textColourId), juce::Colours::yellow);
    box.style["Primary Hover Color"] = zk::StyleValue(std::in_place_type<zk::Color>, qn::toZkColor(juce::Colours::blue));
    EXPECT_EQ(box.getComboBox().findColour(qn::buttonHoverColourId), juce::Colours::blue);
    box.popupColour = juce::Colours::green;
    EXPECT_EQ(box.getComboLook().findColour(juce::PopupMenu::backgroundColourId), juce::Colours::green);

    // A new font reaches the label and the look's menus. Colour changes made the box a new label.
    box.setFont(juce::Font(17.0f));
    label = labelOf(box);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getFont().getHeight(), 17.0f);
    EXPECT_EQ(box.getComboLook().getPopupMenuFont().getHeight(), 17.0f);
}

} // namespace
