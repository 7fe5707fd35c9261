#include "qn/dmx/QNParamFixturePixels.h"

#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixturePixelMapping.h"
#include "qn/dmx/QNFixtureSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qn {

namespace {

constexpr double maxSide = 512.0;

const std::pair<const char*, const char*> colorFormats[] = {
    {"RGB", "rgb"},   {"RBG", "rbg"},     {"GRB", "grb"},     {"GBR", "gbr"},   {"BRG", "brg"},
    {"BGR", "bgr"},   {"L", "l"},         {"RGBA", "rgba"},   {"RGBW", "rgbw"}, {"RGBWA", "rgbwa"},
    {"RGBAW", "rgbaw"}, {"GRBW", "grbw"}, {"WRGB", "wrgb"},   {"WARGB", "wargb"}, {"CMY", "cmy"}};

// Held to int's range in double first: a value past it has no int, and the cast would be undefined.
int nearest(double value)
{
    if (!(value == value))
        return 0;
    return int(std::clamp(std::floor(value + 0.5), double(INT32_MIN), double(INT32_MAX)));
}

// The value held to the range and to whole numbers; a NaN reads as the low end.
double holdTo(double value, double low, double high, bool whole)
{
    if (!(value == value))
        return low;
    value = std::clamp(value, low, high);
    return whole ? std::floor(value + 0.5) : value;
}

} // namespace

ParamFixturePixels::ParamFixturePixels(Fixture& owner)
    : zk::ParamBase("Pixels", {}), fixture(owner),
      width(std::make_shared<zk::ParamRange>("Width", 1.0, zk::ValueRange<double>(1.0, maxSide))),
      height(std::make_shared<zk::ParamRange>("Height", 1.0, zk::ValueRange<double>(1.0, maxSide))),
      format(std::make_shared<zk::ParamChoice<std::string>>("Color Format", "rgb", "rgb")),
      distribution(std::make_shared<zk::ParamChoice<int>>("Distribution", 85, 85)),
      gamma(std::make_shared<zk::ParamRange>("Gamma", 2.5, zk::ValueRange<double>(1.0, 3.0)))
{
    nodeName = getParamNodeName();
    for (const auto& [label, text] : colorFormats)
        format->addChoice(label, text);
    for (size_t i = 0; i < std::size(fixtureDistributionCodes); ++i)
        distribution->addChoice("EO" + std::to_string(i + 1), fixtureDistributionCodes[i]);
    for (zk::ParamBase* sub : std::initializer_list<zk::ParamBase*>{width.get(), height.get(), format.get(),
                                                                   distribution.get(), gamma.get()})
        sub->addListener(*this, false);
    formatChanged();
    remap();
}

ParamFixturePixels::~ParamFixturePixels()
{
    for (zk::ParamBase* sub : std::initializer_list<zk::ParamBase*>{width.get(), height.get(), format.get(),
                                                                   distribution.get(), gamma.get()})
        sub->removeListener(*this);
}

const std::string& ParamFixturePixels::getParamNodeName() const
{
    static const std::string name = "ParamFixturePixels";
    return name;
}

zk::XmlNode* ParamFixturePixels::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = zk::ParamBase::writeStateDerived(pool, force);
    for (zk::ParamBase* sub : std::initializer_list<zk::ParamBase*>{width.get(), height.get(), format.get(),
                                                                   distribution.get(), gamma.get()})
        sub->appendAndWrite(element, pool, true);
    return element;
}

void ParamFixturePixels::readStateDerived(const zk::XmlNode* node)
{
    reading = true;
    zk::ParamBase::readStateDerived(node);
    for (zk::ParamBase* sub : std::initializer_list<zk::ParamBase*>{width.get(), height.get(), format.get(),
                                                                   distribution.get(), gamma.get()})
        sub->findAndRead(node);
    heldToLimits = holdToRanges();
    // A stored value the parameter itself clamped on reading counts as held too.
    for (const zk::ParamRange* side : {width.get(), height.get(), gamma.get()})
        if (const zk::XmlNode* child = side->findNode(node))
            if (const zk::optional<std::string> text = zk::readFirstAttribute(child, "value"))
                if (std::strtod(text->c_str(), nullptr) != side->getValue())
                    heldToLimits = true;
    formatChanged();
    remap();
    reading = false;
}

bool ParamFixturePixels::holdToRanges()
{
    bool held = false;
    const auto hold = [&held](zk::ParamRange& param, double low, double high, bool whole) {
        const double value = param.getValue();
        const double kept = holdTo(value, low, high, whole);
        const auto range = param.getMinMaxRange();
        if (kept != value || range.min != low || range.max != high)
            held = true;
        param.setMinMaxRange(zk::ValueRange<double>(low, high), true, zk::ValueChangeInfo(zk::ChangeType_Silent));
        param.setValue(kept, zk::ValueChangeInfo(zk::ChangeType_Silent));
        param.setDefaultValue(holdTo(param.getDefaultValue(), low, high, whole));
    };
    hold(*width, 1.0, maxSide, true);
    hold(*height, 1.0, maxSide, true);
    hold(*gamma, 1.0, 3.0, false);
    return held;
}

void ParamFixturePixels::setWidth(int value)
{
    width->setValue(holdTo(double(value), 1.0, maxSide, true), zk::ValueChangeInfo());
}

void ParamFixturePixels::setHeight(int value)
{
    height->setValue(holdTo(double(value), 1.0, maxSide, true), zk::ValueChangeInfo());
}

void ParamFixturePixels::setColorFormat(const std::string& text)
{
    format->setValue(text, zk::ValueChangeInfo());
    formatChanged();
}

void ParamFixturePixels::setDistribution(int code)
{
    distribution->setValue(code, zk::ValueChangeInfo());
}

void ParamFixturePixels::setGamma(double value)
{
    gamma->setValue(holdTo(value, 1.0, 3.0, false), zk::ValueChangeInfo());
}

int ParamFixturePixels::getWidth() const
{
    return std::clamp(nearest(width->getValue()), 1, int(maxSide));
}

int ParamFixturePixels::getHeight() const
{
    return std::clamp(nearest(height->getValue()), 1, int(maxSide));
}

int ParamFixturePixels::getDistribution() const
{
    const int code = distribution->getValue();
    return isFixtureDistributionCode(code) ? code : 0;
}

double ParamFixturePixels::getGamma() const
{
    return std::clamp(double(nearest(gamma->getValue() * 100.0)) / 100.0, 1.0, 3.0);
}

void ParamFixturePixels::formatChanged()
{
    colorFormat = format->getValue();
    converter = &DMXColorConverter::getInstance().getConverter(colorFormat);
}

void ParamFixturePixels::remap()
{
    mapping = makeFixturePixelMapping(distribution->getValue(), getWidth(), getHeight());
}

void ParamFixturePixels::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    if (&param == format.get())
        formatChanged();
    if (&param == width.get() || &param == height.get() || &param == distribution.get())
        remap();
    if (reading)
        return;
    if (&param == gamma.get())
        FixtureSelection::getInstance().notifyGammaChanged(fixture);
    else
        fixture.pixelAreaChanged();
    if (&param == distribution.get() || &param == gamma.get())
        fixture.save();
}

} // namespace qn
