/*
 * Puts a themed look and a menu made on demand around a JUCE combo box that holds no items.
 * Opening the box runs the popupMenu strategy and shows its result asynchronously; when the menu
 * ends, the focus returns to the outer box and menuClosed runs. Style values take two paths:
 * styleChanged copies colours onto the inner box or the look, while the look reads sizes and
 * offsets when it draws or lays out.
 */
#include "qn/widgets/QNPopupComboBox.h"

#include "qn/look/QNColourIds.h"

namespace qn {

// The inner JUCE box: it holds no items, so its label shows whatever text was set, and opening it
// asks the owner's strategy for the menu.
class PopupComboBox::PImpl : public juce::ComboBox
{
public:
    PImpl(const juce::String& name, PopupComboBox& box) : juce::ComboBox(name), owner(&box) {}

    void showPopup() override
    {
        if (!popupMenu)
        {
            // JUCE marks the menu as active before it calls showPopup, so without this the box
            // would count as open and ignore later clicks.
            hidePopup();
            return;
        }
        // Built anew for each opening. The completion below drops the chosen id, so an item has to
        // carry its own action.
        juce::PopupMenu menu = popupMenu(*owner);
        menu.setLookAndFeel(&owner->getLookAndFeel());
        const auto options = juce::PopupMenu::Options()
                                 .withTargetComponent(this)
                                 .withMinimumWidth(getWidth())
                                 .withMaximumNumColumns(1);
        // The box may go while its menu is open: then the completion does nothing.
        menu.showMenuAsync(options, [safe = juce::Component::SafePointer<PImpl>(this)](int) {
            if (auto* inner = safe.getComponent())
                inner->menuFinished();
        });
    }

    zk::Strategy<juce::PopupMenu(PopupComboBox&)> popupMenu;
    zk::Strategy<void(PopupComboBox&)> menuClosed;

private:
    void menuFinished()
    {
        // Clears JUCE's open mark, so the box can be opened again. The inner box then stops
        // wanting the focus and the outer one takes it. menuClosed also runs when the menu was
        // dismissed without a choice.
        hidePopup();
        setWantsKeyboardFocus(false);
        owner->grabKeyboardFocus();
        if (menuClosed)
            menuClosed(*owner);
    }

    PopupComboBox* owner;
};

PopupComboBox::ComboLook::ComboLook(PopupComboBox& box) : owner(&box) {}

juce::Font PopupComboBox::ComboLook::getPopupMenuFont()
{
    return owner->font;
}

juce::Font PopupComboBox::ComboLook::getComboBoxFont(juce::ComboBox&)
{
    return owner->font;
}

// A style without a value counts as 0.
double PopupComboBox::ComboLook::number(const std::string& name) const
{
    return readStyle<double>(*owner, name).value_or(0.0);
}

void PopupComboBox::ComboLook::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                            int buttonW, int buttonH, juce::ComboBox& box)
{
    const double radius = number("Border Radius");
    const juce::Colour fill = box.findColour(juce::ComboBox::buttonColourId);
    // The accent stays the accent under the pointer.
    const bool hovered = box.isMouseOver(true) && fill != colours::accent;
    g.setColour(hovered ? box.findColour(buttonHoverColourId) : fill);
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), float(radius));

    if (!box.isEnabled())
        return;
    const double ox = number("Arrow Offset X"), oy = number("Arrow Offset Y");
    const double aw = number("Arrow Width"), ah = number("Arrow Height");
    // The triangle points down: its base lies at 0.45 of the button height and its tip at 0.5 plus
    // Arrow Height. Arrow Width is the inset from either side, so a larger value makes a narrower
    // arrow: 0.3 on a button 20 wide puts the base from 6 to 14.
    const int top = buttonY - 2;
    const double bx = buttonX, bw = buttonW, bh = buttonH;
    const double baseY = top + bh * double(0.45f) + oy;
    juce::Path arrow;
    arrow.addTriangle(float(bx + bw * double(0.5f) + ox), float(top + bh * (ah + double(0.5f)) + oy),
                      float(bx + (1.0 - aw) * bw + ox), float(baseY), float(bx + bw * aw + ox), float(baseY));
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrow);
}

