#pragma once

// One QuickTime movie written through the media layer's asset writer, its video input and a
// pixel-buffer adaptor. Frames are copied (row by row, at their own stride) into pooled frames
// that the encoder's worker releases once it has converted them.
//
// Codecs by requested FourCC: apch as ProRes 4444 (tag ap4h, with alpha), h264 as H.264, jpeg as
// JPEG, any other as ProRes 422 (apcn). Pixels: 3 bytes B, G, R; 4 bytes B, G, R, A; 8 bytes
// 16-bit R, G, B, A in host order, handed to the encoder as big-endian A, R, G, B.

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "video/formats/ZKCodecFourCC.h"
#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"
#include "video/formats/avfoundation/media/ZKMediaWriter.h"

#include <cstdint>
#include <memory>

namespace zk {

class AVFAssetWriter
{
public:
    // Deletes a file at the path, then initialize.
    AVFAssetWriter(const File& file, int64_t width, int64_t height, uint32_t bitdepth, CodecFourCC codec,
                   avl::AssetWriter::Options options = {});
    // Finishes the file.
    ~AVFAssetWriter();
    AVFAssetWriter(const AVFAssetWriter&) = delete;
    AVFAssetWriter& operator=(const AVFAssetWriter&) = delete;

    // Creates the writer, input and adaptor and starts writing; false when any of it fails.
    bool initialize();
    // Appends one frame (height rows, stride bytes apart, each width x bit depth bytes) at the
    // next frame's time; false when it is not appended (no writer, writer finished or failed,
    // input busy).
    bool writeBuffer(const void* data, size_t stride);
    // The input takes more frames.
    bool isReady() const;
    // Whether the writer was made and has not failed.
    bool isWriting() const;
    FrameRate frameRate() const { return rate; }
    void setFrameRate(const FrameRate& newRate) { rate = newRate; }
    // Frames still held by the encoder.
    size_t getFramesWaiting() const;
    int64_t getFramesAppended() const { return frames; }

    static avl::VideoCodec codecFor(CodecFourCC fourCC);
    // 16-bit R, G, B, A in host order to 16-bit A, R, G, B each big-endian, in place.
    static void toARGB64BigEndian(uint8_t* pixels, size_t count);

private:
    struct Waiting;

    std::string outputPath;
    std::unique_ptr<avl::AssetWriter> videoWriter;
    avl::PixelFormat pixelFormat = avl::PixelFormat::BGRA32;
    uint32_t bitdepth;
    CodecFourCC requestedCodec;
    int64_t width, height;
    std::shared_ptr<avl::AssetWriterInput> videoWriterInput;
    std::shared_ptr<avl::PixelBufferAdaptor> adaptor;
    int64_t frames = 0;
    std::shared_ptr<Waiting> waiting;
    FrameRate rate;
    avl::AssetWriter::Options options;
};

} // namespace zk
