/*
 * Chooses a reader for an image file by its extension and hands out the PNG sequence writer for
 * output. An application's registered maker takes precedence over the built-in choices, and the
 * status filled along the way decides whether a fallback is allowed and whether a refusal is
 * logged. Readers and writers that did not open are destroyed here; the caller owns the ones
 * returned.
 */
#include "video/formats/images/ZKImageVideoFormat.h"

#include "core/ZKLogger.h"
#include "video/formats/images/ZKImageFormatReader.h"
#include "video/formats/images/png/ZKImagePNGFormatWriter.h"
#include "video/formats/images/png/ZKPNGImageFormatReader.h"
#include "video/formats/images/tiff/ZKTIFFImageFormatReader.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace zk {

namespace {

std::map<std::string, ImageVideoFormat::ReaderMaker>& readerMakers()
{
    // Built on first use, so a maker can be registered even during another file's static
    // initialisation.
    static std::map<std::string, ImageVideoFormat::ReaderMaker> makers;
    return makers;
}

} // namespace

void ImageVideoFormat::setReaderMaker(const std::string& extension, ReaderMaker maker)
{
    if (maker)
        readerMakers()[extension] = std::move(maker);
    else
        readerMakers().erase(extension);
}

ImageVideoFormat::ImageVideoFormat() : VideoFormat("Image file", "*.png;*.jpg;*.jpeg;*.psd;*.tiff;*.tif;*.exr;", {})
{
}

ImageVideoFormat::~ImageVideoFormat() = default;

VideoFormatReader* ImageVideoFormat::createReaderFor(const File& file)
{
    std::string extension = file.getExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::unique_ptr<VideoFormatReader> reader;
    ImageStatus status;
    // Captures by reference, so each call sees the status as it stands then.
    auto refusedSize = [&status] {
        return status.result == ImageResult::TooLarge || status.result == ImageResult::Truncated;
    };
    if (auto found = readerMakers().find(extension); found != readerMakers().end())
    {
        reader = found->second(file, limits, status);
        // The fallback is the generic reader even for "png" or "tif": once a maker is registered,
        // the built-in readers for that extension are not tried.
        if ((!reader || !reader->isValid()) && !refusedSize())
            reader = std::make_unique<ImageFormatReader>(file, limits);
    }
    else if (extension == "png")
    {
        auto png = std::make_unique<PNGImageFormatReader>(file, limits);
        // The status is copied before the move, which leaves the local pointer null.
        status = png->getOpenStatus();
        reader = std::move(png);
    }
    else if (extension == "tif" || extension == "tiff")
    {
        auto tiff = std::make_unique<TIFFImageFormatReader>(file, limits);
        status = tiff->getOpenStatus();
        reader = std::move(tiff);
    }
    else
        reader = std::make_unique<ImageFormatReader>(file, limits);
    if (reader && reader->isValid())
        return reader.release();
    if (refusedSize())
        logPrint(WARNING, "Image file %s refused: %s.", file.getFullPath().c_str(), status.toString().c_str());
    return nullptr;
}

VideoFormatWriter* ImageVideoFormat::createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                                     unsigned width, unsigned height, int, VideoCodecSettings& settings,
                                                     unsigned audioChannels, unsigned audioBytesPerSample,
                                                     unsigned audioSampleRate)
{
    auto writer = std::make_unique<ImagePNGFormatWriter>(file, frameRate, bytesPerPixel, width, height, settings,
                                                         audioChannels, audioBytesPerSample, audioSampleRate);
    // An uninitialised writer is destroyed by its unique_ptr on return.
    return writer->isInitialized() ? writer.release() : nullptr;
}

} // namespace zk