void PopupComboBox::ComboLook::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // A box of 200 by 24 without offsets gets a label at x 1, 179 wide, ending at 180. JUCE hands
    // drawComboBox the rest as the button area, so those 20 pixels hold the arrow, and Text Offset
    // X shifts that area too.
    const double x = 1.0 + number("Text Offset X");
    const double y = 0.0 + number("Text Offset Y");
    label.setBounds(int(x), int(y), box.getWidth() + 3 - box.getHeight(), box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

// impl has to be constructed before popupMenu and menuClosed, which are initialised from its
// members.
PopupComboBox::PopupComboBox(const juce::String& componentName)
    : View("popupComboBox"), impl(std::make_unique<PImpl>(componentName, *this)), popupMenu(impl->popupMenu),
      menuClosed(impl->menuClosed), borderRadius(*this, "Border Radius", 3.0), arrowHeight(*this, "Arrow Height", 0.2),
      arrowWidth(*this, "Arrow Width", 0.3), arrowOffsetX(*this, "Arrow Offset X", 0.0),
      arrowOffsetY(*this, "Arrow Offset Y", 0.0), arrowColour(*this, "Arrow Color", juce::Colour(0xffffffffu)),
      popupColour(*this, "Popup Color", getLookAndFeel().findColour(juce::PopupMenu::backgroundColourId)),
      popupHighlightColour(*this, "Popup Highlight Color",
                           getLookAndFeel().findColour(juce::PopupMenu::highlightedBackgroundColourId)),
      textOffsetX(*this, "Text Offset X", 0.0), textOffsetY(*this, "Text Offset Y", 0.0)
{
    look = std::make_unique<ComboLook>(*this);
    look->setColour(juce::PopupMenu::backgroundColourId, popupColour.get(juce::Colours::transparentBlack));
    look->setColour(juce::PopupMenu::highlightedBackgroundColourId,
                    popupHighlightColour.get(juce::Colours::transparentBlack));
    setLookAndFeel(look.get());

    impl->addMouseListener(&mouseStateUpdater, true);
    impl->setTextWhenNothingSelected({});
    impl->setTextWhenNoChoicesAvailable({});
    impl->setEditableText(false);
    impl->setJustificationType(juce::Justification::centredLeft);

    desiredSize = style::ViewSize{ 200, 24 };
    // The box takes the focus back from its menu.
    setWantsKeyboardFocus(true);

    for (const char* name : { "Primary Color", "Primary Hover Color", "Text Color", "Arrow Color", "Mouse State",
                              "Popup Color", "Popup Highlight Color" })
        listen(name);

    addAndMakeVisible(*impl, -1);
}

PopupComboBox::~PopupComboBox()
{
    impl->removeMouseListener(&mouseStateUpdater);
    // Nothing draws with the look once it is gone.
    setLookAndFeel(nullptr);
}

juce::ComboBox& PopupComboBox::getComboBox()
{
    return *impl;
}

void PopupComboBox::setText(const juce::String& text)
{
    impl->setText(text, juce::sendNotificationAsync);
}

void PopupComboBox::setFont(const juce::Font& newFont)
{
    // The font must be stored first: lookAndFeelChanged makes the inner box lay out its label
    // again, and that asks the look for this font.
    font = newFont;
    lookAndFeelChanged();
    impl->lookAndFeelChanged();
}

void PopupComboBox::resized()
{
    impl->setBounds(getLocalBounds());
}

void PopupComboBox::styleChanged(const std::string& name)
{
    // A property without a value leaves the present colour in place.
    const auto colourOf = [&](const std::string& property) { return readStyle<juce::Colour>(*this, property); };
    if (name == "Primary Color")
    {
        if (const auto colour = colourOf(name))
            impl->setColour(juce::ComboBox::buttonColourId, *colour);
    }
    else if (name == "Primary Hover Color")
    {
        if (const auto colour = colourOf(name))
            impl->setColour(buttonHoverColourId, *colour);
    }
    else if (name == "Text Color")
    {
        if (const auto colour = colourOf(name))
            impl->setColour(juce::ComboBox::textColourId, *colour);
    }
    else if (name == "Arrow Color")
    {
        if (const auto colour = colourOf(name))
            impl->setColour(juce::ComboBox::arrowColourId, *colour);
    }
    else if (name == "Popup Color" || name == "Popup Highlight Color")
    {
        const int id = name == "Popup Color" ? int(juce::PopupMenu::backgroundColourId)
                                             : int(juce::PopupMenu::highlightedBackgroundColourId);
        // Menu colours go to the look installed by the constructor, since the menu is given that
        // look and not the inner box's colours.
        if (const auto colour = colourOf(name))
            getLookAndFeel().setColour(id, *colour);
    }
    else if (name == "Mouse State")
    {
        // The state itself is not read here; drawComboBox asks for the hover when it repaints.
        impl->repaint();
    }
}

} // namespace qn
