#pragma once

#include <cstdint>
#include <string>

namespace zk {

// How the pixels of one texture are stored on the GPU and laid out on the CPU: the three GL enums
// an upload needs, byte sizes, a display name and, for block-compressed formats, how many times
// smaller a frame is than width x height x bytes per pixel. A plain copyable value; the library's
// formats are the predefined members of zk::Texture, and the name takes part in equality (R8, I8
// and A8 share their GL enums but are three formats).
class TextureFormat
{
public:
    // The unknown format: GL enums -1, no bytes, "UNKNOWN", uncompressed, block ratio 1.
    TextureFormat() = default;
    TextureFormat(int64_t internalFormat, int64_t pixelFormat, int64_t pixelType, uint64_t channels,
                  uint64_t bytesPerChannel, std::string name, bool compressed, int32_t blockRatio);

    bool operator==(const TextureFormat& other) const;
    bool operator!=(const TextureFormat& other) const { return !(*this == other); }

    bool isCompressed() const { return compressed; }
    // GPU-side bytes per texel for memory accounting: the pixel type's size times the internal
    // format's channel count; 0 when either is not known. Compressed formats count uncompressed.
    uint64_t getInternalBytesPerPixel() const;

    int64_t getInternalFormat() const { return internalFormat; }
    int64_t getPixelFormat() const { return pixelFormat; }
    int64_t getPixelType() const { return pixelType; }
    uint64_t getBytesPerChannel() const { return bytesPerChannel; }
    uint64_t getBytesPerPixel() const { return bytesPerPixel; }
    const std::string& getName() const { return name; }
    int32_t getBlockRatio() const { return blockRatio; }

    // Wrapping foreign GL data changes only the internal format (zk::Texture::setGLData).
    void setInternalFormat(int64_t format) { internalFormat = format; }

private:
    int64_t internalFormat = -1;
    int64_t pixelFormat = -1;
    int64_t pixelType = -1;
    uint64_t bytesPerChannel = 0;
    uint64_t bytesPerPixel = 0;
    std::string name = "UNKNOWN";
    bool compressed = false;
    int32_t blockRatio = 1;
};

// The library's colour format for render targets and passes. Points at zk::Texture::RGBA8 until
// the root changes it (zk::Zenkit::setDefaultColorFormat); compared by identity.
extern const TextureFormat* DEFAULT_COLOR_FMT;

} // namespace zk
