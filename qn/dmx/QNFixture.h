#pragma once

#include "core/xml/ZKXmlCapable.h"
#include "qn/dmx/QNDalgrid.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamContainer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace qn {

class ParamFixturePixels;

// The definition of one kind of DMX device: parameters in channel order, each one channel, at
// most one of them a pixel area (width x height groups of its colour format's length). Every
// fixture lives in its own XML file, written again after every change unless it is loading or its
// saving is disabled (the private copies of fixture instances).
//
// Parameter kinds for addParam: 1 the pixel area, 2 a float that writes no channel, 3 a range
// 0 ... 255, 4 an int choice that starts on "No Value" (-1, written as 255).
//
// Fixture files come from outside: a read never fails on a field, it logs and falls back, and the
// pixel area's sizes and gamma are held to their limits whatever the file stores.
class Fixture : public zk::XmlCapable, public zk::ParamListener, public zk::ParamContainerListener
{
public:
    enum Kind : int
    {
        KindPixels = 1,
        KindFloat = 2,
        KindRange = 3,
        KindChoice = 4,
    };

    Fixture(const juce::File& file, bool addDefaultPixels);
    ~Fixture() override;

    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Null when the document holds no "Fixture" element.
    static std::shared_ptr<Fixture> createFromXml(const juce::File& file, const zk::XmlNode& document);
    bool loadFromXml(const zk::XmlNode& node);

    std::string addParam(int kind, int afterIndex);
    bool removeParam(const std::string& name);
    void removeAllParams();
    bool addChoice(const std::string& paramName, const std::string& choiceName, int value);
    std::shared_ptr<zk::ParamContainer> getParams() const { return params; }
    std::shared_ptr<zk::ParamChoice<std::string>> getColorFormatParam() const;

    bool setPixelWidth(int width);
    bool setPixelHeight(int height);
    void setColorFormat(const std::string& format);
    void setDistribution(int code);
    void setGamma(double gamma);
    int getPixelWidth() const;
    int getPixelHeight() const;
    const std::string& getColorFormat() const;
    int getDistribution() const;
    double getGamma() const;
    std::vector<int> getPixelMapping() const;
    int getChannelsPerPixel() const;
    std::string getPixelsParamName() const;

    // A fixture's channel numbers are 16-bit, as are a Dalgrid's: a file of more parameters or
    // channels than that is refused when it loads, with an error naming it.
    static constexpr int64_t maxChannels = UINT16_MAX;

    uint16_t getNumChannels() const { return numChannels.load(std::memory_order_acquire); }
    int getNumPixelChannels() const;
    int getNumChannelsOfParam(int index) const;
    int getParamStartChannel(int index) const;
    int getPixelsStartChannel() const;
    // The total saturates at 65535: an area too large for any universe must never count small.
    void updateNumChannels();

    juce::String getUuidString() const;
    void regenerateUuid();
    const std::string& getName() const { return name; }
    const juce::File& getFile() const { return file; }
    juce::Time getLastModified() const { return lastModified; }

    bool save();
    void disableSaving() { savingDisabled = true; }
    void enableSaving() { savingDisabled = false; }
    bool isSavingEnabled() const { return !savingDisabled; }

    bool setName(const juce::String& newName, juce::String& newFileName);
    // Moves the file within its folder; a base name that is empty, holds a path separator or is
    // "." or ".." is refused.
    bool renameFile(const juce::String& baseName);
    void copyFrom(const Fixture& other);

    // Writes the parameters and pixels into the Dalgrid's channels from startChannel (0-based);
    // pixels: width x height pixels of four bytes (blue, green, red, alpha) in row order, or
    // null. False when the fixture ran past channel 512. Chain positions at or beyond the number
    // of pixels converted are skipped; converted positions no image pixel reached are black.
    bool writeToUniverse(Dalgrid& dalgrid, uint16_t startChannel, const uint8_t* pixels,
                         size_t pixelBytes) const;

    // From the pixel parameter after a change of its area.
    void pixelAreaChanged();

    // XmlCapable.
    void pathChanged() override;
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    // ParamListener, ParamContainerListener.
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    std::shared_ptr<zk::ParamBase> createParamForNode(zk::ParamContainer& container,
                                                      const zk::XmlNode& node) override;

private:
    // writeToUniverse's work on a copy of the channels; relative ends as the channels it spans.
    bool writeToChannels(Dalgrid::Channels& channels, int64_t& relative, uint16_t startChannel,
                         const uint8_t* pixels, size_t pixelBytes) const;
    void listenToParams();
    // The channels of every parameter, not saturated.
    int64_t countChannels() const;
    // Clears the parameters without saving.
    void removeAllParamsQuietly();

    juce::File file;
    std::shared_ptr<zk::ParamContainer> params;
    ParamFixturePixels* pixels = nullptr;
    bool loading = false;
    bool savingDisabled = false;
    juce::Time lastModified;
    juce::Uuid uuid;
    std::string name;
    std::atomic<uint16_t> numChannels{0};
    std::vector<zk::ParamBase*> listenedTo;
    std::unordered_set<const zk::ParamBase*> listening;
};

} // namespace qn
