// The base look's scroll bars, sliders and tabs.
#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "qn/look/QNMarkers.h"
#include "qn/widgets/QNParamScrollBarComponent.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <algorithm>

namespace qn {

namespace {

// Stand in for the slider's own colours while it is disabled: the first for the filled part of a
// linear slider, the other two for a rotary slider's full ring and its value arc.
const juce::Colour disabledTrack{ 0xff2e2e2eu };
const juce::Colour disabledRing{ 0xff212121u };
const juce::Colour disabledArc{ 0xff424242u };

// What a slider shows: its range, its value and where its thumb sits. A parameter slider shows
// the parameter's display range and value, its thumb at the normalised value.
struct Shown
{
    // shownOf fills these by position, so the order of the fields must match its return
    // statements.
    double min, max, value;
    float pos;
};

// Lets both slider kinds be drawn by the same code. For a parameter slider the passed position is
// dropped and worked out again from the normalised value; any other slider keeps sliderPos and its
// own range. drawRotarySlider passes 0 because it uses just the range and the value.
Shown shownOf(juce::Slider& slider, float sliderPos)
{
    if (auto* param = dynamic_cast<ParamSliderBase*>(&slider))
    {
        const auto range = param->getDisplayRange();
        return { range.min, range.max, param->getDisplayValue(),
                 slider.getPositionOfValue(param->getNormalizedValue()) };
    }
    return { slider.getMinimum(), slider.getMaximum(), slider.getValue(), sliderPos };
}

bool isTwoValue(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

} // namespace

juce::ScrollBar* KestrovaLookAndFeelInstance::createScrollBar(bool isVertical)
{
    // Allocated with new; ownership passes to the caller.
    return new ParamScrollBarComponent(isVertical);
}

void KestrovaLookAndFeelInstance::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar&, int, int, int, bool, bool,
                                                      bool)
{
    // This look reports a scroll bar button size of 0, so the fill shows only where a derived look
    // gives the buttons some room.
    g.fillAll(juce::Colours::black);
}

void KestrovaLookAndFeelInstance::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                                int height, bool isScrollbarVertical, int thumbStartPosition,
                                                int thumbSize, bool, bool)
{
    g.fillAll(juce::Colour(0xff1e1e1eu));
    // The track's length excludes the buttons, so twice their size is added to run the edge line
    // along the whole bar. With the size of 0 used here it adds nothing.
    const int b = getScrollbarButtonSize(bar);
    g.setColour(juce::Colours::black);
    if (isScrollbarVertical)
        g.fillRect(0, 0, 1, height + 2 * b);
    else
        g.fillRect(0, 0, width + 2 * b, 1);
    // Without a thumb just the track and its edge line are shown.
    if (thumbSize < 1)
        return;
    // The thumb starts one pixel in so that it leaves the black edge line visible: a 12 pixel wide
    // vertical bar gets a thumb 11 wide.
    g.setColour(juce::Colour(0xff323232u));
    if (isScrollbarVertical)
        g.fillRect(x + 1, thumbStartPosition, width - 1, thumbSize);
    else
        g.fillRect(thumbStartPosition, y + 1, thumbSize, height - 1);
}

void KestrovaLookAndFeelInstance::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const auto background = slider.findColour(juce::Slider::backgroundColourId);
    const auto track = enabled ? slider.findColour(juce::Slider::trackColourId) : disabledTrack;
    // The true argument lets a colour set on a parent component apply when the slider has none of
    // its own.
    const auto value = enabled ? slider.findColour(valueColourId, true) : colours::control;
    const auto highlight = slider.findColour(valueHighlightColourId, true);
    const float fx = float(x), fy = float(y), fw = float(width), fh = float(height);

    g.setColour(background);
    // The body reaches 2 pixels past either end because the thumb is 4 wide and centred on its
    // position. With x = 10 and width = 100 the body covers 8 to 112, and a thumb at 110 covers
    // 108 to 112.
    g.fillRoundedRectangle(fx - 2.0f, fy, fw + 4.0f, fh, 2.4f);

    // Two-value styles are finished here and never reach shownOf. The second background fill
    // squares off the rounded corners, the panel colour fills the span between both positions, and
    // the markers lie outside that span, 6 pixels to the left of the minimum and 6 to the right of
    // the maximum.
    if (isTwoValue(style))
    {
        g.setColour(background);
        g.fillRect(fx - 2.0f, fy, fw + 4.0f, fh);
        g.setColour(colours::panel);
        g.fillRect(minSliderPos, fy, maxSliderPos - minSliderPos, fh);
        drawRangeStartMarker(g, highlight, minSliderPos, fh, 0.0f, 6.0f);
        drawRangeEndMarker(g, highlight, maxSliderPos, fh, 0.0f, 6.0f);
        return;
    }

    const auto shown = shownOf(slider, sliderPos);
    g.setColour(track);
    // The ends cancel out exactly when the range is symmetric: -12 to 12 sums to 0 and fills from
    // the centre, while 0 to 1 or -24 to 12 fills from the left edge.
    if (shown.min + shown.max != 0.0)
        g.fillRoundedRectangle(fx - 2.0f, fy, shown.pos - (fx - 2.0f), fh, 2.4f);
    else
    {
        // A range symmetric about zero fills from its centre.
        const float c = (fx - 2.0f) + (fw + 4.0f) * 0.5f;
        // The sign decides which side of the centre is filled, which keeps the width from going
        // negative. With x = 10 and width = 100 the centre is 60: a value of 6 at position 85
        // fills 60 to 85, and -6 at 35 fills 35 to 60.
        if (shown.value >= 0.0)
            g.fillRoundedRectangle(c, fy, shown.pos - c, fh, 2.4f);
        else
            g.fillRoundedRectangle(shown.pos, fy, c - shown.pos, fh, 2.4f);
    }

    const bool active = enabled && (slider.isMouseButtonDown() || slider.isMouseOver());
    g.setColour(active ? highlight : value);
    // The position is cut to a whole pixel to keep the thumb's edges sharp: 60.7 gives a thumb
    // from 58 to 62.
    g.fillRect(int(shown.pos) - 2, y, 4, height);
}

