#include "qn/dmx/QNFixtureInstance.h"

#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn {

namespace {

const std::string dummyFixtureName = "Dummy Fixture";

} // namespace

FixtureInstance::FixtureInstance(Dalgrid& owner)
    : zk::XmlCapable("FixtureInstance", "FixtureInstance"), dalgrid(owner),
      fixtureParam(std::make_shared<zk::ParamChoice<std::string>>("Fixture", std::string(), std::string())),
      startChannelParam(std::make_shared<zk::ParamRange>("Start Channel", 1.0, zk::ValueRange<double>(1.0, 512.0))),
      fixture(std::make_unique<Fixture>(juce::File(), false))
{
    fixtureParam->setStorage(zk::XmlCapable::STORAGE_ALWAYS_UNMARKED);
    fixture->disableSaving();
    fixtureParam->addListener(*this, false);
    updateFixtureChoices();
}

FixtureInstance::~FixtureInstance()
{
    callListeners(&FixtureInstanceListener::fixtureInstanceDeleted, *this, zk::CallType::standard);
    fixtureParam->removeListener(*this);
}

void FixtureInstance::getValidFixtures(std::vector<ValidFixture>& fixtures)
{
    FixtureLibrary::getInstance().forEachFixture([&](uint64_t, const std::shared_ptr<Fixture>& each) {
        fixtures.emplace_back(each->getUuidString().toStdString(), each->getName());
    });
}

void FixtureInstance::updateFixtureChoices()
{
    std::vector<ValidFixture> valid;
    getValidFixtures(valid);
    zk::ScopedLock hold(lock);

    const auto& choices = fixtureParam->getChoices();
    bool same = choices.size() == valid.size() + 1;
    for (size_t i = 0; same && i < valid.size(); ++i)
        same = choices[i + 1].value == valid[i].first && choices[i + 1].getName() == valid[i].second;
    if (same)
        return;

    fixtureParam->clearChoices();
    fixtureParam->addChoice(dummyFixtureName, std::string());
    bool matched = false;
    for (const ValidFixture& each : valid)
    {
        fixtureParam->addChoice(each.second, each.first);
        if (!selectedUuid.empty() && each.first == selectedUuid)
        {
            fixtureParam->setValue(each.first, zk::ValueChangeInfo(zk::ChangeType_Silent));
            matched = true;
        }
    }
    if (!matched)
        fixtureParam->setValue(std::string(), zk::ValueChangeInfo());
    // Views and this instance rebuild on a reset.
    fixtureParam->stateChanged(zk::ChangeInfo(zk::ChangeSource::Unknown, zk::StateChange_Reset, -1.0));
}

bool FixtureInstance::applySelectedFixture(bool force)
{
    zk::ScopedLock hold(lock);
    const std::shared_ptr<Fixture> source =
        selectedUuid.empty() ? nullptr : FixtureLibrary::getInstance().getFixtureByUuid(juce::String(selectedUuid));
    const int oldWidth = fixture->getPixelWidth();
    const int oldHeight = fixture->getPixelHeight();
    if (source)
    {
        if (!force && !(fixture->getLastModified() < source->getLastModified()))
            return false;
        fixture->copyFrom(*source);
    }
    else
    {
        selectedUuid.clear();
        fixtureParam->setValue(std::string(), zk::ValueChangeInfo());
        fixture->removeAllParams();
    }
    const bool sizeChanged = fixture->getPixelWidth() != oldWidth || fixture->getPixelHeight() != oldHeight;
    callListeners(&FixtureInstanceListener::fixtureChanged, *this, sizeChanged, zk::CallType::standard);
    return source != nullptr;
}

void FixtureInstance::refresh()
{
    zk::ScopedLock hold(lock);
    updateFixtureChoices();
    applySelectedFixture(false);
}

void FixtureInstance::setFixture(const std::shared_ptr<Fixture>& chosen)
{
    zk::ScopedLock hold(lock);
    const std::string uuid = chosen ? chosen->getUuidString().toStdString() : std::string();
    if (chosen && fixtureParam->getChoiceIndexByValue(uuid) >= 0)
        fixtureParam->setValue(uuid, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
    else
        fixtureParam->setValue(std::string(), zk::ValueChangeInfo());
}

void FixtureInstance::fixtureChoiceChanged(zk::ParamBase& param, bool tellLibrary)
{
    if (&param != fixtureParam.get())
        return;
    zk::ScopedLock hold(lock);
    selectedUuid = fixtureParam->getValue();
    if (!applySelectedFixture(true))
        fixtureParam->setValue(std::string(), zk::ValueChangeInfo());
    if (tellLibrary)
        FixtureLibrary::getInstance().fixtureSaved(juce::String(selectedUuid));
}

void FixtureInstance::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    fixtureChoiceChanged(param, true);
}

void FixtureInstance::stateChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    fixtureChoiceChanged(param, false);
}

std::string FixtureInstance::getFixtureName() const
{
    zk::ScopedLock hold(lock);
    const std::string value = fixtureParam->getValue();
    for (const auto& choice : fixtureParam->getChoices())
        if (choice.value == value)
            return choice.getName();
    return dummyFixtureName;
}

