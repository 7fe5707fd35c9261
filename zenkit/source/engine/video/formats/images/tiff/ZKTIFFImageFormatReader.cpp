/*
 * Adapts single TIFF files to the image sequence reader: readHeader reports a file's layout,
 * decode delivers its bytes, and the thumbnail comes from the first file of the list. Each step
 * opens the file anew through TIFFImageFormat under the same limits and keeps no image between
 * calls.
 */
#include "video/formats/images/tiff/ZKTIFFImageFormatReader.h"

#include "core/ZKLogger.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

namespace zk {

TIFFImageFormatReader::TIFFImageFormatReader(const File& file, const ImageLimits& limits)
    : ImageSequenceReader(file, "TIFF", limits)
{
    open(file);
    if (!valid)
        return;
    const std::unique_ptr<TIFFImageBase> image(TIFFImageFormat::load(file, nullptr, limits));
    // Opaque images and a failed load both end up as premultiplied; just a straight result selects
    // the other choice.
    const int type = image && image->getAlphaType() == TIFFImageBase::ALPHA_STRAIGHT ? ALPHA_STRAIGHT
                                                                                     : ALPHA_PREMULTIPLIED;
    alphaType->setDefaultValue(type);
    alphaType->setValue(type, ValueChangeInfo());
}

TIFFImageFormatReader::~TIFFImageFormatReader()
{
    // Has to happen in this destructor: once its body is left, the override of decode can no
    // longer be reached by virtual calls.
    stopFrames();
}

bool TIFFImageFormatReader::readHeader(const File& file, Header& header)
{
    if (!TIFFImageFormat::getInfo(file, header.width, header.height, header.bytesPerPixel, &openStatus, limits))
        return false;
    // Set for opaque files too, since the decoded layouts of 4, 8 and 16 bytes all carry four
    // channels.
    header.hasAlpha = true;
    return true;
}

bool TIFFImageFormatReader::decode(const File& file, Header& header, std::vector<uint8_t>& out)
{
    const std::unique_ptr<TIFFImageBase> image(TIFFImageFormat::load(file, nullptr, limits));
    if (!image || !image->isValid())
    {
        logPrint(DEBUG, "TIFFImageFormatReader::readAndDecompress: Could not open file %s", file.getFullPath().c_str());
        return false;
    }
    // The header takes this file's own values, and the buffer is sized from the image before
    // decoding fills it.
    header.width = image->getWidth();
    header.height = image->getHeight();
    header.bytesPerPixel = image->getBytesPerPixel();
    out.resize(image->getTotalBytes());
    if (!image->decompressIntoBuffer(out.data(), out.size()))
    {
        logPrint(DEBUG, "TIFFImageFormatReader::readAndDecompress: Could not open file %s", file.getFullPath().c_str());
        return false;
    }
    return true;
}

bool TIFFImageFormatReader::updatePixelsInternal(std::shared_ptr<Pixels>& pixels)
{
    pixels = getCustomThumbnail();
    return pixels != nullptr;
}

std::shared_ptr<Pixels> TIFFImageFormatReader::getCustomThumbnail()
{
    const std::vector<File> list = getFiles();
    if (list.empty())
        return {};
    // Passing true keeps straight alpha unmultiplied.
    return std::shared_ptr<Pixels>(TIFFImageFormat::pixelsFromFile(list.front(), true, nullptr, nullptr, limits));
}

} // namespace zk