void KestrovaLookAndFeelInstance::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPosProportional, float rotaryStartAngle,
                                                   float rotaryEndAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // Half the shorter side, rounded down, less 2 pixels of margin: a 41 x 40 area gives a radius
    // of 20 and r = 18.
    const int radius = std::min(width / 2, height / 2);
    const float r = float(radius - 2);
    const float cx = float(x) + float(width) * 0.5f;
    const float cy = float(y) + float(height) * 0.5f;
    const juce::Rectangle<float> box(cx - r, cy - r, 2.0f * r, 2.0f * r);
    // The share of the radius left open as the hole. Small knobs get a smaller hole so that the
    // ring stays visible: r = 8 leaves a ring 2.8 thick, where 0.7 would leave 2.4.
    const float inner = r < 10.0f ? 0.65f : 0.7f;

    juce::Path ring;
    ring.addPieSegment(box, rotaryStartAngle, rotaryEndAngle, inner);
    const auto valueColour = enabled ? slider.findColour(valueColourId, true) : disabledRing;
    g.setColour(valueColour);
    g.fillPath(ring);

    // The pointer's angle comes from the passed proportion; shownOf then supplies just the range
    // and the sign that choose where the arc begins.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto shown = shownOf(slider, 0.0f);
    float from = rotaryStartAngle, to = angle;
    // A symmetric range grows its arc from the middle. With angles from 4 to 8 the middle is 6; a
    // proportion of 0.25 gives angle 5, and a negative value there draws the arc from 5 to 6.
    if (shown.min + shown.max == 0.0)
    {
        const float middle = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * 0.5f;
        from = shown.value >= 0.0 ? middle : angle;
        to = shown.value >= 0.0 ? angle : middle;
    }
    juce::Path arc;
    arc.addPieSegment(box, from, to, inner);
    const auto arcColour = enabled ? slider.findColour(valueHighlightColourId, true) : disabledArc;
    g.setColour(arcColour);
    // Drawn after the full ring with the same box and hole, so it recolours exactly the part of
    // the ring it covers.
    g.fillPath(arc);

    const float t = r * 0.2f;
    juce::Path pointer;
    // The pointer is built around the origin, pointing up, where JUCE's pie angles start too, so
    // the same angle lines it up with the arc. For r = 18 its tip is 1.1 * 0.7 * 18 = 13.86 from
    // the centre, just past the hole's edge at 12.6.
    pointer.addTriangle(-t, 0.0f, 0.0f, -1.1f * inner * r, t, 0.0f);
    pointer.addEllipse(-t, -t, 2.0f * t, 2.0f * t);
    // It must be rotated before it is moved, or it would swing around the component's origin
    // instead of the knob's centre.
    pointer.applyTransform(juce::AffineTransform::rotation(angle).translated(cx, cy));
    const bool active = enabled && (slider.isMouseOverOrDragging());
    g.setColour(active ? arcColour : valueColour);
    g.fillPath(pointer);
}

juce::Button* KestrovaLookAndFeelInstance::createSliderButton(juce::Slider& slider, bool isIncrement)
{
    auto* button = new juce::TextButton(isIncrement ? "+" : "-", juce::String());
    button->setColour(juce::TextButton::buttonOnColourId, slider.findColour(juce::TextButton::buttonOnColourId));
    // Clicking a step button leaves the keyboard focus where it was.
    button->setWantsKeyboardFocus(false);
    return button;
}