std::shared_ptr<zk::ParamContainer> FixtureInstance::getParams() const
{
    zk::ScopedLock hold(lock);
    auto container = std::make_shared<zk::ParamContainer>("Params", false);
    for (const auto& param : fixture->getParams()->getParams())
        container->addParam(param, false);
    return container;
}

uint16_t FixtureInstance::getNumChannels() const
{
    zk::ScopedLock hold(lock);
    return fixture->getNumChannels();
}

uint16_t FixtureInstance::getNumPixelChannels() const
{
    zk::ScopedLock hold(lock);
    return static_cast<uint16_t>(fixture->getNumPixelChannels());
}

uint16_t FixtureInstance::getChannelsPerPixel() const
{
    zk::ScopedLock hold(lock);
    return static_cast<uint16_t>(fixture->getChannelsPerPixel());
}

std::string FixtureInstance::getColorFormat() const
{
    zk::ScopedLock hold(lock);
    return fixture->getColorFormat();
}

uint16_t FixtureInstance::getPixelWidth() const
{
    zk::ScopedLock hold(lock);
    return static_cast<uint16_t>(fixture->getPixelWidth());
}

uint16_t FixtureInstance::getPixelHeight() const
{
    zk::ScopedLock hold(lock);
    return static_cast<uint16_t>(fixture->getPixelHeight());
}

uint16_t FixtureInstance::getStartChannel() const
{
    zk::ScopedLock hold(lock);
    const auto zeroBased = static_cast<uint16_t>(static_cast<int>(std::floor(startChannelParam->getValue() + 0.5)) - 1);
    return std::min<uint16_t>(zeroBased, 511);
}

void FixtureInstance::setStartChannel(int zeroBased)
{
    zk::ScopedLock hold(lock);
    // The parameter does not hold its value to its range: a place past the end is the last channel.
    startChannelParam->setValue(double(std::clamp(zeroBased, 0, 511)) + 1.0, zk::ValueChangeInfo());
}

void FixtureInstance::getPixels(std::vector<uint8_t>& bytes, uint16_t& width, uint16_t& height) const
{
    zk::ScopedLock hold(lock);
    width = static_cast<uint16_t>(fixture->getPixelWidth());
    height = static_cast<uint16_t>(fixture->getPixelHeight());
    bytes.assign(size_t(width) * height * 4, 0);
    if (!pixels.empty())
        std::memcpy(bytes.data(), pixels.data(), std::min(bytes.size(), pixels.size() * 4));
}

void FixtureInstance::updateDmx(const uint8_t* image, size_t byteSize)
{
    zk::ScopedLock hold(lock);
    if (!image)
    {
        pixels.clear();
        return;
    }
    // The area may have changed since the caller sized the image: take no more than it holds.
    const size_t area = size_t(std::max(0, fixture->getPixelWidth())) * size_t(std::max(0, fixture->getPixelHeight()));
    pixels.resize(std::min(area, byteSize / 4));
    if (!pixels.empty())
        std::memcpy(pixels.data(), image, pixels.size() * 4);
    const auto start = static_cast<uint16_t>(std::clamp(startChannelParam->getValue() - 1.0, 0.0, 511.0));
    fixture->writeToUniverse(dalgrid, start, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
}

void FixtureInstance::updateDmxWithoutPixels()
{
    zk::ScopedLock hold(lock);
    const auto start = static_cast<uint16_t>(std::clamp(startChannelParam->getValue() - 1.0, 0.0, 511.0));
    fixture->writeToUniverse(dalgrid, start, nullptr, 0);
}

int FixtureInstance::validate(bool checkPixels) const
{
    zk::ScopedLock hold(lock);
    if (size_t(fixture->getNumChannels()) + getStartChannel() > Dalgrid::numChannels)
        return 1;
    const int width = fixture->getPixelWidth();
    const int height = fixture->getPixelHeight();
    if (!checkPixels || width <= 0 || height <= 0)
        return 0;
    return pixels.size() != size_t(width) * size_t(height) ? 2 : 0;
}

zk::XmlNode* FixtureInstance::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::ScopedLock hold(lock);
    zk::XmlNode* element = createElement(pool);
    if (zk::XmlNode* copy = fixture->writeState(pool, force))
        element->append_node(copy);
    return element;
}

void FixtureInstance::readStateDerived(const zk::XmlNode* node)
{
    zk::ScopedLock hold(lock);
    fixture->findAndRead(node);
    // The values stored for this instance, kept aside while the library's fixture is copied
    // afresh; they go back by name and kind onto the parameters it still has.
    zk::ParamContainer stored("", false);
    const std::string pixelsName = fixture->getPixelsParamName();
    for (const auto& param : fixture->getParams()->getParams())
        if (pixelsName.empty() || param->getName() != pixelsName)
        {
            param->setStorage(zk::XmlCapable::STORAGE_ALWAYS_UNMARKED);
            stored.addParam(param, false);
        }
    if (!applySelectedFixture(true))
        return;
    zk::XmlPool pool;
    if (zk::XmlNode* values = stored.writeState(pool, false))
        fixture->getParams()->readState(values, true);
}

} // namespace qn
