/*
 * Draws the screen seen while nothing is open: a logo, an open button and a hint about dropping
 * files. The constructor picks the logo by the date it is given and keeps the drawable's bounds;
 * paint() and resized() place the parts by fixed offsets from the centre, so they stay together at
 * different window sizes. A click on the button goes out through openRequestedSignal.
 */
#include "tarnel/shell/window/TNNoFileComponent.h"

#include "tarnel/shell/window/TNArtwork.h"

namespace {

// The UI library's colour of a pressed button.
constexpr int kButtonPressedColourId = 0x1000ba5e;
const juce::Colour kButtonColour(0xff3a3a39);
const juce::Colour kHintColour(0xff3f3f3f);

} // namespace

const char* const NoFileComponent::dropHint = "(drop videos, audio, images or image sequences here)";

NoFileComponent::NoFileComponent(juce::Time today)
{
    openFileButton = std::make_unique<juce::TextButton>("openFileButton");
    openFileButton->setButtonText("Open...");
    openFileButton->addListener(this);
    addAndMakeVisible(*openFileButton);

    openFileButton->setColour(juce::TextButton::buttonColourId, kButtonColour);
    openFileButton->setColour(juce::TextButton::buttonOnColourId, kButtonColour.brighter(0.2f));
    openFileButton->setColour(kButtonPressedColourId, kButtonColour.brighter(0.2f));
    openFileButton->setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    openFileButton->setColour(juce::TextButton::textColourOnId, juce::Colours::white);

    const bool seasonal = isSeasonal(today);
    const std::string_view svg = seasonal ? tarnel::artwork::seasonalLogo() : tarnel::artwork::normalLogo();
    // The taller logo is lifted more, so that both end at about the same height: 244.2 / 2 - 40 =
    // 82.1 below the centre and 319 / 2 - 76 = 83.5, clear of the button at 123.
    logoLift = seasonal ? 76.0f : 40.0f;
    logo = juce::Drawable::createFromImageData(svg.data(), svg.size());
    if (logo)
        logoBounds = logo->getDrawableBounds();

    setSize(600, 400);
}

NoFileComponent::~NoFileComponent()
{
    openFileButton->removeListener(this);
}

// True from 7 to 31 December. The constructor asks once, so a component that lives past either
// date keeps its logo.
bool NoFileComponent::isSeasonal(juce::Time day)
{
    // juce::Time counts months from 0.
    return day.getMonth() == 11 && day.getDayOfMonth() >= 7;
}

void NoFileComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    if (logo)
    {
        const float w = logoBounds.getWidth();
        const float h = logoBounds.getHeight();
        const juce::Rectangle<float> area(getWidth() / 2.0f - w * 0.5f, getHeight() / 2.0f - 0.5f * h - logoLift, w, h);
        // The area has the logo's own size, so stretchToFit moves it without scaling.
        logo->drawWithin(g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    g.setColour(kHintColour);
    g.setFont(juce::Font(14.0f, juce::Font::plain));
    g.drawFittedText(dropHint, 0, getHeight() / 2 + 158, getWidth(), 30, juce::Justification::centred, 1);
}

void NoFileComponent::resized()
{
    // The button ends 150 below the centre (123 + 27), 8 above the hint that paint() places at
    // 158.
    openFileButton->setBounds(getWidth() / 2 - 66, getHeight() / 2 + 123, 122, 27);
}

void NoFileComponent::buttonClicked(juce::Button* button)
{
    if (button == openFileButton.get())
        openRequestedSignal();
}
