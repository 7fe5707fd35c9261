/*
 * Keeps a slider's track gradient in step with the colour whose channel it edits. Attaching finds
 * the colour through its channel and registers this slider as a listener; updates then rebuild the
 * gradient and repaint. Detaching and destruction both go through leaveColor to end that
 * registration.
 */
#include "qn/widgets/QNParamColorSliderComponent.h"

#include "qn/look/QNKestrovaLookAndFeel.h"
#include "qn/look/QNSliderLooks.h"
#include "qn/widgets/QNColourUtils.h"

namespace qn {

namespace {

// The control type of a slider that fills its track up to the thumb.
constexpr long long filledTrackControlType = 14;

} // namespace

ParamColorSliderComponent::ParamColorSliderComponent(const juce::String& componentName, int colourChannel)
    : ParamBasicSliderComponent(componentName, true), channel(colourChannel)
{
    setRange(0.0, 1.0, 0.0);
    if (auto* holder = KestrovaLookAndFeel::getInstance())
        setLookAndFeel(holder->getColorSliderLookAndFeel());
    updateGradient();
}

ParamColorSliderComponent::~ParamColorSliderComponent()
{
    leaveColor();
    setLookAndFeel(nullptr);
}

// Null when nothing is attached or the parameter is not a colour channel.
zk::ParamColor* ParamColorSliderComponent::getColorParam() const
{
    return colorChannel ? colorChannel->getParamColor() : nullptr;
}

void ParamColorSliderComponent::paramAttached()
{
    colorChannel = std::dynamic_pointer_cast<zk::ParamColorChannel>(getParam());
    if (auto* colour = getColorParam())
    {
        colour->addListener(*this, true);
        listenedColor = colour;
    }
    const auto it = style.find(style::control_type::id);
    const long long* type = it == style.end() ? nullptr : std::get_if<long long>(&it->second.getValue());
    // Decided anew at each attach, so a value given to setFillsTrack lasts only until then. A
    // missing or non-integer style entry means false.
    fillsTrack = type != nullptr && *type == filledTrackControlType;
    ParamBasicSliderComponent::paramAttached();
    updateGradient();
}

void ParamColorSliderComponent::onParamDetached()
{
    ParamBasicSliderComponent::onParamDetached();
    leaveColor();
}

// Can run twice, on detach and again on destruction: the nulled pointer makes the second call do
// nothing. The listener is removed while the channel that led to the colour is still held.
void ParamColorSliderComponent::leaveColor()
{
    if (listenedColor != nullptr)
        listenedColor->removeListener(*this);
    listenedColor = nullptr;
    colorChannel.reset();
}

void ParamColorSliderComponent::valueUpdated(zk::ParamBase&, zk::ChangeInfo)
{
    updateGradient();
}

void ParamColorSliderComponent::updateGradient()
{
    zk::Color base;
    if (auto* colour = getColorParam())
        base = channel == 6 ? colour->getColorWithFullBrightness()
             : channel == 5 ? colour->getColorWithFullSaturation()
                            : colour->color();
    // A negative channel counts as 0; converted straight to unsigned it would become a huge
    // number.
    gradient = createChannelGradient(unsigned(std::max(0, channel)), base);
    repaint();
}

} // namespace qn
