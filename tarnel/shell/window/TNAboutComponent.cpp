/*
 * Runs the about box as one blocking call. show() puts a box on the stack, centres it on the main
 * component and sits in a modal loop, which the input handlers end through exitModalState(); the
 * box is then destroyed. The constructor makes the labels, and resized() gives them their places
 * and fills in the version and revision texts.
 */
#include "tarnel/shell/window/TNAboutComponent.h"

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/window/TNArtwork.h"

#include "qn/app/QNJuceZenkitApp.h"
#include "qn/widgets/QNLayout.h"

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 620;

std::unique_ptr<juce::Label> makeLabel(const char* name, const juce::String& text, const juce::Font& font,
                                       juce::Colour colour)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setFont(font);
    label->setColour(juce::Label::textColourId, colour);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setJustificationType(juce::Justification::centred);
    label->setEditable(false, false, false);
    // Clicks pass through the labels to the box beneath, so mouseDown() closes it even when the
    // text is hit.
    label->setInterceptsMouseClicks(false, false);
    return label;
}

} // namespace

const char* const AboutComponent::credits =
    "This software uses libraries from the ffmpeg project under the lgpl v2.1\n"
    "\n"
    "LibLZF compression by Marc Alexander Lehmann";

AboutComponent::AboutComponent()
{
    setName("aboutComponent");
    const std::string_view svg = tarnel::artwork::aboutLogo();
    logo = juce::Drawable::createFromImageData(svg.data(), svg.size());

    const juce::Font titleFont(36.0f, juce::Font::bold | juce::Font::italic);
    const juce::Font revisionFont(21.0f, juce::Font::bold | juce::Font::italic);
    const juce::Font smallFont(14.0f, juce::Font::plain);
    versionLabel = makeLabel("versionLabel", "Tarnel 1.0.0", titleFont, juce::Colour(0xffe492b3));
    creditsLabel = makeLabel("creditsLabel", credits, smallFont, juce::Colour(0xff868686));
    // The literal is in two pieces because a hex escape takes in the hex digits after it: joined,
    // \x93 would swallow 2026.
    yearLabel = makeLabel("yearLabel", juce::CharPointer_UTF8("\xc2\xa9 2014\xe2\x80\x93" "2026"), smallFont,
                          juce::Colour(0xff868686));
    revisionLabel = makeLabel("revisionlabel", "rev 645", revisionFont, juce::Colour(0xffa1a1a1));
    for (juce::Label* label : { versionLabel.get(), creditsLabel.get(), yearLabel.get(), revisionLabel.get() })
        addAndMakeVisible(*label);
    setWantsKeyboardFocus(true);
    // Has to come after the labels are made: it calls resized(), which dereferences them and
    // replaces the version and revision texts given above.
    setSize(kWidth, kHeight);
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::show()
{
    if (juce::Component* modal = juce::Component::getCurrentlyModalComponent())
        modal->setVisible(false);
    AboutComponent box;
    box.addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    juce::Component* main = qn::JuceZenkitApp::instance ? qn::JuceZenkitApp::instance->getMainComponent() : nullptr;
    if (main == nullptr)
        return;
    qn::centreAroundComponent(box, main, box.getWidth(), box.getHeight());
    box.setVisible(true);
    box.runModalLoop();
}

void AboutComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    // The 318 x 637 picture is scaled by 300 / 318, about 0.943, so it is about 601 high and
    // starts 9.5 down. Its rules at y 270 and 590 land near 264 and 566, just above the version
    // label at 277 and the year label at 571.
    if (logo)
        logo->drawWithin(g, juce::Rectangle<float>(0.0f, 0.0f, float(kWidth), float(kHeight)),
                         juce::RectanglePlacement::centred, 1.0f);
}

void AboutComponent::resized()
{
    versionLabel->setBounds(0, 277, 300, 36);
    revisionLabel->setBounds(0, 321, 300, 24);
    creditsLabel->setBounds(30, 354, 240, 72);
    yearLabel->setBounds(0, 571, 300, 18);
    versionLabel->setText(tarnel::Application::getVersionText(false), juce::dontSendNotification);
    revisionLabel->setText(tarnel::Application::getRevisionString(), juce::dontSendNotification);
}

void AboutComponent::mouseDown(const juce::MouseEvent&)
{
    exitModalState(0);
}

bool AboutComponent::keyPressed(const juce::KeyPress& key)
{
    // The flags must equal the command modifier exactly, so adding Shift closes the box without
    // copying. Upper-casing the key code makes c and C alike.
    if (key.getModifiers().getRawFlags() == juce::ModifierKeys::commandModifier && juce::CharacterFunctions::toUpperCase(juce::juce_wchar(key.getKeyCode())) == 'C')
        juce::SystemClipboard::copyTextToClipboard("Tarnel " + versionLabel->getText() + " " +
                                                   juce::SystemStats::getOperatingSystemName());
    exitModalState(0);
    return false;
}

void AboutComponent::inputAttemptWhenModal()
{
    exitModalState(0);
}
