#pragma once

// The registry's AVFoundation entry, over our own media layer: movies the layer plays (ProRes,
// H.264 and what else FFmpeg decodes) as frame-by-frame readers for processing and self-timed
// readers for playback, and QuickTime movies written through the layer's asset writer (ProRes
// 422 and 4444, H.264, JPEG).

#include "video/formats/ZKVideoFormat.h"

namespace zk {

class AVFVideoFormat : public VideoFormat
{
public:
    AVFVideoFormat();
    ~AVFVideoFormat() override;

    // Releases the shared texture cache.
    void release() override;
    std::vector<unsigned> getPossibleBitDepths() override { return { 3, 4, 8 }; }
    VideoFormatReader* createReaderFor(const File& file, VideoFormatReader::Purpose purpose,
                                       bool sampleAccurate) override;
    VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                       unsigned height, int unused, VideoCodecSettings& settings,
                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                       unsigned audioSampleRate) override;
};

} // namespace zk
