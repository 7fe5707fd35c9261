#pragma once

// A container or file format of the format registry: which file names it takes (a wildcard list
// such as "*.mov;*.mp4"), which codecs it carries, and the readers and writers it makes. The
// registry asks its formats in order; a format answers null for what it cannot do.

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "video/formats/ZKCodecFourCC.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <string>
#include <vector>

namespace zk {

class VideoCodecSettings;
class VideoFormatWriter;

class VideoFormat
{
public:
    VideoFormat(const std::string& name, const std::string& fileFilter, const std::vector<CodecFourCC>& fourCCs)
        : formatName(name), fileExtensions(fileFilter), fourCCList(fourCCs)
    {
    }
    explicit VideoFormat(const std::string& name) : formatName(name) {}
    virtual ~VideoFormat() = default;

    VideoFormat(const VideoFormat&) = delete;
    VideoFormat& operator=(const VideoFormat&) = delete;

    virtual void release() {}
    // canHandleFileFormat with the file's extension and any codec.
    virtual bool canHandleFile(const File& file);
    virtual bool canReaderHandleMultipleFiles() { return false; }
    // The extension (any case) must occur in the file filter (so "mp" matches "*.mp4"), unless
    // empty; the FourCC must be in the list, unless "0000".
    virtual bool canHandleFileFormat(std::string extension, CodecFourCC fourCC);
    // The bytes per pixel the format writes.
    virtual std::vector<unsigned> getPossibleBitDepths() = 0;
    virtual std::vector<std::string> getQualityOptions() { return {}; }
    virtual bool needsActiveOpenGLContextForCreationOfReader() { return false; }
    virtual VideoFormatReader* createReaderFor(const File& file, VideoFormatReader::Purpose purpose, bool sampleAccurate)
    {
        return createReaderFor(file);
    }
    virtual VideoFormatReader* createReaderFor(const File& file) { return nullptr; }
    // File, frame rate, bytes per pixel, width, height, an int no format reads, codec settings,
    // audio channels (0: no audio), audio bytes per sample, audio sample rate. The caller owns
    // the writer.
    virtual VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                               unsigned height, int unused, VideoCodecSettings& settings,
                                               unsigned audioChannels, unsigned audioBytesPerSample,
                                               unsigned audioSampleRate)
    {
        return nullptr;
    }

    const std::string& getFormatName() const { return formatName; }
    const std::string& getFileExtensions() const { return fileExtensions; }
    const std::vector<CodecFourCC>& getFourCCs() const { return fourCCList; }

private:
    std::string formatName;
    std::string fileExtensions;
    std::vector<CodecFourCC> fourCCList;
};

} // namespace zk
