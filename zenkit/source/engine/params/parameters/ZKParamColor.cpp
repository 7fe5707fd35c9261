/*
 * Keeps one colour, its seven channel parameters and its palette in step. An edit to a channel
 * arrives in valueChanged, which builds the new colour and hands it to setValueInternal; a change
 * of the whole colour enters there through absoluteValueChangedDerived. setValueInternal silently
 * writes the channels the edit left out of date, tells their listeners with this object as
 * originator, and ends in onChannelsModified, which stores the colour and notifies the colour's
 * own listeners. The originator is what breaks the loop, since valueChanged drops changes that
 * carry it.
 */
#include "params/parameters/ZKParamColor.h"

#include "params/parameters/ZKParamContainer.h"

namespace zk {

ParamColorChannel::ParamColorChannel(const std::string& name, int channelIndex, double channelValue,
                                     const ValueRange<double>& range)
    : ParamRange(name, channelValue, range), channel(channelIndex)
{
}

void ParamColorChannel::resetToDefault(const ValueChangeInfo& info)
{
    setValueNormalized(normalized(defaultValue), info);
    // The pointer is null until setParamColor is called; a channel without a colour just resets
    // itself.
    if (paramColor)
        paramColor->valueChanged(*this, ChangeInfo());
}

ParamColor::ParamColor(const std::string& name, const Color& color, ChannelMode mode)
    : RangedParam<Color>(name, color, color, {}), paletteDelegate(this, &ParamColor::onPaletteUpdated, TTM_IMMEDIATE),
      paletteDestroyedDelegate(this, &ParamColor::onPaletteDestroyed, TTM_IMMEDIATE), channelMode(mode), palette(*this)
{
    palette.changedSignal.attachDelegate(&paletteDelegate);
    palette.destroyedSignal.attachDelegate(&paletteDestroyedDelegate);
    nodeName = "ParamColor";
    palette.getColors()->setDefaultChangeType(ChangeType_AlwaysNotify);
    channelContainer = std::make_shared<ParamContainer>("Channels", true);
    // Hue, saturation and brightness are derived from the same colour, so all seven channels start
    // out consistent: pure red gives red 1, green 0, blue 0 and hue 0, saturation 1, brightness 1.
    const TVec3<float> hsv = color.toHSV();
    redChannel = addSubParam("Red", Red, color.r);
    greenChannel = addSubParam("Green", Green, color.g);
    blueChannel = addSubParam("Blue", Blue, color.b);
    hueChannel = addSubParam("Hue", Hue, hsv.x);
    saturationChannel = addSubParam("Saturation", Saturation, hsv.y);
    brightnessChannel = addSubParam("Brightness", Brightness, hsv.z);
    alphaChannel = addSubParam("Alpha", Alpha, color.a);
    // The range refers to this palette and is given the interpolation flag as it is now, which is
    // why setAnimationInterpolated updates the range as well and onPaletteDestroyed drops it.
    animationTarget.getDescription()->emplaceRange<ColorRange>(palette, animationInterpolated);
    animationTarget.descriptionChanged();
}

ParamColor::~ParamColor()
{
    // The channels are shared and may outlive this colour, so its listener entry and its animator
    // links are taken out of each one here.
    channelContainer->forEachParam([this](ParamBase& channel) {
        getAnimator().removeSubAnimator(channel.getAnimator());
        channel.removeListener(static_cast<ParamListener&>(*this));
    });
}

std::shared_ptr<ParamColorChannel> ParamColor::addSubParam(const std::string& name, int channel, double channelValue)
{
    auto param = channelContainer->addParamColorChannel(name, channel, channelValue, true);
    // The channel got its value in its constructor, so hooking it up changes nothing. valueChanged
    // must not run before all seven exist: a hue change also reads the saturation, brightness and
    // alpha pointers.
    param->addListener(static_cast<ParamListener&>(*this), false);
    param->setParamColor(this);
    getAnimator().addSubAnimator(param->getAnimator());
    return param;
}

std::shared_ptr<ParamColorChannel> ParamColor::getChannel(int channel) const
{
    switch (channel)
    {
    case Green: return greenChannel;
    case Blue: return blueChannel;
    case Alpha: return alphaChannel;
    case Hue: return hueChannel;
    case Saturation: return saturationChannel;
    case Brightness: return brightnessChannel;
    default: return redChannel;
    }
}

// Hue, brightness and alpha are read from the channels. With hue 0, saturation 0.5 and brightness
// 0.4 the result is the full red of that brightness, 0.4, 0, 0.
Color ParamColor::getColorWithFullSaturation() const
{
    return Color::getHSV(static_cast<float>(hueChannel->getValue()), 1.0f,
                         static_cast<float>(brightnessChannel->getValue()))
        .withAlpha(static_cast<float>(alphaChannel->getValue()));
}

Color ParamColor::getColorWithFullBrightness() const
{
    return Color::getHSV(static_cast<float>(hueChannel->getValue()), static_cast<float>(saturationChannel->getValue()),
                         1.0f)
        .withAlpha(static_cast<float>(alphaChannel->getValue()));
}

void ParamColor::valueChanged(ParamBase& param, ChangeInfo info)
{
    // A read is ignored because readStateDerived takes the colour from its own attribute. The
    // originator test stops the echo of setValueInternal, which would otherwise start again for
    // each channel it updates.
    if (info.stateChange == StateChange_Read || info.originator == static_cast<void*>(this))
        return;
    Color c;
    ChangeOrigin origin;
    // An RGB edit replaces one component of the stored colour: from 0.2, 0.4, 0.6 a green of 0.8
    // makes 0.2, 0.8, 0.6, and hue, saturation and brightness then follow as FromRGB.
    if (&param == redChannel.get())
        c = value.load().withRed(static_cast<float>(redChannel->getValue())), origin = FromRGB;
    else if (&param == greenChannel.get())
        c = value.load().withGreen(static_cast<float>(greenChannel->getValue())), origin = FromRGB;
    else if (&param == blueChannel.get())
        c = value.load().withBlue(static_cast<float>(blueChannel->getValue())), origin = FromRGB;
    else if (&param == hueChannel.get() || &param == saturationChannel.get() || &param == brightnessChannel.get())
    {
        // Built from the channels and not from the stored colour: once brightness is 0 the stored
        // colour is black and has no hue left, while the hue channel still holds one.
        c = Color::getHSV(static_cast<float>(hueChannel->getValue()), static_cast<float>(saturationChannel->getValue()),
                          static_cast<float>(brightnessChannel->getValue()))
                .withAlpha(static_cast<float>(alphaChannel->getValue()));
        origin = FromHSV;
    }
    else if (&param == alphaChannel.get())
        c = value.load().withAlpha(static_cast<float>(alphaChannel->getValue())), origin = FromAlpha;
    else
        return;
    setValueInternal(c, ValueChangeInfo(info.source, -1.0), origin);
}

void ParamColor::setValueInternal(const Color& c, ValueChangeInfo info, ChangeOrigin origin)
{
    const ChangeInfo told(info.source, StateChange_Value, static_cast<void*>(this), -1.0);
    const TVec3<float> hsv = c.toHSV();
    auto update = [&](const std::shared_ptr<ParamColorChannel>& channel, float component) {
        // The silent set above leaves the telling to this call, which runs only when the value
        // changed and names this object as originator. The qualified call bypasses overrides of
        // stateChanged.
        if (channel->setValue(component, ValueChangeInfo(ChangeType_Silent, -1.0)))
            channel->ParamBase::stateChanged(told);
    };
    auto updateHSV = [&] {
        update(hueChannel, hsv.x);
        update(saturationChannel, hsv.y);
        update(brightnessChannel, hsv.z);
    };
    auto updateRGB = [&] {
        update(redChannel, c.r);
        update(greenChannel, c.g);
        update(blueChannel, c.b);
    };
    // The group an edit came from is not written back. If a saturation of 0 were sent through the
    // colour and back, the grey would wipe out the hue the user had chosen. An alpha edit affects
    // no other channel.
    switch (origin)
    {
    case FromColor:
        updateHSV();
        updateRGB();
        update(alphaChannel, c.a);
        break;
    case FromRGB:
        updateHSV();
        update(alphaChannel, c.a);
        break;
    case FromHSV:
        updateRGB();
        update(alphaChannel, c.a);
        break;
    case FromAlpha: break;
    }
    onChannelsModified(c, info);
}

void ParamColor::onChannelsModified(const Color& c, ValueChangeInfo info)
{
    value = c;
    // A default change type is first resolved to this parameter's own, so that the test below sees
    // a concrete type. A silent change therefore stores the colour and tells no one.
    info.replaceDefaultType(getDefaultChangeType());
    if (info.changeType == ChangeType_NotifyOnChange || info.changeType == ChangeType_AlwaysNotify)
        ParamBase::stateChanged(ChangeInfo(info.source, StateChange_Value, -1.0));
}

void ParamColor::absoluteValueChangedDerived(ValueChangeInfo info)
{
    // The stored colour is taken as the new truth and all other channels are derived from it.
    const Color current = value;
    setValueInternal(current, info, FromColor);
}

Color ParamColor::denormalized(double position) const
{
    return animationInterpolated ? palette.mixedColorAt(position) : palette.colorAt(position);
}

void ParamColor::normalizedValueChanged(ValueChangeInfo info)
{
    // Marked as ours so that the palette does not feed the position back into the colour.
    palette.getColors()->setValueNormalized(valueNormalized, info.withOriginator(static_cast<void*>(this)));
}

void ParamColor::setAnimationInterpolated(bool interpolated)
{
    animationInterpolated = interpolated;
    getAnimator().queueUpdate();
    ParamBase::stateChanged(ChangeInfo(StateChange_Interpolation, -1.0));
    // The flag lives in two places: here for denormalized, and in the range for those who use the
    // description. descriptionChanged comes after both are set, so they find the new value.
    if (auto* range = animationTarget.getDescription()->getRange<ColorRange>())
        range->interpolated = interpolated;
    animationTarget.descriptionChanged();
}

// An edited palette changes what a position selects but leaves the stored colour alone, so this
// reports a change of appearance and not of value.
void ParamColor::onPaletteUpdated()
{
    animationTarget.descriptionChanged();
    ParamBase::stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
}

void ParamColor::onPaletteDestroyed()
{
    // Holders of the shared description must not follow a pointer to a palette that is going.
    if (animationTarget.getDescription()->getRange<ColorRange>())
        animationTarget.getDescription()->range.reset();
}

void ParamColor::reset(ChangeSource source, bool resetAnimation)
{
    ParamBase::reset(source, resetAnimation);
    channelContainer->forEachParam([&](ParamBase& channel) { channel.reset(source, resetAnimation); });
}

void ParamColor::resetToDefault(const ValueChangeInfo& info)
{
    // The colour is not set here: each channel's own resetToDefault calls back into valueChanged,
    // and the colour ends up where the channels' defaults put it.
    channelContainer->forEachParam([&](ParamBase& channel) { channel.resetToDefault(info); });
}

void ParamColor::pathChanged()
{
    ParamBase::pathChanged();
    // The container takes the colour's path unchanged and adds no level of its own, while the
    // palette derives its path from it.
    channelContainer->setPath(getPath(), false);
    palette.setPathByParent(getPath(), "palette");
}

XmlNode* ParamColor::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = RangedParam<Color>::writeStateDerived(pool, force);
    element->append_attribute(createAttribute(pool, "channelmode", static_cast<int>(channelMode)));
    element->append_attribute(createAttribute(pool, "paletteEnabled", paletteEnabled));
    element->append_attribute(createAttribute(pool, "color", value.load()));
    element->append_attribute(createAttribute(pool, "interpolated", animationInterpolated));
    // Either child may return null, as a container without parameters does, and is then left out.
    if (XmlNode* channels = channelContainer->writeState(pool, force))
        element->append_node(channels);
    if (XmlNode* saved = palette.writeState(pool, force))
        element->append_node(saved);
    return element;
}

