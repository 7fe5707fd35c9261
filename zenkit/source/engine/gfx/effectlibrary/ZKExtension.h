#pragma once

#include "gfx/effectlibrary/ZKExtensionInstance.h"
#include "params/xml/ZKXmlStates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// The record of one kind of object the engine creates by identifier (a render-pass or a
// video-source type): identity, thumbnail, and the preset store with its default state. Concrete
// records name the kind; objects made from one derive from ExtensionInstance.
class Extension : public PresetModel
{
public:
    // The name under which an instance's state becomes the record's default preset.
    static const std::string default_preset_name;

    explicit Extension(bool internal);
    ~Extension() override;

    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

    virtual std::string getDescription() const = 0;
    virtual std::string getDisplayName() const { return getClassName(); }
    virtual std::string getCategoryName() const { return {}; }
    virtual int32_t getCategory() const { return -1; }
    // The instance's forced state becomes a new snapshot "Default" (not dirty) and the store's
    // default; an instance that writes nothing adds nothing.
    virtual void setDefaultStateFromInstance(ExtensionInstance& instance);

    // An encoded image the record does not own: the bytes must outlive the record.
    void setThumbnail(int32_t size, const char* data);
    const char* getThumbnailData() const { return thumbnailData; }
    int32_t getThumbnailSize() const { return thumbnailSize; }
    // Raw RGBA pixels (bytes R, G, B, A), row by row, taken over. A vector that is not exactly
    // width x height pixels is refused (false, logged, the thumbnail unchanged): readers take the
    // dimensions for the vector's extent.
    bool setRawRGBAThumbnail(std::vector<uint32_t> pixels, uint32_t width, uint32_t height);
    bool isRawRGBAThumbnail() const { return !rawPixels.empty(); }
    uint32_t getRawThumbnailWidth() const { return rawWidth; }
    uint32_t getRawThumbnailHeight() const { return rawHeight; }
    const std::vector<uint32_t>& getRawThumbnailPixels() const { return rawPixels; }
    // Another record's thumbnail: raw pixels copied, an encoded image passed on by pointer.
    void copyThumbnailFrom(const Extension& other);

    bool isInternal() const { return internal; }

private:
    bool internal;
    int32_t thumbnailSize = 0;
    const char* thumbnailData = nullptr;
    std::vector<uint32_t> rawPixels;
    uint32_t rawWidth = 0;
    uint32_t rawHeight = 0;
};

} // namespace zk
