#pragma once

#include "params/parameters/ZKColorPalette.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"

#include <memory>
#include <string>

namespace zk {

class ParamColor;
class ParamContainer;

// One channel of a colour parameter (red, green, blue, alpha, hue, saturation or brightness) as a
// range parameter over 0..1 that knows its channel and its colour parameter.
class ParamColorChannel : public ParamRange
{
public:
    ParamColorChannel(const std::string& name, int channel, double value, const ValueRange<double>& range);
    ~ParamColorChannel() override = default;

    void setParamColor(ParamColor* color) { paramColor = color; }
    ParamColor* getParamColor() const { return paramColor; }
    int getChannel() const { return channel; }

    // The channel goes back to its default and the colour follows it, even when the channel's own
    // notification was silent.
    void resetToDefault(const ValueChangeInfo& info) override;

private:
    ParamColor* paramColor = nullptr;
    int channel;
};

// A colour edited two ways at once and kept consistent: through seven channel sub-parameters in
// its container "Channels" (a channel change recomputes the colour, a colour change the channels),
// and through its palette, which its normalised position selects from (stepwise or blended).
//
// Changes it makes to its channels and its palette carry it as originator, and it ignores their
// echo. No lock of its own: every change runs on the thread that makes it.
class ParamColor : public RangedParam<Color>, public ParamListener
{
public:
    enum ColorChannel : int32_t
    {
        Red = 0,
        Green = 1,
        Blue = 2,
        Alpha = 3,
        Hue = 4,
        Saturation = 5,
        Brightness = 6,
    };
    // Which part of the colour an edit came from, and so which channels follow it.
    enum ChangeOrigin : int32_t
    {
        FromColor = 0,
        FromRGB = 1,
        FromHSV = 2,
        FromAlpha = 3,
    };
    // Stored and saved only; editors decide what it means.
    using ChannelMode = int32_t;

    ParamColor(const std::string& name, const Color& color, ChannelMode mode = 2);
    ~ParamColor() override;

    Color color() const { return value.load(); }
    // Indices other than 1 to 6 give the red channel.
    std::shared_ptr<ParamColorChannel> getChannel(int channel) const;
    const std::shared_ptr<ParamContainer>& getChannelContainer() const { return channelContainer; }
    Color getColorWithFullSaturation() const;
    Color getColorWithFullBrightness() const;

    void setChannelMode(ChannelMode mode) { channelMode = mode; }
    ChannelMode getChannelMode() const { return channelMode; }
    void enablePalette(bool enable) { paletteEnabled = enable; }
    bool isPaletteEnabled() const { return paletteEnabled; }
    void setAnimationInterpolated(bool interpolated);
    bool isAnimationInterpolated() const { return animationInterpolated; }

    ColorPalette* getColorPalette() { return &palette; }
    const ColorPalette* getColorPalette() const { return &palette; }
    void clearColorPalette() { palette.clear(); }

    // ParamBase and the ranged base.
    void pathChanged() override;
    bool needsToWriteStateDerived() override { return true; }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void reset(ChangeSource source, bool resetAnimation) override;
    void resetToDefault(const ValueChangeInfo& info) override;
    bool isAtDefault() const override { return false; }
    void absoluteValueChangedDerived(ValueChangeInfo info) override;
    Color denormalized(double normalized) const override;
    double normalized(Color) const override { return 0.0; }
    void normalizedValueChanged(ValueChangeInfo info) override;

    // ParamListener: one of the channels changed.
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // From a "ParamColor" element with "name", "channelmode" and "color"; null when one is missing
    // or unreadable. The caller owns the result.
    static ParamColor* createParamFromXmlNode(const XmlNode* node);

private:
    std::shared_ptr<ParamColorChannel> addSubParam(const std::string& name, int channel, double channelValue);
    void setValueInternal(const Color& c, ValueChangeInfo info, ChangeOrigin origin);
    void onChannelsModified(const Color& c, ValueChangeInfo info);
    void onPaletteUpdated();
    void onPaletteDestroyed();

    std::shared_ptr<ParamContainer> channelContainer;
    std::shared_ptr<ParamColorChannel> redChannel, greenChannel, blueChannel, alphaChannel, hueChannel,
        saturationChannel, brightnessChannel;
    bool animationInterpolated = false;
    Delegate<> paletteDelegate;
    // Clears the description's palette pointer before the palette goes.
    Delegate<> paletteDestroyedDelegate;
    ChannelMode channelMode;
    bool paletteEnabled = false;
    // Last: destroyed first, while the members its signals reach still live.
    ColorPalette palette;
};

} // namespace zk
