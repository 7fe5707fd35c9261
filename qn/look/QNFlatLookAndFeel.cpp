/*
 * Gives buttons, combo boxes, popup menu items and linear sliders a flat style of plain fills and
 * thin lines. Colours are looked up on the component at paint time, so one set there wins over the
 * defaults from setFlatColours. The button text methods choose font and colour, with
 * buttonTextColour settling the state, then leave placement to drawCentredText. drawLinearSlider
 * serves plain and parameter sliders alike by first reducing both to a range, a value and a
 * position.
 */
#include "qn/look/QNFlatLookAndFeel.h"

#include "qn/look/QNMarkers.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/QNStyleTarget.h"

#include <cmath>

namespace qn {

namespace {

const juce::Colour disabledTextColour{ 0xff161514u };
const juce::Colour disabledTrackColour{ 0xff2e2e2eu };

// The text box of drawButtonText and drawButtonTextWithOffset: centred on the button by the text's
// own width.
void drawCentredText(juce::Graphics& g, juce::Button& button, const juce::Font& font, juce::Point<int> offset)
{
    // The indent shrinks on low buttons so that some height is left for the text: 4 at a height of
    // 20, 3 at a height of 10.
    const int indent = std::min(4, button.proportionOfHeight(0.3f));
    const juce::String text = button.getButtonText();
    const int textWidth = font.getStringWidth(text);
    g.drawFittedText(text, button.getWidth() / 2 - textWidth / 2 + offset.x, indent + offset.y, textWidth,
                     button.getHeight() - 2 * indent, juce::Justification::centred, 2, 0.0f);
}

} // namespace

FlatLookAndFeel::FlatLookAndFeel()
{
    setFlatColours();
}

FlatLookAndFeel::FlatLookAndFeel(const juce::Font& menuFont) : KestrovaLookAndFeelInstance(menuFont)
{
    setFlatColours();
}

FlatLookAndFeel::~FlatLookAndFeel() = default;

void FlatLookAndFeel::setFlatColours()
{
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff2a2a2au));
    setColour(juce::ComboBox::buttonColourId, juce::Colour(0xff2a2a2au));
    setColour(juce::ComboBox::arrowColourId, juce::Colours::white);
}

void FlatLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool isMouseOverButton, bool isButtonDown)
{
    juce::Colour fill = juce::Colours::transparentBlack;
    // On or held comes before hover, and the enabled test keeps the down fill off a disabled
    // button that is switched on. The true passed to findColour lets a parent component supply the
    // colour.
    if ((button.getToggleState() || isButtonDown) && button.isEnabled())
        fill = button.findColour(buttonDownColourId, true);
    else if (isMouseOverButton)
        fill = button.findColour(buttonHoverColourId, true);
    g.fillAll(fill);
    // A slider's own increment and decrement buttons have no separators.
    if (dynamic_cast<juce::Slider*>(button.getParentComponent()) != nullptr)
        return;
    const int w = button.getWidth(), h = button.getHeight();
    g.setColour(juce::Colours::black);
    if (button.isConnectedOnLeft())
        g.fillRect(0, 0, 1, h);
    if (button.isConnectedOnRight())
        g.fillRect(w - 1, 0, 1, h);
    if (button.isConnectedOnTop())
        g.fillRect(0, 0, w, 1);
    if (button.isConnectedOnBottom())
        g.fillRect(0, h - 1, w, 1);
}

void FlatLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
{
    juce::Font font = getTextButtonFont(button, button.getHeight());
    if (auto* target = dynamic_cast<StyleTarget*>(&button))
    {
        // An entry that is absent or does not convert to int leaves the look's font in place. The
        // change has to come before setFont, because drawCentredText measures with this same font.
        const auto it = target->style.find("Font Size");
        if (it != target->style.end())
            if (const auto size = detail::fromStored<int>(it->second.getValue()))
                font = font.withHeight(float(*size));
    }
    g.setFont(font);
    g.setColour(buttonTextColour(button, isButtonDown, disabledTextColour));
    drawCentredText(g, button, font, {});
}

// Takes any juce::Button rather than a TextButton, hence the font from getButtonFont. The offset
// moves the text box without changing its size.
void FlatLookAndFeel::drawButtonTextWithOffset(juce::Graphics& g, juce::Button& button, juce::Point<int> offset,
                                               bool, bool isButtonDown)
{
    const juce::Font font = getButtonFont(button, button.getHeight());
    g.setFont(font);
    // A disabled record button shows its off colour, any other disabled button its on colour.
    const juce::Colour disabled = button.findColour(
        button.getName() == "recordButton" ? juce::TextButton::textColourOffId : juce::TextButton::textColourOnId);
    g.setColour(buttonTextColour(button, isButtonDown, disabled));
    drawCentredText(g, button, font, offset);
}

// The on state is tested before the enabled state, so a disabled button that is switched on keeps
// its on colour; whenDisabled reaches only buttons that are off and not held.
juce::Colour FlatLookAndFeel::buttonTextColour(juce::Button& button, bool isButtonDown, juce::Colour whenDisabled)
{
    if (button.getToggleState() || isButtonDown)
        return button.findColour(juce::TextButton::textColourOnId);
    if (button.isEnabled())
        return button.findColour(juce::TextButton::textColourOffId);
    return whenDisabled;
}

void FlatLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }
    const juce::Font font = getPopupMenuFont();
    // The row height follows the font and the width adds one row height on each side of the text:
    // a font 20 high gives 26, and a text 100 wide then asks for 152.
    idealHeight = juce::roundToInt(font.getHeight() * 1.3f);
    idealWidth = font.getStringWidth(text) + 2 * idealHeight;
}

void FlatLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    juce::Colour fill = juce::Colours::transparentBlack;
    if (box.isEnabled())
    {
        // Passing true counts the box's child components as part of it, so the pointer over the
        // text label still lights the box. This test comes first, so a button held down over the
        // box keeps the background colour.
        if (box.isMouseOver(true))
            fill = box.findColour(juce::ComboBox::backgroundColourId);
        else if (box.isMouseButtonDown())
            fill = box.findColour(buttonHoverColourId, false);
    }
    g.fillAll(fill);
    // For a box of 100 x 20, s is 7: the arrow runs from x = 88 to 95, 5 pixels short of the right
    // edge, and from y = 8.25 to 11.75, centred on the middle row.
    const float s = float(height) * 0.35f;
    const float left = float(width) - s - 5.0f;
    const float top = float(height / 2) - s / 4.0f;
    juce::Path arrow;
    arrow.addTriangle(left, top, left + s, top, left + s / 2.0f, top + s / 2.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrow);
}

juce::Font FlatLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(13.0f);
}

void FlatLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves the right end free for the arrow: a box of 100 x 20 gets a label from x = 1 to 84,
    // while drawComboBox starts the arrow at 88.
    label.setBounds(1, 0, box.getWidth() - box.getHeight() + 3, box.getHeight() - 1);
    label.setFont(getComboBoxFont(box));
}

void FlatLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                       float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const juce::Colour value = enabled ? slider.findColour(valueColourId, true) : colours::control;
    const juce::Colour track = enabled ? slider.findColour(juce::Slider::trackColourId) : disabledTrackColour;
    const juce::Colour background = slider.findColour(juce::Slider::backgroundColourId);
    const int margin = int(slider.getProperties().getWithDefault("vMargin", 0));

    const int left = x - 2, top = y + margin, w = width + 4, h = height - 2 * margin;
    g.setColour(background);
    g.fillRect(left, top, w, h);

    // A parameter slider shows its display range and value; an animated one its phase as the
    // thumb and its animated value as a line.
    double start = slider.getMinimum(), end = slider.getMaximum();
    double current = slider.getValue();
    float position = sliderPos;
    zk::optional<double> animated;
    if (auto* param = dynamic_cast<ParamSliderBase*>(&slider))
    {
        const auto range = param->getDisplayRange();
        start = range.min;
        end = range.max;
        current = param->getDisplayValue();
        animated = param->getAnimatedValue();
        const auto ranged = param->getParamRange();
        // The phase is used only when there is both an animated value and a range parameter to ask
        // for it; otherwise the thumb stays at the normalized value.
        position = slider.getPositionOfValue(animated && ranged ? ranged->getPhaseSourcePhase()
                                                                : param->getNormalizedValue());
    }

    g.setColour(track);
    // A range symmetric about zero, such as -50 to 50, sums to 0 and is filled from the centre; 0
    // to 100 is filled from the left. A NaN sum, as from infinite ends of opposite sign, counts as
    // not symmetric.
    const double sum = start + end;
    if (sum != 0.0 || std::isnan(sum))
    {
        g.fillRect(left, top, int(position) - left, h);
    }
    else
    {
        const float centre = float(left) + float(w) * 0.5f;
        if (current >= 0.0)
            g.fillRect(int(centre), top, int(position - centre), h);
        else
            g.fillRect(int(centre) - int(centre - position), top, int(centre - position), h);
    }

    // Painted after the fill and before the thumb, so the fill cannot hide the line and the thumb
    // lies on top where they meet.
    if (animated)
        drawVerticalMarkerLine(g, value, slider.getPositionOfValue(*animated), float(top), float(h));

    // The held button is tested as well as the hover, so the highlight lasts while a drag carries
    // the pointer off the slider.
    const bool active = enabled && (slider.isMouseButtonDown() || slider.isMouseOver(false));
    g.setColour(active ? slider.findColour(valueHighlightColourId, true) : value);
    g.fillRect(int(position) - 2, top, 4, h);
}

juce::Button* FlatLookAndFeel::createSliderButton(juce::Slider& slider, bool isIncrement)
{
    auto* button = new juce::TextButton(isIncrement ? "+" : "-", juce::String());
    // Sharing the slider's look sends the button through the same drawing methods, where
    // drawButtonBackground recognises the slider as its parent and leaves out the separators.
    button->setLookAndFeel(&slider.getLookAndFeel());
    button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    // Keeps a click on the button from taking the keyboard focus.
    button->setWantsKeyboardFocus(false);
    return button;
}

} // namespace qn
