/*
 * Holds an image behind an atomic pointer and fills it from memory or from a still file.
 * loadFromFile checks for a regular file, gets a reader from the root's format manager, decodes
 * one frame and hands it to setValue, which swaps the image and tells listeners. Saved state takes
 * the same path: writing stores the file's path, and reading it back decodes that file again.
 */
#include "params/parameters/ZKParamPixels.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/text/ZKStringUtils.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"

#include <sys/stat.h>

namespace zk {

namespace {

std::string sizeText(const Pixels& pixels)
{
    return std::to_string(pixels.getWidth()) + "x" + std::to_string(pixels.getHeight());
}

// Following links, as opening does.
bool isRegularFile(const File& file)
{
    struct stat status{};
    return !file.getFullPath().empty() && ::stat(file.getFullPath().c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

ParamPixels::ParamPixels(const std::string& name) : ParamBase(name, {})
{
    nodeName = "ParamPixels";
}

ParamPixels::ParamPixels(const std::string& name, int width, int height, int bytesPerPixel) : ParamPixels(name)
{
    image.store(std::make_shared<Pixels>(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         static_cast<uint16_t>(bytesPerPixel)));
}

ParamPixels::~ParamPixels() = default;

void ParamPixels::setValue(std::shared_ptr<Pixels> newImage, ValueChangeInfo info)
{
    description.clear();
    // The size is read here because the move below leaves newImage null.
    if (newImage)
        description = sizeText(*newImage);
    image.store(std::move(newImage));
    info.replaceDefaultType(getDefaultChangeType());
    // With no comparison of images, ChangeType_NotifyOnChange notifies even when the same image is
    // set again.
    if (info.changeType == ChangeType_NotifyOnChange || info.changeType == ChangeType_AlwaysNotify)
        stateChanged(ChangeInfo(info.source, StateChange_Value, -1.0));
}

void ParamPixels::setValue(Pixels* newImage, ValueChangeInfo)
{
    // The shared pointer now deletes the image, so the caller must not.
    setValue(std::shared_ptr<Pixels>(newImage), ValueChangeInfo());
}

void ParamPixels::clear()
{
    setValue(std::shared_ptr<Pixels>(), ValueChangeInfo());
    file = File();
    description.clear();
}

bool ParamPixels::loadFromFile(const File& newFile, ValueChangeInfo info)
{
    // Set before the checks, so a path that is missing or that no reader takes is still saved by
    // writeStateDerived.
    file = newFile;
    // A preset or a control message may name a FIFO or a device, whose opening would block this
    // thread for ever: those fail as an unreadable file does.
    if (!isRegularFile(newFile))
        return false;
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    VideoFormatManager* manager = root ? root->getVideoFormatManager() : nullptr;
    if (!manager)
        return false;
    std::unique_ptr<VideoFormatReader> reader(
        manager->createReaderFor(newFile, false, VideoFormatReader::Purpose(0), nullptr, false));
    if (!reader)
        return false;
    if (!reader->canServePixels())
        return false;
    description.clear();
    file = File();
    reader->init(reader->getTextureWidth(), reader->getTextureHeight());
    reader->readFrame(Positions::fromPhase(0.0));
    std::shared_ptr<Pixels> read;
    // A reader that delivers nothing leaves read null, and the load fails.
    reader->updatePixels(read);
    if (!read)
        return false;
    file = newFile;
    // Taken now, since read is null after the move into setValue.
    const std::string size = sizeText(*read);
    setValue(std::move(read), info);
    // Has to follow setValue, which replaces the description with the bare size.
    description = reader->getCodecName() + "\n" + size;
    return true;
}

bool ParamPixels::chanHandleFile(const File& file)
{
    return stringContains(getSupportedFileExtensions(), file.getExtension(), false);
}

XmlNode* ParamPixels::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    if (!file.getFullPath().empty())
        element->append_attribute(createAttribute(pool, "fileName", file.getFullPath()));
    return element;
}

void ParamPixels::readStateDerived(const XmlNode* node)
{
    // Without a "fileName" the current image and file stay as they are.
    if (const XmlAttribute* name = node->first_attribute("fileName"))
        loadFromFile(File(readAttribute(name, std::string())), ValueChangeInfo(ChangeType_Silent, -1.0));
}

ParamPixels* ParamPixels::createParamFromXmlNode(const XmlNode* node)
{
    const std::string name = node ? readAttribute(node->first_attribute("name"), std::string()) : std::string();
    auto* param = new ParamPixels(name);
    param->readState(node, false);
    return param;
}

} // namespace zk
