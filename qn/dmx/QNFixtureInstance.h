#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKParamBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {
class ParamContainer;
class ParamRange;
template <typename T>
class ParamChoice;
} // namespace zk

namespace qn {

class Dalgrid;
class Fixture;
class FixtureInstance;

class FixtureInstanceListener
{
public:
    virtual ~FixtureInstanceListener() = default;
    virtual void fixtureChanged(FixtureInstance& instance, bool pixelSizeChanged) = 0;
    virtual void fixtureInstanceDeleted(FixtureInstance& instance) = 0;
};

// One device placed in a Dalgrid: it chooses a library fixture by uuid ("Fixture", "" for none)
// and keeps a private copy of it, whose parameter values are this instance's own and which never
// saves itself; it has a 1-based "Start Channel" and the latest pixel image for the fixture's
// area, and writes itself into its Dalgrid's channels when asked.
//
// Every operation but getFixture takes the instance's recursive lock. The library's lock is
// taken for short look-ups while it is held, never the other way round. "Fixture" and
// "Start Channel" are not part of the instance's element: their owner stores them beside it and
// restores "Fixture" before the element is read.
class FixtureInstance : public zk::XmlCapable,
                        public zk::Broadcaster<FixtureInstanceListener, 64, 64>,
                        public zk::ParamListener
{
public:
    // Uuid text (32 hex digits) and display name.
    using ValidFixture = std::pair<std::string, std::string>;

    explicit FixtureInstance(Dalgrid& dalgrid);
    // Tells the synchronous listeners only: calls queued for the others go with the broadcaster.
    ~FixtureInstance() override;

    FixtureInstance(const FixtureInstance&) = delete;
    FixtureInstance& operator=(const FixtureInstance&) = delete;

    static void getValidFixtures(std::vector<ValidFixture>& fixtures);
    // "Dummy Fixture" (value ""), then the library's fixtures in library order.
    void updateFixtureChoices();
    // Copies the chosen library fixture when forced or when the library's is newer; true when it
    // copied. A chosen fixture missing from the library falls back to none.
    bool applySelectedFixture(bool force);
    void refresh();
    // None when the fixture is null or not offered.
    void setFixture(const std::shared_ptr<Fixture>& fixture);

    std::string getFixtureName() const;
    Fixture& getFixture() { return *fixture; }
    std::shared_ptr<zk::ParamChoice<std::string>> getFixtureParam() const { return fixtureParam; }
    std::shared_ptr<zk::ParamRange> getStartChannelParam() const { return startChannelParam; }
    // A new container of the copy's parameters, the same objects.
    std::shared_ptr<zk::ParamContainer> getParams() const;
    Dalgrid& getDalgrid() const { return dalgrid; }

    uint16_t getNumChannels() const;
    // 65535 when the fixture has no pixel area.
    uint16_t getNumPixelChannels() const;
    uint16_t getChannelsPerPixel() const;
    std::string getColorFormat() const;
    uint16_t getPixelWidth() const;
    uint16_t getPixelHeight() const;

    // 0-based, at most 511.
    uint16_t getStartChannel() const;
    // Held to 0 ... 511.
    void setStartChannel(int zeroBased);

    // The stored image as width x height x 4 bytes, zero where it holds none.
    void getPixels(std::vector<uint8_t>& bytes, uint16_t& width, uint16_t& height) const;
    // The image: blue, green, red, alpha per pixel in row order, byteSize bytes in all. The
    // instance keeps at most the fixture's area of it and writes what it holds into the Dalgrid;
    // an image smaller than the area is kept as it is, and validate says so. Null empties the
    // stored image and writes nothing.
    void updateDmx(const uint8_t* pixels, size_t byteSize);
    // The pixel channels become 0.
    void updateDmxWithoutPixels();
    // 1: the fixture runs past channel 512; 2 (only with checkPixels and a pixel area): the
    // stored image is not the area's size; else 0.
    int validate(bool checkPixels) const;
    bool isValid(bool checkPixels) const { return validate(checkPixels) == 0; }

    // XmlCapable: the copy's complete "Fixture" element.
    void pathChanged() override {}
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    // ParamListener.
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

private:
    void fixtureChoiceChanged(zk::ParamBase& param, bool tellLibrary);

    Dalgrid& dalgrid;
    mutable zk::CriticalSection lock{ false, "FixtureInstance::Pimpl" };
    std::shared_ptr<zk::ParamChoice<std::string>> fixtureParam;
    std::shared_ptr<zk::ParamRange> startChannelParam;
    std::string selectedUuid;
    std::unique_ptr<Fixture> fixture;
    std::vector<uint32_t> pixels;
};

} // namespace qn
