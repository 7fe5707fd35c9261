#pragma once

#include "core/files/ZKFile.h"
#include "video/formats/ZKVideoFormatWriter.h"

namespace zk {

// Writes a video as numbered PNG files, "sequence_" + the 10-digit frame index + ".png", in a
// folder named after the output file (its path without the extension). Frames are premultiplied
// and written straight; rows are read at the given stride. Frames may come from several threads
// at once, each into its own file.
class ImagePNGFormatWriter : public VideoFormatWriter
{
public:
    ImagePNGFormatWriter(const File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                         unsigned height, const VideoCodecSettings& settings, unsigned audioChannels,
                         unsigned audioBytesPerSample, unsigned audioSampleRate);

    bool isMultiThreadSafe() const override { return true; }
    // The output folder exists (or was made).
    bool isInitialized() const override { return initialized; }
    bool write(unsigned long long frameIndex, unsigned width, unsigned height, unsigned bytesPerPixel,
               unsigned stride, const void* data) override;

    const File& getFolder() const { return folder; }
    static std::string fileNameForFrame(unsigned long long frameIndex);

private:
    File folder;
    bool initialized = false;
};

} // namespace zk
