#pragma once

// The registry's entry for still images and image sequences: PNG and TIFF files open with their
// sequence readers, other image types with the generic image reader (or the application's reader
// for the extension, falling back to the generic one); video is written as a numbered PNG sequence.

#include "video/formats/ZKVideoFormat.h"
#include "video/formats/images/ZKImageDecoding.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class ImageVideoFormat : public VideoFormat
{
public:
    ImageVideoFormat();
    ~ImageVideoFormat() override;

    bool canReaderHandleMultipleFiles() override { return true; }
    // RGB8 and RGBA8.
    std::vector<unsigned> getPossibleBitDepths() override { return { 3, 4 }; }
    // By the lower-case extension; a reader that did not open is destroyed and null returned.
    // An application's reader for the extension is tried first, then the generic image reader
    // unless the first refused the file's declared size (or its data as too short for it): such
    // a file is logged with its size and opens nowhere.
    VideoFormatReader* createReaderFor(const File& file) override;

    // What an opened file may declare, passed to every reader made from here on.
    void setLimits(const ImageLimits& newLimits) { limits = newLimits; }
    const ImageLimits& getLimits() const { return limits; }

    // The application's reader for a lower-case extension; a null maker removes it. Set before
    // readers are made; the engine's own builds set none. The maker passes the limits on and
    // says in the status why a reader it made did not open.
    using ReaderMaker =
        std::function<std::unique_ptr<VideoFormatReader>(const File&, const ImageLimits&, ImageStatus&)>;
    static void setReaderMaker(const std::string& extension, ReaderMaker maker);
    // Null when the sequence's folder is not there and cannot be made.
    VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                       unsigned height, int unused, VideoCodecSettings& settings,
                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                       unsigned audioSampleRate) override;

private:
    ImageLimits limits;
};

} // namespace zk
