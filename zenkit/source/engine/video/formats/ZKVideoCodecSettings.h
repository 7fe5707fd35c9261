#pragma once

// How one stream is encoded or decoded: a value record that writers, compressors, decompressors
// and encoders each keep a copy of, so that later changes by the caller never reach a running
// encoder. The codec-info entry inside is shared, not owned, and must outlive every copy.

#include "animation/time/ZKFrameRate.h"
#include "video/formats/ZKCodecFourCC.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class Compressor;
class Decompressor;
class TextureFormat;
class VideoCodecInfo;

class VideoCodecSettings
{
public:
    // The defaults below; with an entry, the entry's fillSettings runs first and the entry is
    // stored afterwards.
    VideoCodecSettings(int width, int height, FrameRate frameRate, VideoCodecInfo* info = nullptr);

    // The entry's description; empty without one.
    std::string getDescription() const;
    const std::string& getCodecName() const { return codecName; }
    // The entry's compressor for these settings; null without an entry or when the codec has none.
    // The entry may write the source layout its compressor expects into these settings.
    std::unique_ptr<Compressor> createCompressor();
    // The entry's decompressor for the codec-private data (a stream's first frame); null without
    // an entry.
    std::unique_ptr<Decompressor> createDecompressor(unsigned char* data, int length);

    CodecFourCC fourCC = CodecFourCC::any();
    // Shown to users: "TLX", "HAP", "GIF", "Photo JPEG".
    std::string codecName;
    int32_t width = 0;
    int32_t height = 0;
    // The texture holding one decoded frame; 0 means width and height.
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    // Of the uncompressed frames: 4 for 8-bit RGBA, 8 for 16-bit RGBA, 2 for one 16-bit channel.
    int32_t bytesPerPixel = 4;
    // Bytes of one uncompressed frame; readers size their upload buffers by it.
    uint32_t frameSize = 0;
    // Of codecs with a lossless stage over texture blocks: the bytes of those blocks.
    uint32_t blockDataSize = 0;
    bool hasAlpha = false;
    // 2 premultiplied, 1 straight.
    int32_t alphaType = 2;
    const TextureFormat* textureFormat;
    // 1: the decompressor draws the frame on the GPU; 0 and 2: the frame is uploaded as one texture.
    int32_t uploadMode = 2;
    // Rows top first; false makes readers flip the frame.
    bool topDown = true;
    // The decoded frame lacks its last line; readers scale it to fit.
    bool missesLastLine = false;
    // An old TLX frame (minor version 0 of the legacy DXT types).
    bool legacyFrame = false;
    FrameRate frameRate;
    // Encoder quality factor; negative: unset.
    double quality = -1.0;
    // Seconds between key frames.
    double keyFrameInterval = 0.5;
    VideoCodecInfo* codecInfo = nullptr;
};

} // namespace zk
