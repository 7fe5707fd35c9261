/*
 * Keeps a thumbnail in one of two forms, an encoded image behind a borrowed pointer or raw pixels
 * the record owns, and setting one replaces the other. Data pointer and byte size are filled in
 * for both forms, so readers need the raw flag to interpret them.
 */
#include "gfx/effectlibrary/ZKExtension.h"

#include "core/ZKLogger.h"

namespace zk {

const std::string Extension::default_preset_name = "Default";

Extension::Extension(bool isInternal) : internal(isInternal) {}

Extension::~Extension() = default;

void Extension::setDefaultStateFromInstance(ExtensionInstance& instance)
{
    getPresets().pushDefault(instance, default_preset_name, true, false);
}

void Extension::setThumbnail(int32_t size, const char* data)
{
    rawPixels.clear();
    rawWidth = 0;
    rawHeight = 0;
    thumbnailSize = data ? size : 0;
    thumbnailData = data;
}

bool Extension::setRawRGBAThumbnail(std::vector<uint32_t> pixels, uint32_t width, uint32_t height)
{
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an empty vector.
    if (uint64_t(width) * uint64_t(height) != pixels.size())
    {
        const std::string reason = "Thumbnail of " + std::to_string(pixels.size()) + " pixels is not " +
                                   std::to_string(width) + " x " + std::to_string(height);
        ZK_LOG_ESCAPE("setRawRGBAThumbnail", reason.c_str());
        return false;
    }
    rawPixels = std::move(pixels);
    rawWidth = width;
    rawHeight = height;
    // Taken after the move, so it points into the record's own buffer.
    thumbnailData = rawPixels.empty() ? nullptr : reinterpret_cast<const char*>(rawPixels.data());
    thumbnailSize = int32_t(rawPixels.size() * sizeof(uint32_t));
    return true;
}

void Extension::copyThumbnailFrom(const Extension& other)
{
    if (other.isRawRGBAThumbnail())
        setRawRGBAThumbnail(other.rawPixels, other.rawWidth, other.rawHeight);
    else
        setThumbnail(other.thumbnailSize, other.thumbnailData);
}

} // namespace zk
