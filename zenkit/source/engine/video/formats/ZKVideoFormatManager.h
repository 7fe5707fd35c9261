#pragma once

// The format registry: an ordered list of container and file formats that the library root owns
// (configuration bit 0x80). Readers and writers are obtained here: the formats are asked in order
// and the first reader or initialised writer that comes up is handed out (the caller owns it).
//
// No lock: formats are registered on the thread that sets the root up; afterwards the list is only
// read, and readers and writers are created from any thread.

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "video/formats/ZKVideoFormat.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class Context;
class VideoCodecSettings;
class VideoFormatWriter;

class VideoFormatManager
{
public:
    // Registers the basic formats, in a scoped log.
    VideoFormatManager();
    ~VideoFormatManager();

    VideoFormatManager(const VideoFormatManager&) = delete;
    VideoFormatManager& operator=(const VideoFormatManager&) = delete;

    // The formats that exist, in order: FFmpeg (its TLX-only flag clear), AVFoundation, images.
    void registerBasicFormats();
    // Takes ownership; null is ignored. setAsDefault makes it the default format, putFirst inserts
    // it at the front (else it is appended); the default stays with its format either way.
    void registerFormat(VideoFormat* format, bool setAsDefault, bool putFirst);

    int getNumKnownFormats() const { return static_cast<int>(formats.size()); }
    VideoFormat* getKnownFormat(int index) const;
    VideoFormat* getDefaultFormat() const { return getKnownFormat(defaultIndex); }
    // The first format whose file filter contains the extension (exact bytes); null for an empty
    // extension or none.
    VideoFormat* findFormatForFileExtension(const std::string& extension) const;
    // Every format's file filter, in order, with nothing between them.
    std::string getWildcardForAllFormats() const;

    // A folder becomes an image sequence; otherwise the first reader of a format that takes the
    // file. A reader larger than the largest texture ends the search with null. Formats that need
    // a GL context get the caller's, else the primary one under the render lock.
    VideoFormatReader* createReaderFor(const File& file, bool needsMultipleFiles, VideoFormatReader::Purpose purpose,
                                       std::shared_ptr<Context> context, bool sampleAccurate);
    // The folder's png, jpg, jpeg, tiff and tif files (not its sub-folders), as a sequence.
    VideoFormatReader* createReaderForImageSequence(const File& folder);
    // One reader on the first file in natural order of the names without extension, the others
    // added in that order.
    VideoFormatReader* createReaderForImageSequence(const std::vector<File>& files);

    // The first initialised writer of a format that takes the extension and the settings' FourCC.
    VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                       unsigned height, VideoCodecSettings& settings, unsigned audioChannels,
                                       unsigned audioBytesPerSample, unsigned audioSampleRate);
    // Frame rate, bytes per pixel and size from the settings.
    VideoFormatWriter* createWriterFor(File& file, VideoCodecSettings& settings, unsigned audioChannels,
                                       unsigned audioBytesPerSample, unsigned audioSampleRate);

    // Each format's release, in order; the root calls it before shutdown.
    void release();
    // Destroys the formats last to first.
    void clearFormats();

private:
    std::vector<std::unique_ptr<VideoFormat>> formats;
    int defaultIndex = 0;
};

} // namespace zk
