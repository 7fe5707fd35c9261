/*
 * Shows one row of a list: a name that can be edited in place, an edit and a delete button that
 * appear under the mouse, and optionally a further view below. Mouse, button and label callbacks
 * all end in setButtonMode or in the hooks clicked, rightClicked, deleteClicked and nameEdited.
 * The editing flag, set and cleared only by the label's editor callbacks, keeps the buttons hidden
 * and presses ignored while the name is being typed.
 */
#include "qn/widgets/QNPresetListItemComponent.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNDrawing.h"
#include "qn/widgets/QNStyleTarget.h"

#include <algorithm>

namespace qn {

namespace {

void setUpButton(FontButton& button, const juce::String& glyph, juce::Button::Listener& listener,
                 juce::MouseListener& mouse)
{
    button.setFont(getIconFont().withHeight(22.0f));
    button.setBackgroundStyle(2);
    button.setTextOffset(0, -4);
    button.setButtonText(glyph);
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::white.darker(0.6f));
    button.setColour(buttonTextHoverColourId, juce::Colours::white);
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff5ad9ec));
    button.addListener(&listener);
    // The row also hears the mouse on its buttons, so entering or leaving a button updates the
    // button mode. A press on a button therefore reaches mouseDown too, and clicked runs before
    // buttonClicked.
    button.addMouseListener(&mouse, false);
}

} // namespace

PresetListItemComponent::PresetListItemComponent(const std::string& name, std::unique_ptr<View> extra,
                                                 bool bothButtons)
    : extraView(std::move(extra)), hoverMode(static_cast<uint8_t>(bothButtons ? EditAndDelete : EditOnly))
{
    nameLabel.setFont(juce::Font(13.0f));
    nameLabel.setBorderSize(juce::BorderSize<int>(0, 10, 0, 3));
    nameLabel.setText(textFromUtf8(name), juce::dontSendNotification);
    nameLabel.setColour(juce::Label::backgroundColourId, normalColour);
    nameLabel.setColour(juce::Label::textColourId, textColour);
    nameLabel.setColour(juce::TextEditor::textColourId, textColour);
    // Lets clicks on the name fall through to the row, which needs them for selecting and for the
    // double click; editorShown turns this round while typing.
    nameLabel.setInterceptsMouseClicks(false, false);
    nameLabel.addListener(this);

    setUpButton(editButton, "e", *this, *this);
    setUpButton(deleteButton, "X", *this, *this);

    addAndMakeVisible(nameLabel);
    addChildComponent(editButton);
    addChildComponent(deleteButton);

    int extraHeight = 0;
    if (extraView)
    {
        addAndMakeVisible(*extraView);
        extraView->setInterceptsMouseClicks(false, false);
        // The extra view takes no clicks of its own, so it follows the row's mouse and selected
        // states through these links.
        extraView->style[style::mouse_state::id].inherit(style[style::mouse_state::id]);
        extraView->style[style::selected::id].inherit(style[style::selected::id]);
        extraView->marginLeft = 10;
        extraView->marginRight = 10;
        const zk::optional<style::ViewSize> size = extraView->desiredSize.get();
        extraHeight = size ? size->height : rowHeight;
    }
    // An extra view without a desired size counts as one more rowHeight, so the row asks for twice
    // rowHeight. resized uses the same fallback; change both together.
    desiredSize = style::ViewSize{ rowWidth, extraView ? extraHeight + rowHeight : rowHeight };
    repaintWhenUpdated(style::selected::id);
}

PresetListItemComponent::PresetListItemComponent(const std::string& name)
    : PresetListItemComponent(name, nullptr, true)
{
}

PresetListItemComponent::~PresetListItemComponent()
{
    editButton.removeListener(this);
    deleteButton.removeListener(this);
    editButton.removeMouseListener(this);
    deleteButton.removeMouseListener(this);
    nameLabel.removeListener(this);
}

std::string PresetListItemComponent::getName() const
{
    return nameLabel.getText().toStdString();
}

void PresetListItemComponent::startEditing()
{
    nameLabel.showEditor();
}

