/*
 * Builds, loads, edits and saves a fixture, and turns its parameter values and an image into DMX
 * channel bytes. The order of the parameters in the container is the channel layout: start
 * channels and the total are sums over it, and writeToChannels walks it the same way. Edits to the
 * layout recount the channels before they save, and the loading flag blocks saves while a file is
 * read. The pixel area is also held as a raw pointer, which has to be cleared or found again
 * whenever the container's content is replaced.
 */
#include "qn/dmx/QNFixture.h"

#include "core/files/ZKFile.h"
#include "core/text/ZKStringUtils.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKLogger.h"
#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNDMXColorConverter.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "qn/dmx/QNFixtureSelection.h"
#include "qn/dmx/QNParamFixturePixels.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <unordered_set>

namespace qn {

namespace {

// getColorFormat returns a reference, so the answer for a fixture without a pixel area needs an
// object that outlives the call.
const std::string emptyFormat;

// A file that does not exist yet gets time 0, so it counts as older than one on disk.
juce::Time modificationTime(const juce::File& file)
{
    return file.existsAsFile() ? file.getLastModificationTime() : juce::Time(0);
}

// Names that differ only in case or in stripped characters share one key, and so one file name.
std::string fileKey(const juce::String& text)
{
    std::string key = text.toLowerCase().toStdString();
    zk::stringStripInvalidFilePathCharacters(key);
    return key;
}

} // namespace

// With addDefaultPixels the file is written during construction, since addParam saves. Code that
// is about to read an existing file has to pass false, as createFromXml does.
Fixture::Fixture(const juce::File& f, bool addDefaultPixels)
    : zk::XmlCapable("Fixture", "Fixture"), file(f), params(std::make_shared<zk::ParamContainer>("Params", false)),
      name(f.getFileNameWithoutExtension().toStdString())
{
    // The container's path is the uuid, so it has to be set again wherever the uuid changes.
    params->setPath(getUuidString().toStdString(), false);
    params->addListener(*this);
    lastModified = modificationTime(file);
    if (addDefaultPixels)
        addParam(KindPixels, -1);
}

Fixture::~Fixture()
{
    // The container is shared through getParams and can outlive the fixture, as can its
    // parameters; neither may keep this object as a listener.
    params->removeListener(*this);
    for (zk::ParamBase* param : listenedTo)
        param->removeListener(*this);
}

std::shared_ptr<Fixture> Fixture::createFromXml(const juce::File& file, const zk::XmlNode& document)
{
    auto fixture = std::make_shared<Fixture>(file, false);
    if (!fixture->loadFromXml(document))
        return {};
    return fixture;
}

// Replaces the present parameters with those of the document. On failure the fixture is left
// without parameters and with a channel count of 0, not with its former content.
bool Fixture::loadFromXml(const zk::XmlNode& node)
{
    removeAllParamsQuietly();
    // Each way out below has to reset this flag, or later edits would no longer reach the file.
    loading = true;
    const zk::XmlNode* element = node.first_node("Fixture");
    if (!element)
    {
        zk::logPrint(zk::ERROR, "%s%s", "loadFromXml", ": Cant load fixture, could not find fixture node.\n");
        loading = false;
        return false;
    }
    // Counted before anything is read: a file of more parameters than channels a fixture can
    // reach is refused whole, whatever it holds.
    size_t count = 0;
    if (const zk::XmlNode* stored = params->findNode(element))
        for (const zk::XmlNode* child = stored->first_node(); child; child = child->next_sibling())
            count += child->type() == rapidxml::node_element ? 1 : 0;
    if (count > size_t(maxChannels))
    {
        zk::logPrint(zk::ERROR, "loadFromXml: The fixture '%s' holds %zu parameters, more than the %lld channels a "
                                "fixture can reach; it was not loaded.",
                     file.getFullPathName().toRawUTF8(), count, static_cast<long long>(maxChannels));
        loading = false;
        return false;
    }
    readState(element, false);
    loading = false;
    // The parameter count alone does not bound the channels: a single area of 200 x 200 pixels in
    // a three-letter format takes 120000. The unsaturated total is compared, because numChannels
    // stops at 65535 and could never exceed the limit.
    const int64_t channels = countChannels();
    if (channels > maxChannels)
    {
        zk::logPrint(zk::ERROR, "loadFromXml: The fixture '%s' takes %lld channels, more than the %lld a fixture can "
                                "reach; it was not loaded.",
                     file.getFullPathName().toRawUTF8(), static_cast<long long>(channels),
                     static_cast<long long>(maxChannels));
        removeAllParamsQuietly();
        return false;
    }
    return true;
}

// The listeners go first, while the container still holds the parameters that the raw pointers in
// listenedTo refer to. The pixel pointer and the count are reset as well, so nothing refers to the
// old content.
void Fixture::removeAllParamsQuietly()
{
    for (zk::ParamBase* param : listenedTo)
        param->removeListener(*this);
    listenedTo.clear();
    listening.clear();
    params->clearParams(true);
    pixels = nullptr;
    numChannels.store(0, std::memory_order_release);
}

void Fixture::listenToParams()
{
    for (const auto& param : params->getParams())
    {
        // Reading leaves the flag to the owner: a choice read back keeps its list in the file.
        if (auto* choice = dynamic_cast<zk::ParamChoice<int>*>(param.get()))
            choice->storeChoices = true;
        // The pixel area is left out because it reports through pixelAreaChanged, so the pixels
        // pointer has to be set before this runs. The insert into the set also keeps a second call
        // from registering a parameter twice.
        if (param.get() == pixels || !listening.insert(param.get()).second)
            continue;
        param->addListener(*this, true);
        listenedTo.push_back(param.get());
    }
}

// Returns the name of the new parameter, or an empty string when the kind is unknown or a second
// pixel area is asked for. A negative afterIndex appends; 0 inserts behind the first parameter, at
// index 1.
std::string Fixture::addParam(int kind, int afterIndex)
{
    if (kind == KindPixels && pixels)
        return {};
    if (kind < KindPixels || kind > KindChoice)
    {
        std::cerr << "Unhandled param type encountered while adding a new param to the fixture." << std::endl;
        return {};
    }
    std::shared_ptr<zk::ParamBase> param;
    std::string paramName;
    if (kind == KindPixels)
    {
        auto made = std::make_shared<ParamFixturePixels>(*this);
        paramName = made->getName();
        pixels = made.get();
        param = made;
    }
    else
    {
        // Takes the lowest free number: with 'New Parameter 1' and 'New Parameter 3' present, the
        // new one becomes 2. Names have to be unique here because removeParam and addChoice find a
        // parameter by name.
        for (int number = 1;; ++number)
        {
            paramName = "New Parameter " + std::to_string(number);
            if (!params->getParamByName(paramName, false))
                break;
        }
        if (kind == KindFloat)
            param = std::make_shared<zk::Param<float>>(paramName, 0.0f);
        else if (kind == KindRange)
            param = std::make_shared<zk::ParamRange>(paramName, 0.0, zk::ValueRange<double>(0.0, 255.0));
        else
        {
            auto choice = std::make_shared<zk::ParamChoice<int>>(paramName, -1, -1);
            choice->addChoice("No Value", -1, true, true);
            choice->storeChoices = true;
            param = choice;
        }
    }
    param->setStorage(STORAGE_ALWAYS);
    const size_t index = afterIndex < 0 ? zk::ParamContainer::atEnd : size_t(afterIndex) + 1;
    params->insertParam(param, index, false);
    // Registered by hand in both collections, as listenToParams would do it, so that a later pass
    // does not add the listener again.
    if (kind != KindPixels)
    {
        param->addListener(*this, true);
        listenedTo.push_back(param.get());
        listening.insert(param.get());
    }
    updateNumChannels();
    save();
    FixtureSelection::getInstance().notifyParamAdded(*this);
    return paramName;
}

bool Fixture::removeParam(const std::string& paramName)
{
    if (paramName.empty())
        return false;
    if (pixels && paramName == pixels->getName())
    {
        // Cleared before the removal, so that no channel count taken meanwhile follows a pointer
        // to a parameter that is gone.
        pixels = nullptr;
        params->removeParamByName(paramName, false, true);
    }
    else if (auto param = params->getParamByName(paramName, false))
    {
        param->removeListener(*this);
        listenedTo.erase(std::remove(listenedTo.begin(), listenedTo.end(), param.get()), listenedTo.end());
        // An address left in this set would make listenToParams skip a later parameter that
        // happens to be allocated at the same place.
        listening.erase(param.get());
        params->removeParamByName(paramName, false, true);
    }
    updateNumChannels();
    save();
    FixtureSelection::getInstance().notifyParamRemoved(*this);
    return true;
}

void Fixture::removeAllParams()
{
    removeAllParamsQuietly();
    save();
}

bool Fixture::addChoice(const std::string& paramName, const std::string& choiceName, int value)
{
    auto param = params->getParamByName(paramName, false);
    if (!param)
    {
        std::cerr << "Could not add choice because the param could not be found." << std::endl;
        return false;
    }
    auto* choice = dynamic_cast<zk::ParamChoice<int>*>(param.get());
    if (!choice)
    {
        std::cerr << "Could not add choice because the param found was of the incorrect type." << std::endl;
        return false;
    }
    choice->addChoice(choiceName, value, true, true);
    // A choice made by addParam starts with 'No Value' alone, at index 0. The first real entry
    // brings the number to 2 and is selected; later entries leave the selection as it is.
    if (choice->getNumChoices() == 2)
        choice->setValueByIndex(1, zk::ValueChangeInfo());
    save();
    return true;
}

std::shared_ptr<zk::ParamChoice<std::string>> Fixture::getColorFormatParam() const
{
    return pixels ? pixels->getColorFormatParam() : nullptr;
}

bool Fixture::setPixelWidth(int width)
{
    if (!pixels)
        return false;
    pixels->setWidth(width);
    // The count has to follow the new size at once, since getNumChannels only returns the stored
    // number.
    updateNumChannels();
    save();
    return true;
}

bool Fixture::setPixelHeight(int height)
{
    if (!pixels)
        return false;
    pixels->setHeight(height);
    updateNumChannels();
    save();
    return true;
}

void Fixture::setColorFormat(const std::string& format)
{
    if (!pixels)
        return;
    pixels->setColorFormat(format);
    updateNumChannels();
    save();
}

void Fixture::setDistribution(int code)
{
    if (pixels)
        pixels->setDistribution(code);
}

void Fixture::setGamma(double gamma)
{
    if (pixels)
        pixels->setGamma(gamma);
}

int Fixture::getPixelWidth() const { return pixels ? pixels->getWidth() : 0; }
int Fixture::getPixelHeight() const { return pixels ? pixels->getHeight() : 0; }
const std::string& Fixture::getColorFormat() const { return pixels ? pixels->getColorFormat() : emptyFormat; }
int Fixture::getDistribution() const { return pixels ? pixels->getDistribution() : 0; }
double Fixture::getGamma() const { return pixels ? pixels->getGamma() : 1.0; }
std::vector<int> Fixture::getPixelMapping() const { return pixels ? pixels->getMapping() : std::vector<int>{}; }
// One letter of the format is one channel, so a three-letter format gives 3; -1 means there is no
// pixel area.
int Fixture::getChannelsPerPixel() const { return pixels ? int(pixels->getColorFormat().size()) : -1; }
std::string Fixture::getPixelsParamName() const { return pixels ? pixels->getName() : std::string(); }

int Fixture::getNumPixelChannels() const
{
    if (!pixels)
        return -1;
    // Up to 512 x 512 x the format's length, held to what an int takes.
    const int64_t total = int64_t(pixels->getWidth()) * pixels->getHeight() * int64_t(pixels->getColorFormat().size());
    return int(std::min<int64_t>(total, INT32_MAX));
}

int Fixture::getNumChannelsOfParam(int index) const
{
    if (index < 0 || size_t(index) >= params->getNumParams())
        return -1;
    auto param = params->getParam(size_t(index));
    if (!param)
        return -1;
    // Each parameter other than the pixel area takes one channel, including a float, whose channel
    // is counted although nothing is written to it.
    return param.get() == pixels ? getNumPixelChannels() : 1;
}

// The start is relative to the fixture and 0-based: with a range, a 10 x 2 area in 'rgb' and
// another range, the three start at 0, 1 and 61. An index outside the container gives -1.
int Fixture::getParamStartChannel(int index) const
{
    if (index < 0 || size_t(index) >= params->getNumParams())
        return -1;
    int64_t sum = 0;
    for (int i = 0; i < index; ++i)
        sum += std::max(0, getNumChannelsOfParam(i));
    return int(std::min<int64_t>(sum, INT32_MAX));
}

int Fixture::getPixelsStartChannel() const
{
    if (!pixels)
        return -1;
    const int index = params->findParamIndex(*pixels);
    return index < 0 ? -1 : getParamStartChannel(index);
}

// Summed in 64 bits so that loadFromXml can compare the true total with maxChannels. The -1 of a
// parameter that cannot be counted adds nothing.
int64_t Fixture::countChannels() const
{
    int64_t total = 0;
    const size_t count = params->getNumParams();
    for (size_t i = 0; i < count; ++i)
        total += std::max(0, getNumChannelsOfParam(int(i)));
    return total;
}

void Fixture::updateNumChannels()
{
    // Without the limit, 120000 channels would be cut to 16 bits and show up as 54464. The release
    // store pairs with the acquire load in getNumChannels, so other threads can read the count
    // without a lock.
    numChannels.store(uint16_t(std::min<int64_t>(countChannels(), UINT16_MAX)), std::memory_order_release);
}

void Fixture::pixelAreaChanged()
{
    updateNumChannels();
}

juce::String Fixture::getUuidString() const
{
    return uuid.toString();
}

void Fixture::regenerateUuid()
{
    uuid = juce::Uuid();
    params->setPath(getUuidString().toStdString(), false);
    save();
}

// False does not have to mean a failed write: it is also the answer while the fixture loads or its
// saving is disabled.
bool Fixture::save()
{
    lastModified = juce::Time::getCurrentTime();
    if (loading || savingDisabled)
        return false;
    if (!zk::XmlUtils::writeXmlToFile(zk::File(file.getFullPathName().toStdString()), *this, false, false))
        return false;
    // The library hears of the save only after the file has been written.
    FixtureLibrary::getInstance().fixtureSaved(getUuidString());
    return true;
}

bool Fixture::setName(const juce::String& newName, juce::String& newFileName)
{
    // Both keys are made from display names, and the old one has to be taken before name is
    // overwritten. Going from 'Spot' to 'SPOT' leaves the key unchanged: the same file is written
    // again and newFileName stays untouched.
    const std::string oldKey = fileKey(juce::String(name));
    name = newName.toStdString();
    const std::string newKey = fileKey(newName);
    if (oldKey == newKey)
        return save();
    newFileName = juce::String(newKey);
    return renameFile(newFileName);
}

bool Fixture::renameFile(const juce::String& baseName)
{
    // The new name stays a name inside the fixture's folder.
    if (baseName.isEmpty() || baseName.containsAnyOf("/\\") || baseName == "." || baseName == "..")
        return false;
    const juce::File target = file.getParentDirectory().getChildFile(baseName + file.getFileExtension());
    // An existing target is refused, so a rename never replaces another fixture's file.
    if (target.getParentDirectory() != file.getParentDirectory() || target.exists())
        return false;
    // The new file is created before the old one is deleted, so a failure here leaves the old file
    // in place. The save at the end fills the new one.
    if (!target.create())
        return false;
    file.deleteFile();
    file = target;
    return save();
}

// Takes over the file, the parameters and the modification time; uuid and name stay this object's
// own.
void Fixture::copyFrom(const Fixture& other)
{
    removeAllParams();
    file = other.file;
    zk::XmlPool pool;
    // The parameters pass through XML, so this fixture gets its own objects to listen to and
    // change.
    params->readState(pool, *other.params, false);
    // The pointer must refer to the area in this container, never to the one in other, so it is
    // looked up among the parameters just read. listenToParams depends on it to leave the area
    // out.
    pixels = nullptr;
    for (const auto& param : params->getParams())
        if (auto* area = dynamic_cast<ParamFixturePixels*>(param.get()))
            pixels = area;
    // Copied only after removeAllParams, whose save sets the current time even when saving is
    // disabled.
    lastModified = other.lastModified;
    listenToParams();
    // The values just copied become the defaults, so a range or choice in the copy falls back to
    // the source fixture's setting.
    for (const auto& param : params->getParams())
    {
        if (auto* range = dynamic_cast<zk::ParamRange*>(param.get()))
            range->setDefaultValue(range->getValue());
        else if (auto* choice = dynamic_cast<zk::ParamChoice<int>*>(param.get()))
            choice->setDefaultValue(choice->getValue());
    }
    updateNumChannels();
}

void Fixture::pathChanged()
{
    params->setPathByParent(getPath(), std::string());
}

zk::XmlNode* Fixture::writeStateDerived(zk::XmlPool& pool, bool)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "uuid", getUuidString().toStdString()));
    element->append_attribute(zk::createAttribute(pool, "fixtureName", name));
    params->appendAndWrite(element, pool, true);
    return element;
}