juce::NumericLabel* KestrovaLookAndFeelInstance::createSliderTextBox(juce::Slider& slider)
{
    auto* label = new juce::NumericLabel("n", juce::String());
    // A slider named "Gain" gets a label named "GainLabel"; without a name the label keeps "n".
    if (slider.getName().isNotEmpty())
        label->setName(slider.getName() + "Label");
    label->setJustificationType(juce::Justification::centredLeft);
    label->setFont(juce::Font(13.0f));
    // The colours are copied here, so a later change on the slider shows once the text box is
    // created again.
    const auto text = slider.findColour(juce::Slider::textBoxTextColourId);
    const auto outline = slider.findColour(juce::Slider::textBoxOutlineColourId);
    label->setColour(juce::Label::textColourId, text);
    // A LinearBar slider has its text lying over the bar, which an opaque background would hide.
    label->setColour(juce::Label::backgroundColourId, slider.getSliderStyle() == juce::Slider::LinearBar
                                                          ? juce::Colours::transparentBlack
                                                          : slider.findColour(juce::Slider::textBoxBackgroundColourId));
    label->setColour(juce::Label::outlineColourId, outline);
    // The TextEditor colours are for the editor that the label opens while its text is being
    // edited.
    label->setColour(juce::TextEditor::textColourId, text);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::TextEditor::outlineColourId, outline);
    return label;
}

int KestrovaLookAndFeelInstance::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    // A 30 pixel deep tab measures its text at 18; 40 pixels of text give 40 + 30 + 10 = 80.
    // drawTabButtonText uses the smaller factor 0.55, which leaves some slack.
    return juce::Font(float(tabDepth) * 0.6f).getStringWidth(button.getButtonText()) + tabDepth + 10;
}

void KestrovaLookAndFeelInstance::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                                bool isMouseDown)
{
    const auto area = button.getActiveArea();
    const float w = float(area.getWidth()), h = float(area.getHeight());
    auto& bar = button.getTabbedButtonBar();
    juce::Colour colour;
    // The front tab is tested first and so does not change colour on hover.
    if (button.isFrontTab())
        colour = bar.findColour(frontTabColourId);
    else if (isMouseOver || isMouseDown)
        colour = bar.findColour(tabHoverColourId);
    else
        colour = button.getTabBackgroundColour();
    g.setColour(colour);
    // Square top corners, rounded bottom ones.
    g.fillRect(0.0f, -3.0f, w - 1.0f, h - 5.0f);
    // Both shapes start 3 pixels above the tab. For h = 30 the square one ends at 22 and the
    // rounded one at 27, so just the bottom corners show their rounding and 3 pixels stay free
    // below. The width of w - 1 keeps a gap between neighbouring tabs.
    g.fillRoundedRectangle(0.0f, -3.0f, w - 1.0f, h, 5.0f);
    // The mere presence of the property hides the text, whatever its value.
    if (!button.getProperties().contains("ignorebuttontext"))
        drawTabButtonText(button, g, isMouseOver, isMouseDown);
}

void KestrovaLookAndFeelInstance::drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                                    bool isMouseDown)
{
    const auto area = button.getTextArea().toFloat();
    auto& bar = button.getTabbedButtonBar();
    // Length runs along the text and depth across it, so a vertical bar swaps them. The text is
    // laid out flat at the origin and then moved into place by the transform.
    float length = area.getWidth(), depth = area.getHeight();
    if (bar.isVertical())
        std::swap(length, depth);

    juce::Font font(depth * 0.55f);
    // The underline marks the tab that holds the keyboard focus.
    font.setUnderline(button.hasKeyboardFocus(false));

    juce::AffineTransform t;
    switch (bar.getOrientation())
    {
    case juce::TabbedButtonBar::TabsAtLeft:
        // Text on the left reads upwards from the area's bottom-left corner; on the right it reads
        // downwards from the top-right one.
        t = t.rotated(-juce::MathConstants<float>::halfPi).translated(area.getX(), area.getBottom());
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        t = t.rotated(juce::MathConstants<float>::halfPi).translated(area.getRight(), area.getY());
        break;
    case juce::TabbedButtonBar::TabsAtTop:
    case juce::TabbedButtonBar::TabsAtBottom:
        t = t.translated(area.getX() - 4.0f, area.getY() - 1.0f);
        break;
    }

    juce::Colour colour;
    // A front tab without a front text colour falls through to the tab text colour, and then to a
    // contrast with the tab's background.
    if (button.isFrontTab()
        && (button.isColourSpecified(juce::TabbedButtonBar::frontTextColourId)
            || isColourSpecified(juce::TabbedButtonBar::frontTextColourId)))
        colour = findColour(juce::TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified(juce::TabbedButtonBar::tabTextColourId)
             || isColourSpecified(juce::TabbedButtonBar::tabTextColourId))
        colour = findColour(juce::TabbedButtonBar::tabTextColourId);
    else
        colour = button.getTabBackgroundColour().contrasting(1.0f);
    // Disabled comes before hover, so a disabled tab does not brighten under the mouse.
    const float alpha = !button.isEnabled() ? 0.3f : (isMouseOver || isMouseDown) ? 1.0f : 0.8f;

    juce::GlyphArrangement glyphs;
    // One line is allowed for every 12 pixels of depth, but at least one: a depth of 30 allows
    // two.
    glyphs.addFittedText(font, button.getButtonText().trim(), 0.0f, 4.0f, length, depth - 4.0f,
                         juce::Justification::centred, std::max(1, int(depth) / 12));
    g.setColour(colour.withMultipliedAlpha(alpha));
    glyphs.draw(g, t);
}

} // namespace qn
