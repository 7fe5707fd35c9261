/*
 * Sets the icon font for combo boxes, paints a slider as a bare fill, and sizes and paints
 * property tabs. For tabs, JUCE asks for overlap and best width during layout and calls
 * drawTabButton when painting, which fills the shape and then hands over to drawTabButtonText.
 * Width and shape both treat the last tab specially, so a change to one affects the other.
 */
#include "qn/look/QNSmallLooks.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNDrawing.h"

#include <algorithm>

namespace qn {

juce::Font FontChoiceComboboxLookAndFeel::getPopupMenuFont()
{
    return getIconFont().withHeight(28.0f);
}

juce::Font FontChoiceComboboxLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return getIconFont().withHeight(28.0f);
}

void ClipProgressBarLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int, int height, float sliderPos,
                                                  float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.setColour(slider.findColour(juce::Slider::thumbColourId, false));
    // fillRect takes a width, so x is subtracted: a position of 50.7 with x = 2 fills 48 px, up to
    // 50.
    g.fillRect(x, y, int(sliderPos) - x, height);
}

namespace {

bool isLastTab(juce::TabBarButton& button)
{
    return button.getIndex() == button.getTabbedButtonBar().getNumTabs() - 1;
}

} // namespace

int TabbedPropertyPanelComponentLookAndFeel::getTabButtonOverlap(int)
{
    return 0;
}

int TabbedPropertyPanelComponentLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int)
{
    auto& bar = button.getTabbedButtonBar();
    // At least 1, so a bar without tabs does not divide by zero. A width of 100 with 3 tabs gives
    // 33, 33 and 34.
    const int tabs = std::max(1, bar.getNumTabs());
    // The last tab takes the pixel the bar's layout would leave over.
    return bar.getWidth() / tabs + (isLastTab(button) ? 1 : 0);
}

void TabbedPropertyPanelComponentLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g,
                                                            bool isMouseOver, bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    // A forced colour wins over the front and hover states, which then no longer show in the fill.
    const juce::String forced = button.getProperties()["bgColour"].toString();
    juce::Colour fill;
    if (forced.isNotEmpty())
        fill = juce::Colour::fromString(forced);
    else if (button.isFrontTab())
        fill = bar.findColour(frontTabColourId);
    else if (isMouseOver || isMouseDown)
        fill = bar.findColour(frontTabColourId).darker(0.6f);
    else
        fill = button.getTabBackgroundColour();

    // The pixel left unpainted at the right is the gap to the next tab; the last tab has none.
    const float w = float(button.getWidth() - (isLastTab(button) ? 0 : 1));
    const float h = float(button.getHeight());
    // One path holds both shapes, so a translucent fill is not blended twice where they overlap.
    juce::Path shape;
    shape.addRoundedRectangle(0.0f, 0.0f, w, h - 1.0f, 3.0f);
    // Square bottom corners.
    shape.addRectangle(0.0f, 3.0f, w, h - 1.0f);
    g.setColour(fill);
    g.fillPath(shape);

    // Only the property's presence counts, whatever its value.
    if (!button.getProperties().contains("ignorebuttontext"))
        drawTabButtonText(button, g, isMouseOver, isMouseDown);
}

void TabbedPropertyPanelComponentLookAndFeel::drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool,
                                                                bool)
{
    const auto area = button.getTextArea().toFloat();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const bool sideways = orientation == juce::TabbedButtonBar::TabsAtLeft
                          || orientation == juce::TabbedButtonBar::TabsAtRight;
    // The text is laid out unrotated in a box of length by depth at the origin; the transform then
    // puts it on the button.
    const float length = sideways ? area.getHeight() : area.getWidth();
    const float depth = sideways ? area.getWidth() : area.getHeight();

    juce::Font font(depth * 0.6f);
    font.setUnderline(button.hasKeyboardFocus(false));

    juce::AffineTransform transform;
    switch (orientation)
    {
    case juce::TabbedButtonBar::TabsAtTop:
    case juce::TabbedButtonBar::TabsAtBottom:
        transform = juce::AffineTransform::translation(area.getX() - 1.0f, area.getY() - 1.0f);
        break;
    case juce::TabbedButtonBar::TabsAtLeft:
        // A quarter turn anticlockwise from the bottom-left corner: the text reads upwards.
        transform = juce::AffineTransform::rotation(-1.5707964f).translated(area.getX(), area.getBottom());
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        // A quarter turn clockwise from the top-right corner: the text reads downwards.
        transform = juce::AffineTransform::rotation(1.5707964f).translated(area.getRight(), area.getY());
        break;
    }

    const int front = juce::TabbedButtonBar::frontTextColourId, text = juce::TabbedButtonBar::tabTextColourId;
    juce::Colour colour;
    if (button.isFrontTab() && (button.isColourSpecified(front) || isColourSpecified(front)))
        colour = findColour(front);
    else if (button.isColourSpecified(text) || isColourSpecified(text))
        colour = findColour(text);
    else
        colour = button.getTabBackgroundColour().contrasting(1.0f);
    colour = colour.withMultipliedAlpha(button.isEnabled() ? 0.8f : 0.3f);

    // One line is allowed per 12 px of depth, and at least one: a depth of 30 allows two.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, button.getButtonText().trim(), 0.0f, 0.0f, length, depth,
                         juce::Justification::centred, std::max(1, int(depth) / 12), 0.0f);
    g.setColour(colour);
    glyphs.draw(g, transform);
}

// The empty override keeps the base look's drawing out of this area.
void TabbedPropertyPanelComponentLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&,
                                                                           int, int)
{
}

} // namespace qn