void Fixture::readStateDerived(const zk::XmlNode* node)
{
    // Only decides whether the summary warning at the end is logged; a partial read still goes
    // through.
    bool partial = false;
    if (const zk::XmlAttribute* attribute = node->first_attribute("uuid"))
    {
        // The length is passed along because a rapidxml value need not end in a zero byte.
        if (attribute->value_size() > 0)
            uuid = juce::Uuid(juce::String(std::string(attribute->value(), attribute->value_size())));
        else
        {
            zk::logPrint(zk::WARNING, "%s%s", "readStateDerived", ": Partial fixture load, could not read uuid attribute.");
            // A default-constructed juce::Uuid is a new random one. When the attribute is missing
            // altogether, the uuid the object already has is kept instead.
            uuid = juce::Uuid();
            partial = true;
        }
    }
    else
    {
        zk::logPrint(zk::WARNING, "%s%s", "readStateDerived", ": Partial fixture load, could not find uuid attribute.");
        partial = true;
    }
    params->setPath(getUuidString().toStdString(), false);

    if (const zk::optional<std::string> text = zk::readFirstAttribute(node, "fixtureName"))
    {
        name = *text;
        // Only a display name: a file name made from it loses these (see setName).
        if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
            zk::logPrint(zk::WARNING, "readStateDerived: The fixture name in '%s' holds path characters.",
                         file.getFullPathName().toRawUTF8());
    }
    else
    {
        // Without a stored name the display name comes from the file name, as in the constructor.
        name = file.getFileNameWithoutExtension().toStdString();
        partial = true;
    }

    if (!params->findAndRead(node))
    {
        zk::logPrint(zk::WARNING, "%s%s", "readStateDerived", ": Partial fixture load, could not read params.");
        partial = true;
    }
    // Runs after the parameters are read, when createParamForNode has already set the pixels
    // pointer that this call checks.
    listenToParams();
    if (const zk::XmlNode* stored = params->findNode(node))
    {
        // One look-up per child in the names read: a search of the container for each made a
        // load quadratic in the parameters.
        std::unordered_set<std::string> names;
        for (const auto& param : params->getParams())
            names.insert(param->getName());
        for (const zk::XmlNode* child = stored->first_node(); child; child = child->next_sibling())
        {
            const zk::optional<std::string> paramName = zk::readFirstAttribute(child, "name");
            // Warns only about named elements marked for permanent storage that have no
            // counterpart in the container.
            if (child->type() == rapidxml::node_element && paramName && !paramName->empty()
                && getXmlNodeStorage(child) == STORAGE_ALWAYS && !names.count(*paramName))
                zk::logPrint(zk::WARNING, "readStateDerived: The parameter '%s' in '%s' is of no known kind and was left out.",
                             paramName->c_str(), file.getFullPathName().toRawUTF8());
        }
    }
    if (pixels && pixels->wasHeldToLimits())
    {
        zk::logPrint(zk::WARNING, "readStateDerived: The pixel area of '%s' was held to its limits.",
                     file.getFullPathName().toRawUTF8());
    }
    if (partial)
        zk::logPrint(zk::WARNING, "readStateDerived: Partial fixture load from '%s'.", file.getFullPathName().toRawUTF8());
    updateNumChannels();
}

