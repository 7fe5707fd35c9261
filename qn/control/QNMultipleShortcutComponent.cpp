/*
 * Shows one button for each shortcut that matches the overlay's subtarget and turns a click into a
 * selection in the mapping info. Changing the shortcut sets leaves the buttons alone;
 * updateButtons() has to follow, and it deletes and rebuilds them all. The vectors buttons and
 * buttonShortcuts run in parallel, which is how a click finds its shortcut. A popup click takes
 * the same path as a normal one and then opens the overlay's menu.
 */
#include "qn/control/QNMultipleShortcutComponent.h"

#include "qn/control/QNParamShortcutComponent.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNKestrovaLookAndFeel.h"

namespace qn {

namespace {

// JUCE's withAlpha rounds; the overlay's alphas are truncated.
juce::Colour withTruncatedAlpha(juce::Colour c, float fraction)
{
    // The factor stays below 256 so that a fraction of 1.0 gives 255 and does not wrap to 0; 0.85
    // gives 217 and 0.35 gives 89.
    return c.withAlpha(static_cast<juce::uint8>(fraction * 255.996f));
}

} // namespace

ShortcutSelectButton::ShortcutSelectButton(const juce::String& label, MultipleShortcutComponent& view)
    : FontButton(label), owner(view)
{
    setButtonText(label);
}

void ShortcutSelectButton::internalClickCallback(const juce::ModifierKeys& modifiers)
{
    if (modifiers.isPopupMenu())
    {
        // The base class's click handling is left out here, as popupClicked() calls
        // buttonClicked() itself.
        owner.popupClicked(this);
        return;
    }
    FontButton::internalClickCallback(modifiers);
}

MultipleShortcutComponent::MultipleShortcutComponent(ParamShortcutComponent& overlay) : owner(overlay)
{
    if (auto* look = KestrovaLookAndFeel::getInstance())
        setLookAndFeel(look);
}

MultipleShortcutComponent::~MultipleShortcutComponent()
{
    // The buttons are owned through raw pointers, and JUCE's Component destructor detaches
    // children without deleting them.
    deleteButtons();
    setLookAndFeel(nullptr);
}

bool MultipleShortcutComponent::removeShortcuts(const ShortcutSet& set)
{
    const size_t before = shortcuts.size();
    for (const auto& s : set)
        shortcuts.erase(s);
    return shortcuts.size() < before;
}

void MultipleShortcutComponent::clear()
{
    shortcuts.clear();
    selectedShortcuts.clear();
}

std::shared_ptr<Shortcut> MultipleShortcutComponent::shortcutOf(const juce::Button* button) const
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == button)
            return buttonShortcuts[i];
    return nullptr;
}

void MultipleShortcutComponent::deleteButtons()
{
    removeAllChildren();
    for (auto* b : buttons)
        delete b;
    buttons.clear();
    buttonShortcuts.clear();
}

void MultipleShortcutComponent::updateButtons()
{
    deleteButtons();
    // makeButton() needs the parameter for its label, so without one the view stays empty.
    if (!owner.getParam())
        return;
    const juce::Colour c85 = withTruncatedAlpha(owner.getColour(), 0.85f);
    const juce::Colour c35 = withTruncatedAlpha(owner.getColour(), 0.35f);
    const zk::ComponentSubtarget sub = owner.getSubtarget();
    // The count covers all shortcuts, before the subtarget test: with two shortcuts of which one
    // matches, the single button still gets hover and selection colours.
    if (shortcuts.size() == 1)
    {
        const auto& s = *shortcuts.begin();
        if (sub.equals(s->getSubtarget()))
            makeButton(s, juce::Colours::transparentBlack, juce::Colours::transparentBlack, false);
    }
    else if (shortcuts.size() > 1)
    {
        for (const auto& s : shortcuts)
            if (sub.equals(s->getSubtarget()))
                makeButton(s, c35, c85, selectedShortcuts.count(s) != 0);
    }
    resized();
    repaint();
}

void MultipleShortcutComponent::makeButton(const std::shared_ptr<Shortcut>& s, juce::Colour over, juce::Colour on,
                                           bool toggled)
{
    const juce::String label(s->getInputDescription(owner.getParam().get()));
    auto* button = new ShortcutSelectButton(label, *this);
    button->setFitText(true);
    button->setConnectedEdges(15);
    button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour(buttonHoverColourId, over);
    button->setColour(buttonDownColourId, on);
    button->setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    button->setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    button->setToggleState(toggled, juce::dontSendNotification);
    button->addListener(this);
    buttons.push_back(button);
    buttonShortcuts.push_back(s);
    addAndMakeVisible(button, -1);
}

void MultipleShortcutComponent::resized()
{
    juce::FlexBox box;
    // A square view counts as a column: 80 by 20 gives a row, 40 by 40 a column.
    box.flexDirection = getHeight() < getWidth() ? juce::FlexBox::Direction::row : juce::FlexBox::Direction::column;
    for (auto* b : buttons)
        box.items.add(juce::FlexItem(*b).withFlex(1.0f).withMargin(1.0f));
    box.performLayout(getLocalBounds());
    for (auto* b : buttons)
        b->setMaxTextWidth(b->getWidth());
}

void MultipleShortcutComponent::buttonClicked(juce::Button* button)
{
    // Held by value, so the shortcut outlives its button if a call below rebuilds the view.
    const auto s = shortcutOf(button);
    if (!s)
        return;
    if (auto* definer = owner.findContextDefiner())
        setCurrentContext(*definer);
    setCurrentContextTranslationType(s->getInputPath().getTranslationType());
    // In mapping mode 0 the click changes the context and selects nothing.
    if (auto* info = owner.getMappingInfo(); info && info->getMappingMode() != 0)
        info->setSelection({ s }, true);
}

void MultipleShortcutComponent::popupClicked(juce::Button* button)
{
    buttonClicked(button);
    owner.showContextMenu();
}

} // namespace qn
