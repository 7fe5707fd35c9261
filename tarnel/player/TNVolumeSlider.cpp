/*
 * Draws the volume slider and runs its popup. While open, the popup is modal and also listens to
 * the desktop's mouse, so wheel moves elsewhere are forwarded to the slider. Slider changes leave
 * through valueSignal, and blocked clicks through outsideClickSignal. The child slider gets its
 * look from the popup, which owns both.
 */
#include "tarnel/player/TNVolumeSlider.h"

#include "qn/look/QNColours.h"

namespace tarnel {

namespace {

const juce::Colour disabledValueColour{ 0xff2e2e2eu };
const juce::Colour disabledTextColour{ 0xff161514u };
// The thumb when the look names none, and when disabled: the library's slider thumb and track.
const juce::Colour defaultThumbColour = qn::colours::accentDark;
const juce::Colour disabledThumbColour = qn::colours::control;

} // namespace

VolumeSlider::Look::Look(int radius) : thumbRadius(radius)
{
    setColour(qn::labelTextColourId, juce::Colour(0xffffffffu));
    setColour(qn::tabHoverColourId, juce::Colour(0xff000000u));
}

int VolumeSlider::Look::getSliderThumbRadius(juce::Slider&)
{
    return thumbRadius;
}

// Ignores the passed area and fills the whole component. When vertical, sliderPos is the thumb's
// centre from the top: with height 100, position 30 and radius 5, the value bar covers 30 to 100
// and the thumb 25 to 35.
void VolumeSlider::Look::drawLinearSlider(juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                          juce::Slider::SliderStyle, juce::Slider& slider)
{
    constexpr float corner = 2.4f;
    const float w = float(slider.getWidth()), h = float(slider.getHeight());
    const float p = sliderPos, r = float(thumbRadius);
    const bool vertical = slider.isVertical();
    const bool enabled = slider.isEnabled();

    g.setColour(slider.findColour(juce::Slider::backgroundColourId).withAlpha(0.8f));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);

    g.setColour((enabled ? slider.findColour(juce::Slider::trackColourId) : disabledValueColour).withAlpha(0.8f));
    if (vertical)
        g.fillRoundedRectangle(0.0f, p, w, h - p, corner);
    else
        g.fillRoundedRectangle(0.0f, 0.0f, p, h, corner);

    // Asked of the look itself, not the slider; the check avoids looking up a colour that was
    // never set.
    const juce::Colour thumb = isColourSpecified(qn::valueHighlightColourId) ? findColour(qn::valueHighlightColourId)
                                                                              : defaultThumbColour;
    g.setColour(enabled ? thumb : disabledThumbColour);
    if (vertical)
        g.fillRoundedRectangle(0.0f, p - r, w, 2.0f * r, corner);
    else
        g.fillRoundedRectangle(p - r, 0.0f, 2.0f * r, h, corner);

    juce::Colour text = disabledTextColour;
    if (enabled)
    {
        const bool ignoreState = bool(slider.getProperties().getWithDefault("IgnoreSliderStateForTextColor", false));
        const bool active = slider.isMouseOverOrDragging() || slider.isMouseButtonDown();
        text = findColour(!ignoreState && active ? qn::tabHoverColourId : qn::labelTextColourId);
    }
    const juce::String label = slider.getProperties().getWithDefault("Label", juce::String()).toString();
    if (label.isEmpty())
        return;
    g.setColour(text);
    g.setFont(juce::Font(10.0f));
    if (vertical)
        g.drawText(label, juce::Rectangle<float>(0.0f, p - float(thumbRadius / 2), w, 2.0f * r),
                   juce::Justification::centred, true);
    else
        g.drawText(label, juce::Rectangle<float>(p - r, 0.0f, 2.0f * r, h), juce::Justification::centred, true);
}

// The initial value is sent asynchronously, so it arrives after construction, when an owner has
// had the chance to connect to valueSignal.
VolumeSlider::VolumeSlider()
{
    setLookAndFeel(&look);
    slider.setRange(0.0, 1.0);
    slider.addListener(this);
    addAndMakeVisible(slider);
    // The first value signal carries full volume.
    slider.setValue(1.0, juce::sendNotificationAsync);
}

VolumeSlider::~VolumeSlider()
{
    // The popup can be destroyed while still open, so the desktop must drop its pointer here too.
    if (listeningToDesktop)
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
    slider.removeListener(this);
    // The look is a member, so it must be detached before members are destroyed.
    setLookAndFeel(nullptr);
}

void VolumeSlider::show()
{
    // Entering the modal state also makes the popup visible. The last argument keeps JUCE from
    // deleting it on dismissal, as its owner may hold it by value.
    enterModalState(true, nullptr, false);
    if (!listeningToDesktop)
    {
        juce::Desktop::getInstance().addGlobalMouseListener(this);
        listeningToDesktop = true;
    }
    shownSignal.signal();
}

void VolumeSlider::hide()
{
    if (listeningToDesktop)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
        listeningToDesktop = false;
    }
    // Leaving the modal state does not hide a component, hence the separate setVisible. Calling
    // hide() on a closed popup does no harm.
    exitModalState(0);
    setVisible(false);
}

void VolumeSlider::resized()
{
    slider.setBounds(getLocalBounds());
}

void VolumeSlider::paint(juce::Graphics&)
{
}

void VolumeSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Desktop events also arrive while another modal component is on top; the wheel is then left
    // alone.
    if (juce::Component::getCurrentlyModalComponent() == this)
        slider.mouseWheelMove(e, wheel);
}

void VolumeSlider::inputAttemptWhenModal()
{
    // Only reports the click; the popup stays open until hide() is called.
    outsideClickSignal.signal();
}

void VolumeSlider::sliderValueChanged(juce::Slider*)
{
    valueSignal.signal(slider.getValue());
}

} // namespace tarnel