// Each reported change writes the whole file at once; changes that arrive during a load stop at
// the loading flag inside save.
void Fixture::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    updateNumChannels();
    save();
}

std::shared_ptr<zk::ParamBase> Fixture::createParamForNode(zk::ParamContainer&, const zk::XmlNode& node)
{
    // The comparison uses the stored length, as rapidxml names need not be zero-terminated. Null
    // means this fixture supplies no parameter for the node.
    if (std::string_view(node.name(), node.name_size()) != "ParamFixturePixels")
        return {};
    // One pixel area per fixture, whatever the file holds.
    if (pixels)
        return {};
    auto made = std::make_shared<ParamFixturePixels>(*this);
    made->setStorage(STORAGE_ALWAYS);
    pixels = made.get();
    made->readState(&node, false);
    return made;
}

bool Fixture::writeToUniverse(Dalgrid& dalgrid, uint16_t startChannel, const uint8_t* image, size_t pixelBytes) const
{
    // The work is done on a copy of the universe; only this fixture's range goes back, so that
    // instances writing their own ranges on other threads keep theirs.
    Dalgrid::Channels channels = dalgrid.readChannels();
    int64_t relative = 0;
    const bool fits = writeToChannels(channels, relative, startChannel, image, pixelBytes);
    // A fixture of 30 channels at start 500 would end at 530; only the part up to the universe's
    // end goes back. When the start itself lies past the end, nothing is written.
    const int64_t end = std::min<int64_t>(int64_t(startChannel) + relative, int64_t(Dalgrid::numChannels));
    if (end > startChannel)
        dalgrid.writeChannels(startChannel, channels.data() + startChannel, size_t(end - startChannel));
    return fits;
}

