/*
 * Extends JUCE's combo box by working on the label child that JUCE creates, looked up afresh each
 * time since a change of look replaces it. The label's visibility is shared state: setDisplayText
 * hides it, lookAndFeelChanged carries that over to the new label, and paint reads it to choose
 * between the fixed text and the placeholder. The mouse handlers pass each event on to JUCE, with
 * the pressed state kept beside it.
 */
#include "qn/widgets/QNComboBox.h"

#include <algorithm>

namespace qn {

QNComboBox::QNComboBox(const juce::String& componentName) : juce::ComboBox(componentName) {}

juce::Label* QNComboBox::findLabel() const
{
    // JUCE keeps its label private; it is the box's only label child.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

void QNComboBox::setButtonArea(const juce::Rectangle<int>& area)
{
    buttonArea = area;
    repaint();
}

void QNComboBox::setDisplayText(const juce::String& text)
{
    if (text.isNotEmpty())
        displayText = text;
    else
        displayText.reset();
    if (auto* label = findLabel())
        label->setVisible(!displayText.has_value());
    repaint();
}

void QNComboBox::mouseEnter(const juce::MouseEvent& e)
{
    repaint();
    juce::ComboBox::mouseEnter(e);
}

void QNComboBox::mouseExit(const juce::MouseEvent& e)
{
    repaint();
    juce::ComboBox::mouseExit(e);
}

void QNComboBox::mouseDown(const juce::MouseEvent& e)
{
    // JUCE counts ctrl as a popup-menu click only on macOS; the box never shows pressed for it.
    isPressed = isEnabled() && !(e.mods.isRightButtonDown() || e.mods.isCtrlDown());
    juce::ComboBox::mouseDown(e);
}

void QNComboBox::mouseUp(const juce::MouseEvent& e)
{
    isPressed = false;
    juce::ComboBox::mouseUp(e);
}

void QNComboBox::lookAndFeelChanged()
{
    // The base call replaces the label, so its visibility is read first and the old pointer is not
    // used again. A new label left visible would stop paint from drawing the fixed text.
    const auto* old = findLabel();
    const bool visible = old == nullptr || old->isVisible();
    juce::ComboBox::lookAndFeelChanged();
    if (auto* label = findLabel())
        label->setVisible(visible);
}

void QNComboBox::paint(juce::Graphics& g)
{
    auto* label = findLabel();
    if (label == nullptr)
        return;
    // With no area set, a label ending at x 80 in a box 110 wide gives the arrow x 80 and width
    // 30, over the full height.
    auto arrow = buttonArea;
    if (arrow.getWidth() <= 0 || arrow.getHeight() <= 0)
        arrow = { label->getRight(), 0, getWidth() - label->getRight(), getHeight() };
    getLookAndFeel().drawComboBox(g, getWidth(), getHeight(), isPressed, arrow.getX(), arrow.getY(),
                                  arrow.getWidth(), arrow.getHeight(), *this);

    const auto drawInLabel = [&](const juce::String& text) {
        const auto font = label->getFont();
        g.setFont(font);
        const auto area = label->getBounds().reduced(2, 1);
        // A label 40 high with a 15-high font gives two lines; one lower than its font still gets
        // one.
        const int lines = std::max(1, int(float(label->getHeight()) / font.getHeight()));
        g.drawFittedText(text, area, label->getJustificationType(), lines);
    };

    if (!displayText || label->isVisible())
    {
        // A non-empty label paints its own text as a child, so only an empty one needs the
        // placeholder, and not while the user types in it.
        const auto nothingSelected = getTextWhenNothingSelected();
        if (nothingSelected.isNotEmpty() && label->getText().isEmpty() && !label->isBeingEdited())
        {
            // The placeholder takes the focus outline's id (0x1000f00) when the box sets it.
            if (isColourSpecified(juce::ComboBox::focusedOutlineColourId))
                g.setColour(findColour(juce::ComboBox::focusedOutlineColourId));
            else
                g.setColour(findColour(juce::ComboBox::textColourId).withMultipliedAlpha(0.5f));
            drawInLabel(nothingSelected);
        }
    }
    if (displayText && !label->isVisible())
    {
        g.setColour(findColour(juce::ComboBox::textColourId));
        drawInLabel(*displayText);
    }
}

} // namespace qn
