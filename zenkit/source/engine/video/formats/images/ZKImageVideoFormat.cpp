#include "video/formats/images/ZKImageVideoFormat.h"

#include "video/formats/images/png/ZKPNGImageFormatReader.h"

namespace zk {

ImageVideoFormat::ImageVideoFormat() : VideoFormat("Image file", "*.png;*.jpg;*.jpeg;*.psd;*.tiff;*.tif;*.exr;", {})
{
}

ImageVideoFormat::~ImageVideoFormat() = default;

VideoFormatReader* ImageVideoFormat::createReaderFor(const File& file)
{
    if (file.getExtension() != "png")
        return nullptr;
    auto* reader = new PNGImageFormatReader(file);
    if (!reader->isValid())
    {
        delete reader;
        return nullptr;
    }
    return reader;
}

} // namespace zk
