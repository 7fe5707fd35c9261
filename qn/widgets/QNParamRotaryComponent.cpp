/*
 * Lays out a knob, a name label and a badge, and hands an attached range parameter to the knob and
 * the label. The badge gets no parameter here and starts hidden.
 */
#include "qn/widgets/QNParamRotaryComponent.h"

#include "params/parameters/ZKParamRange.h"

namespace qn {

ParamRotaryComponent::ParamRotaryComponent()
    : slider("paramSlider", true), nameLabel("paramNameLabel", "untitled"), linkCountLabel("linkCountLabel", "0")
{
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 50, 22);
    addAndMakeVisible(slider);

    nameLabel.setFont(juce::Font(12.0f));
    nameLabel.setJustificationType(juce::Justification::centred);
    // One click opens the name for editing, and losing focus keeps the typed text.
    nameLabel.setEditable(true, true, false);
    nameLabel.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    nameLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(nameLabel);

    linkCountLabel.setFont(juce::Font(11.0f));
    linkCountLabel.setJustificationType(juce::Justification::centred);
    linkCountLabel.setEditable(false, true, false);
    linkCountLabel.setColour(juce::Label::backgroundColourId, juce::Colour(0xffff0202));
    linkCountLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    linkCountLabel.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    linkCountLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    // Clicks on the badge's area go to what lies beneath it.
    linkCountLabel.setInterceptsMouseClicks(false, false);
    linkCountLabel.setUpdateNotification(juce::sendNotification);
    addChildComponent(linkCountLabel);

    setSize(45, 45);
    desiredSize = style::ViewSize{ 45, 45 };
}

ParamRotaryComponent::~ParamRotaryComponent()
{
    // The children let go of their parameters while they are still whole, before member
    // destruction begins.
    releaseChildParamContainers(*this);
}

void ParamRotaryComponent::resized()
{
    ParamBaseComponent::resized();
    slider.setBounds(9, 3, 30, 30);
    // The knob ends at y 33 and the name starts at 27; the label was added later, so it lies on
    // top where they overlap.
    nameLabel.setBounds(4, 27, 42, 19);
    linkCountLabel.setBounds(0, 2, 11, 9);
}

void ParamRotaryComponent::onParamAttached()
{
    const auto param = getParam();
    // The cast also fails for a null parameter, so nothing is bound then.
    if (!std::dynamic_pointer_cast<zk::ParamRange>(param))
        return;
    nameLabel.setVisible(true);
    slider.setParam(param);
    nameLabel.setShowsAltName(true);
    nameLabel.setParam(param);
}

void ParamRotaryComponent::clearParam()
{
    ParamBaseComponent::clearParam();
}

void ParamRotaryComponent::setParamView(const zk::ParamView& view)
{
    ParamBaseComponent::setParamView(view);
    // Only the knob takes the view; the labels keep their own settings.
    slider.setParamView(view);
}

} // namespace qn