void ParamColor::readStateDerived(const XmlNode* node)
{
    RangedParam<Color>::readStateDerived(node);
    detail::readAttributeIfReadable(node, "channelmode", channelMode);
    // Starting from the current colour keeps it when the attribute is absent. It is stored
    // directly, without updating the channels, because they are read from their own elements next.
    Color read = value.load();
    detail::readAttributeIfReadable(node, "color", read);
    value.store(read);
    channelContainer->findAndRead(node);
    detail::readAttributeIfReadable(node, "paletteEnabled", paletteEnabled);
    detail::readAttributeIfReadable(node, "interpolated", animationInterpolated);
    palette.findAndRead(node);
}

ParamColor* ParamColor::createParamFromXmlNode(const XmlNode* node)
{
    if (!node)
        return nullptr;
    const XmlAttribute* nameAttribute = node->first_attribute("name");
    int mode = 0;
    Color color;
    // Everything required is checked before the parameter is allocated, so a refused node leaves
    // nothing to free.
    if (!nameAttribute || !readAttribute(node->first_attribute("channelmode"), &mode) ||
        !readAttribute(node->first_attribute("color"), &color))
        return nullptr;
    auto* param = new ParamColor(std::string(nameAttribute->value(), nameAttribute->value_size()), color, mode);
    // The constructor took only name, colour and mode; this second pass over the node restores the
    // rest, such as the channels and the palette.
    param->readState(node, false);
    return param;
}

} // namespace zk
