#pragma once

// Hap frames on the GPU path: the Hap container and snappy stage are undone on the CPU into the
// upload buffer, one plane per texture; DXT1 and DXT5 planes are uploaded as they are, the
// YCoCg-in-DXT5 kinds (Hap Q, and Hap Q Alpha with an RGTC1 alpha plane) are drawn into RGBA by
// renderInternal with the renderer's Hap programs.
//
// Plane 0 holds texture 0 in whole 4 x 4 blocks; plane 1 (RGTC1 alpha only) starts where plane 0
// ends. Each texture decodes into its own plane and no further; what a texture leaves of its
// plane is zero.

#include "video/formats/ZKDecompressor.h"

#include <cstdint>

namespace zk {

class HAPDecompressor : public Decompressor
{
public:
    // Reads the first frame's header (length bytes): see readHeaderInfo, whose result
    // hasHeader() keeps.
    HAPDecompressor(const VideoCodecSettings& settings, const unsigned char* data, unsigned length);

    bool decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size) override;
    void addOutputConfigs(TextureUpload& upload) override;
    // The YCoCg kinds only; true when it drew.
    bool renderInternal(Renderer& renderer, std::vector<TextureRef>& textures) override;
    bool isImageFlipped() override { return false; }
    // Texture count and formats: one texture of DXT1, DXT5 or YCoCg-DXT5, or YCoCg-DXT5 with an
    // RGTC1 alpha texture. False for anything else, and for a size that has no plane.
    bool readHeaderInfo(const unsigned char* frame, unsigned length) override;

    bool hasHeader() const { return headerRead; }
    uint32_t getTextureCount() const { return textureCount; }
    // The Hap format of texture 0 (0x83F0 DXT1, 0x83F3 DXT5, 1 YCoCg-DXT5).
    uint32_t getTextureFormat() const { return textureFormat; }
    // Where plane 1 starts in the upload buffer (the bytes of plane 0).
    uint64_t getAlphaPlaneOffset() const { return plane0Size; }

private:
    uint32_t textureCount = 0;
    uint32_t textureFormat = 0;
    uint64_t plane0Size = 0;
    uint64_t plane1Size = 0;
    int32_t initialUploadMode;
    bool headerRead = false;
};

} // namespace zk