void PresetListItemComponent::stopEditing()
{
    // False keeps the typed text. JUCE calls editorHidden first and labelTextChanged after it,
    // only if the text changed, so editing is already false when nameEdited runs.
    nameLabel.hideEditor(false);
}

void PresetListItemComponent::setButtonMode(int32_t mode)
{
    if (mode == buttonMode)
        return;
    buttonMode = mode;
    editButton.setVisible(mode == EditOnly || mode == EditAndDelete);
    deleteButton.setVisible(mode == EditAndDelete);
    // The edit button's place depends on whether the delete button is visible, so a new mode needs
    // a new layout.
    resized();
}

void PresetListItemComponent::mouseEnter(const juce::MouseEvent&)
{
    setButtonMode(editing ? int32_t(NoButtons) : int32_t(hoverMode));
}

void PresetListItemComponent::mouseExit(const juce::MouseEvent&)
{
    // Moving from the row onto one of its children also raises an exit. Asking with the children
    // included keeps the buttons from vanishing just as the mouse reaches them.
    setButtonMode(isMouseOver(true) && !editing ? int32_t(hoverMode) : int32_t(NoButtons));
}

void PresetListItemComponent::mouseDown(const juce::MouseEvent& e)
{
    if (editing)
        return;
    // A right press runs both hooks, clicked first.
    clicked();
    if (e.mods.isRightButtonDown())
        rightClicked();
}

void PresetListItemComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    startEditing();
}

void PresetListItemComponent::paint(juce::Graphics& g)
{
    // A missing style and the value 2 give the normal colour; any other value, 0 included, gives
    // the selected one.
    const zk::optional<int> selected = readStyle<int>(*this, style::selected::id);
    g.fillAll(selected && *selected != 2 ? selectedColour : normalColour);
}

void PresetListItemComponent::resized()
{
    juce::Rectangle<int> rest = getLocalBounds();
    juce::Rectangle<int> strip = rest.removeFromTop(std::min(rest.getHeight(), rowHeight));
    nameLabel.setBounds(strip);
    // The label keeps the full strip and the buttons lie over its right end. In a strip 200 wide
    // and 30 high, delete takes x 165 to 195 and edit 135 to 165; with delete hidden, edit moves
    // to 165.
    strip.removeFromRight(std::min(strip.getWidth(), 5));
    if (deleteButton.isVisible())
        deleteButton.setBounds(strip.removeFromRight(std::min(strip.getHeight(), strip.getWidth())));
    editButton.setBounds(strip.removeFromRight(std::min(strip.getHeight(), strip.getWidth())));
    if (extraView)
    {
        const zk::optional<style::ViewSize> size = extraView->desiredSize.get();
        extraView->setBounds(rest.removeFromTop(std::min(size ? size->height : rowHeight, rest.getHeight())));
    }
}

void PresetListItemComponent::buttonClicked(juce::Button* button)
{
    if (button == &editButton)
        startEditing();
    else if (button == &deleteButton)
        deleteClicked();
}

void PresetListItemComponent::labelTextChanged(juce::Label* label)
{
    if (label == &nameLabel)
        nameEdited(getName());
}

void PresetListItemComponent::editorShown(juce::Label*, juce::TextEditor&)
{
    setButtonMode(NoButtons);
    // The text editor is a child of the label, so the label has to let the mouse in again, while
    // the row itself stops taking clicks and only passes them to its children.
    nameLabel.setInterceptsMouseClicks(true, true);
    setInterceptsMouseClicks(false, true);
    editing = true;
}

void PresetListItemComponent::editorHidden(juce::Label*, juce::TextEditor&)
{
    // The mouse may have rested on the row throughout, in which case no enter event follows, so
    // the buttons are brought back here.
    setButtonMode(isMouseOver(true) ? int32_t(hoverMode) : int32_t(NoButtons));
    editing = false;
    nameLabel.setInterceptsMouseClicks(false, false);
    setInterceptsMouseClicks(true, true);
}

} // namespace qn
