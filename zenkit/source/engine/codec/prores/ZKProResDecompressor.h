#pragma once

// ProRes frames on the GPU path: each packet is decoded on the CPU into the upload buffer in the
// pixel format the reader chose ('2vuy' 8-bit 4:2:2, 'y416' 16-bit 4:4:4:4, 'b64a' 16-bit ARGB).
// '2vuy' is uploaded as a BGRA8 texture of two pixels per texel for the format-conversion pass;
// 'y416' is drawn into premultiplied RGBA and 'b64a' into straight RGBA by renderInternal, each
// with a program of its own, from an RGBA16 texture.
//
// Rows are W' = the width rounded up to 16 pixels; the buffer is bytes per row x H'.

#include "codec/prores/ZKProRes.h"
#include "video/formats/ZKDecompressor.h"

#include <cstdint>
#include <memory>

namespace zk {

class ShaderProgram;

class ProResDecompressor : public Decompressor
{
public:
    using DecoderOpener = PRDecoderRef (*)();

    // Opens the decoder (8 threads) with the opener (PROpenDecoder when none); when it cannot be
    // opened, that is logged and every frame fails.
    ProResDecompressor(const VideoCodecSettings& settings, uint32_t proResPixelFormat, int32_t sourcePixelFormat,
                       DecoderOpener open = nullptr);
    ~ProResDecompressor() override;

    bool decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size) override;
    void addOutputConfigs(TextureUpload& upload) override;
    // 'y416': the AYUV texture into premultiplied RGBA; 'b64a': the big-endian ARGB texture into
    // straight RGBA; either over the whole target.
    bool renderInternal(Renderer& renderer, std::vector<TextureRef>& textures) override;
    bool isImageFlipped() override { return true; }
    bool readHeaderInfo(const unsigned char* frame, unsigned length) override { return true; }

    bool isOpen() const { return decoder != nullptr; }
    uint32_t getProResPixelFormat() const { return pixelFormat; }
    int32_t getSourcePixelFormat() const { return sourcePixelFormat; }
    int32_t getBytesPerRow() const { return bytesPerRow; }
    // Flipped after every decode.
    bool getFrameToggle() const { return frameToggle; }

private:
    PRDecoderRef decoder = nullptr;
    uint32_t pixelFormat;
    int32_t sourcePixelFormat;
    int32_t bytesPerRow = 0;
    int32_t paddedWidth = 0;
    std::unique_ptr<ShaderProgram> program;
    bool frameToggle = false;
    bool failureLogged = false;
};

} // namespace zk
