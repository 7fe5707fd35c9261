#include "qn/widgets/QNLabelPopupComponent.h"

#include "qn/app/QNWellFormedText.h"

#include <algorithm>

namespace qn {

LabelPopupComponent::LabelPopupComponent(std::string initialText, std::string second,
                                         std::function<void(const std::string&)> callback)
    : juce::PopupMenu::CustomComponent(false), text(std::move(initialText)), secondText(std::move(second)),
      onReturn(std::move(callback))
{
    editor.setText(qn::textFromUtf8(text), false);
    editor.setFont(juce::Font(13.0f));
    editor.setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000u));
    editor.setColour(juce::Label::textColourId, juce::Colours::white);
    editor.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.addListener(this);
    // The editor's clicks come here too, where they do nothing: they do not choose the entry.
    editor.addMouseListener(this, true);
    addAndMakeVisible(editor);
}

LabelPopupComponent::~LabelPopupComponent()
{
    editor.removeListener(this);
    editor.removeMouseListener(this);
}

void LabelPopupComponent::getIdealSize(int& idealWidth, int& idealHeight)
{
    idealWidth = 200;
    idealHeight = 20;
}

void LabelPopupComponent::resized()
{
    auto area = getLocalBounds();
    editor.setBounds(area.getX() + 15, area.getY(), std::max(0, area.getWidth() - 30), area.getHeight());
}

void LabelPopupComponent::paint(juce::Graphics& g)
{
    if (isEnabled() && isItemHighlighted())
        g.fillAll(findColour(juce::PopupMenu::highlightedBackgroundColourId));
}

void LabelPopupComponent::mouseDown(const juce::MouseEvent&) {}

void LabelPopupComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    const std::string typed = editor.getText().toStdString();
    if (onReturn)
        onReturn(typed);
    editor.setText(qn::textFromUtf8(text), false);
    triggerMenuItem();
}

} // namespace qn
