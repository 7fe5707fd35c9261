#pragma once

#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/files/ZKFile.h"
#include "params/parameters/ZKParamBase.h"

#include <memory>
#include <string>

namespace zk {

class Pixels;

// A CPU image with the file it came from and a short description ("1920x1080" when set directly;
// codec name, a line feed and the size when loaded). Loads any still the root's video-format
// manager can read; saves only the file path ("fileName"), so an image set directly is saved
// only when forced.
//
// The image may be read on another thread (getValue) while the parameter's thread replaces it;
// file and description belong to the parameter's thread. Loading blocks the calling thread.
class ParamPixels : public ParamBase
{
public:
    explicit ParamPixels(const std::string& name);
    // With a blank image of that size, telling nobody, description empty.
    ParamPixels(const std::string& name, int width, int height, int bytesPerPixel);
    ~ParamPixels() override;

    // Images are not compared: change type 0 (and 3) always notifies, 1 never.
    void setValue(std::shared_ptr<Pixels> image, ValueChangeInfo info);
    // Takes ownership; the description given is not used.
    void setValue(Pixels* image, ValueChangeInfo info);
    std::shared_ptr<Pixels> getValue() const { return image.load(); }
    const File& getFile() const { return file; }
    const std::string& getDescription() const { return description; }
    void clear();

    // Only regular files are opened: a FIFO or a device fails at once, like an unreadable file.
    bool loadFromFile(const File& newFile, ValueChangeInfo info);

    static std::string getSupportedFileExtensions() { return "*.jpg;*.jpeg;*.png;*.tif;*.tiff"; }
    // Advisory: the lower-case extension occurs anywhere in the supported list (so "jp" and no
    // extension pass).
    static bool chanHandleFile(const File& file);

    void resetToDefault(const ValueChangeInfo& info) override { clear(); }
    bool isAtDefault() const override { return image.load() == nullptr; }
    bool needsToWriteStateDerived() override { return !file.getFileName().empty(); }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A "fileName" loads that file telling nobody of the value; listeners hear StateChange_Read.
    void readStateDerived(const XmlNode* node) override;

    // The caller owns the result.
    static ParamPixels* createParamFromXmlNode(const XmlNode* node);

private:
    atomic_shared_ptr<Pixels> image;
    File file;
    std::string description;
};

} // namespace zk
