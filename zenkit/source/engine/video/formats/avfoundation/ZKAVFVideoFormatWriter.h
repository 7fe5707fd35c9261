#pragma once

// The AVFoundation format's writer: one video track in a QuickTime movie through the media
// layer's asset writer, made with the first frame. Not thread-safe: one thread writes.
// Every frame not appended answers false (no writer, failed writer, input busy, a frame that
// does not match the first one's size and depth).

#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/avfoundation/media/ZKMediaWriter.h"

#include <memory>

namespace zk {

class AVFAssetWriter;

class AVFVideoFormatWriter : public VideoFormatWriter
{
public:
    AVFVideoFormatWriter(const File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width, unsigned height,
                         const VideoCodecSettings& settings, unsigned audioChannels, unsigned audioBytesPerSample,
                         unsigned audioSampleRate, avl::AssetWriter::Options options = {});
    ~AVFVideoFormatWriter() override;

    bool isMultiThreadSafe() const override { return false; }
    // A writer needs a frame rate to time its frames.
    bool isInitialized() const override { return initialised; }
    bool isBusy() override;
    bool write(unsigned long long frameIndex, unsigned width, unsigned height, unsigned bytesPerPixel, unsigned stride,
               const void* data) override;
    // Finishes the file and forgets the asset writer.
    void finishWriting();

    AVFAssetWriter* getAssetWriter() const { return assetWriter.get(); }

private:
    std::unique_ptr<AVFAssetWriter> assetWriter;
    bool initialised = true;
    avl::AssetWriter::Options options;
};

} // namespace zk
