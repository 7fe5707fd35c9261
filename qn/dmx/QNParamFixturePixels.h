#pragma once

#include "qn/dmx/QNDMXColorConverter.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class Fixture;

// The pixel area of a fixture: "Width" and "Height" (1 to 512), "Color Format", "Distribution"
// (a code of QNFixturePixelMapping.h) and "Gamma" (1 to 3), saved inside one
// "ParamFixturePixels" element. It keeps the chain-order table of the area, made again after
// width, height or distribution change, and saves its fixture after distribution and gamma
// changes that do not come from reading.
//
// Fixture files come from outside: whatever range or value a file stores, width and height stay
// whole numbers in 1 ... 512 and gamma in 1 ... 3 after a read.
class ParamFixturePixels : public zk::ParamBase, private zk::ParamListener
{
public:
    explicit ParamFixturePixels(Fixture& fixture);
    ~ParamFixturePixels() override;

    const std::string& getParamNodeName() const override;
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    void setWidth(int width);
    void setHeight(int height);
    void setColorFormat(const std::string& format);
    void setDistribution(int code);
    void setGamma(double gamma);

    int getWidth() const;
    int getHeight() const;
    const std::string& getColorFormat() const { return colorFormat; }
    // The format's converter, looked up when the format changes (converters are kept for good).
    DMXColorConverter::ColorConverter& getConverter() const { return *converter; }
    int getDistribution() const;
    double getGamma() const;
    // In row order, each pixel's position along the chain. Read in place by the writer.
    const std::vector<int>& getMapping() const { return mapping; }
    // Whether the last read found a size or gamma outside the limits.
    bool wasHeldToLimits() const { return heldToLimits; }

    const std::shared_ptr<zk::ParamChoice<std::string>>& getColorFormatParam() const { return format; }
    const std::shared_ptr<zk::ParamRange>& getWidthParam() const { return width; }
    const std::shared_ptr<zk::ParamRange>& getHeightParam() const { return height; }
    const std::shared_ptr<zk::ParamRange>& getGammaParam() const { return gamma; }
    const std::shared_ptr<zk::ParamChoice<int>>& getDistributionParam() const { return distribution; }

private:
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    bool holdToRanges();
    void remap();
    void formatChanged();

    Fixture& fixture;
    std::shared_ptr<zk::ParamRange> width;
    std::shared_ptr<zk::ParamRange> height;
    std::shared_ptr<zk::ParamChoice<std::string>> format;
    std::shared_ptr<zk::ParamChoice<int>> distribution;
    std::shared_ptr<zk::ParamRange> gamma;
    // A copy of the format's value, so the writer reads it in place.
    std::string colorFormat = "rgb";
    DMXColorConverter::ColorConverter* converter = nullptr;
    std::vector<int> mapping;
    bool reading = false;
    bool heldToLimits = false;
};

} // namespace qn