bool Fixture::writeToChannels(Dalgrid::Channels& channels, int64_t& relative, uint16_t startChannel,
                              const uint8_t* image, size_t pixelBytes) const
{
    // Only whole pixels of four bytes count: 1023 bytes give 255 pixels. A null image counts as
    // none, whatever pixelBytes says.
    const size_t available = image ? pixelBytes / 4 : 0;
    const size_t count = params->getNumParams();
    for (size_t i = 0; i < count; ++i)
    {
        const auto param = params->getParam(i);
        const int64_t channel = relative + startChannel;
        if (!param)
            continue;
        const bool isPixels = param.get() == pixels;
        // Advanced before the limit check, so a parameter past the end is still counted in the
        // span; writeToUniverse trims it. The channel above was taken before this step and is the
        // parameter's own start.
        relative += isPixels ? std::max(0, getNumPixelChannels()) : 1;
        if (channel > 511)
            return false;
        if (!isPixels)
        {
            // The position within the range is scaled, not the value itself, so the upper bound of
            // a range gives 255 whatever that bound is. The fraction is cut: halfway gives 127.5
            // and is written as 127.
            if (auto* range = dynamic_cast<const zk::ParamRange*>(param.get()))
                channels[size_t(channel)] = uint8_t(int(range->normalizeValue(range->getValue()) * 255.0));
            else if (auto* choice = dynamic_cast<const zk::ParamChoice<int>*>(param.get()))
                channels[size_t(channel)] = uint8_t(choice->getValue());
            continue;
        }

        const std::string& format = pixels->getColorFormat();
        const size_t n = format.size();
        if (n == 0)
            continue; // no channels to write
        // Without an image the area is blacked out instead of keeping the bytes from an earlier
        // frame.
        if (available == 0)
        {
            const int64_t end = channel + getNumPixelChannels();
            std::fill(channels.begin() + channel, channels.begin() + std::min<int64_t>(end, 512), uint8_t(0));
            if (end > 512)
                return false;
            continue;
        }

        const std::vector<int>& table = pixels->getMapping();
        // The table's length is a limit too, since the loops below index it with the image pixel's
        // number.
        const size_t areaPixels = std::min(size_t(pixels->getWidth()) * size_t(pixels->getHeight()), table.size());
        // The smallest of three limits: pixels in the image, pixels in the area, and whole groups
        // left in the universe. In 'rgb' at channel 500, 12 channels are left, which is room for 4
        // pixels; at channel 510 there is room for none, and no half group is written.
        const size_t pixelsToWrite = std::min({available, areaPixels, (512 - size_t(channel)) / n});
        const uint8_t* gamma = DMXGammaTable::row(DMXGammaTable::rowForGamma(pixels->getGamma()));

        auto& converter = pixels->getConverter();
        if (converter.storesBytesAsTheyAre())
        {
            // "rgb", the common format, in one pass: the gamma bytes go straight to their channels.
            uint8_t* out = channels.data() + channel;
            // With fewer pixels than the area holds, some positions may get no pixel, because
            // those mapped to them are not read. They are set to black first; a full area
            // overwrites each position anyway.
            if (pixelsToWrite < areaPixels)
                std::fill(out, out + pixelsToWrite * 3, uint8_t(0));
            for (size_t j = 0; j < pixelsToWrite; ++j)
            {
                const int position = table[j];
                // With 4 of 10 pixels written, an image pixel mapped to position 9 is dropped, as
                // its group would start at 27, beyond the 12 bytes in use.
                if (position < 0 || size_t(position) >= pixelsToWrite)
                    continue;
                const uint8_t* source = image + 4 * j;
                uint8_t* group = out + 3 * size_t(position);
                // The image stores blue, green, red, alpha and the channels want red first, hence
                // the reversed indices. Alpha is not used.
                group[0] = gamma[source[2]];
                group[1] = gamma[source[1]];
                group[2] = gamma[source[0]];
            }
            continue;
        }

        // Both buffers are large enough for a whole universe: a format has at least one letter
        // here, so neither the pixels nor their bytes can exceed the channels left.
        DMXColorConverter::Pixel work[Dalgrid::numChannels];
        uint8_t bytes[Dalgrid::numChannels];
        // The table is a permutation of the area: when every pixel is converted, every position
        // receives one, else the positions no image pixel reaches are black.
        if (pixelsToWrite < areaPixels)
            std::fill(work, work + pixelsToWrite, DMXColorConverter::Pixel{});
        for (size_t j = 0; j < pixelsToWrite; ++j)
        {
            const int position = table[j];
            // A position past the converted pixels belongs to a group that is not written.
            if (position < 0 || size_t(position) >= pixelsToWrite)
                continue;
            const uint8_t* source = image + 4 * j;
            // Gamma is applied to the image's colours before the conversion, so the converter
            // works on corrected values.
            work[position] = {float(gamma[source[2]]), float(gamma[source[1]]), float(gamma[source[0]])};
        }
        // Letters outside the converters' set leave their channel's byte as it was.
        const size_t written = pixelsToWrite * n;
        if (!converter.writesEveryByte())
            std::copy(channels.begin() + channel, channels.begin() + channel + int64_t(written), bytes);
        converter.convert(pixelsToWrite, work, bytes);
        std::copy(bytes, bytes + written, channels.begin() + channel);
    }
    // Reached when no parameter started past the last channel and no blacked-out area ran over it.
    return true;
}

} // namespace qn
