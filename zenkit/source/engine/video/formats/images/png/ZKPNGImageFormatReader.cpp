/*
 * Reads each PNG file whole into memory through readRegularFile, then decodes it from there with
 * PNGImageFormat. readHeader gives the frame layout, decode one frame's pixels, and the still and
 * the thumbnail come from the first file of the list. These three pixel paths share decodeFile, so
 * they agree on limits and keep alpha straight; only the thumbnail is premultiplied afterwards.
 * The alpha parameter is set before open runs, and stopFrames must run before the object is taken
 * apart.
 */
#include "video/formats/images/png/ZKPNGImageFormatReader.h"

#include "core/ZKLogger.h"
#include "video/formats/images/ZKMemoryStream.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk {

bool readRegularFile(const File& file, std::vector<uint8_t>& out, uint64_t maxBytes, bool refuseShortRead)
{
    out.clear();
    // Not blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(file.getFullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    // Type and size come from the open descriptor, not the path, so they describe the file that is
    // then read. The size is compared with maxBytes before out is allocated.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
                         static_cast<uint64_t>(status.st_size) <= maxBytes;
    if (!regular)
    {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < out.size())
    {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        // A signal that interrupts the read is no failure, so the same range is asked for again; a
        // result of 0 means the file ended before the size fstat gave.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (refuseShortRead && done < out.size())
    {
        out.clear();
        return false;
    }
    // A file that shrank meanwhile is read as far as it goes.
    out.resize(done);
    return true;
}

namespace {

// No PNG file a still could come from is larger.
constexpr uint64_t maxFileBytes = uint64_t(1) << 32;

} // namespace

// The file is opened here and not in the base constructor because virtual calls made while the
// base is being built would not reach this class's readHeader and decode.
PNGImageFormatReader::PNGImageFormatReader(const File& file, const ImageLimits& limits)
    : ImageSequenceReader(file, "PNG", limits)
{
    alphaType->setDefaultValue(ALPHA_STRAIGHT);
    alphaType->setValue(ALPHA_STRAIGHT, ValueChangeInfo());
    open(file);
}

PNGImageFormatReader::~PNGImageFormatReader()
{
    // Frame work has to end while this class's overrides still exist; once this body is left,
    // virtual calls go to the base class.
    stopFrames();
}

bool PNGImageFormatReader::readHeader(const File& file, Header& header)
{
    std::vector<uint8_t> bytes;
    if (!readRegularFile(file, bytes, maxFileBytes))
    {
        logPrint(DEBUG, "PNGImageFormatReader::decompress: Could not open file %s", file.getFullPath().c_str());
        openStatus.set(ImageResult::CannotOpen, "cannot open " + file.getFullPath());
        return false;
    }
    MemoryInputStream in(bytes.data(), bytes.size());
    size_t rowBytes = 0;
    uint32_t channels = 0;
    if (!PNGImageFormat::decodeHeader(in, header.width, header.height, rowBytes, channels, header.hasAlpha,
                                      &openStatus, limits) ||
        header.width == 0)
    {
        logPrint(DEBUG, "PNGImageFormatReader::PNGImageFormat::decodeHeader failed\n");
        return false;
    }
    // The division is exact because a row is width times bytes per pixel: 800 bytes for 100 pixels
    // give 8. A zero width was refused above.
    header.bytesPerPixel = static_cast<uint32_t>(rowBytes / header.width);
    return true;
}

bool PNGImageFormatReader::decodeFile(const File& file, Header& header, std::vector<uint8_t>& out, const char* prefix,
                                      const ImageLimits& limits)
{
    std::vector<uint8_t> bytes;
    if (!readRegularFile(file, bytes, maxFileBytes))
    {
        logPrint(DEBUG, "%s: Could not open file %s", prefix, file.getFullPath().c_str());
        return false;
    }
    MemoryInputStream in(bytes.data(), bytes.size());
    size_t rowBytes = 0;
    if (!PNGImageFormat::decodeImageStraight(in, header.width, header.height, rowBytes, header.bytesPerPixel,
                                             header.hasAlpha, out, nullptr, limits))
    {
        logPrint(DEBUG, "%s: Could not decompress file %s", prefix, file.getFullPath().c_str());
        return false;
    }
    return true;
}

bool PNGImageFormatReader::decode(const File& file, Header& header, std::vector<uint8_t>& out)
{
    return decodeFile(file, header, out, "PNGImageFormatReader::readAndDecompress", limits);
}

bool PNGImageFormatReader::updatePixelsInternal(std::shared_ptr<Pixels>& pixels)
{
    pixels.reset();
    const std::vector<File> list = getFiles();
    Header header;
    std::vector<uint8_t> decoded;
    if (list.empty() || !decodeFile(list.front(), header, decoded, "PNGImageFormatReader::decompress", limits))
        return false;
    pixels = std::make_shared<Pixels>(header.width, header.height, static_cast<uint16_t>(header.bytesPerPixel),
                                      std::move(decoded));
    return true;
}

std::shared_ptr<Pixels> PNGImageFormatReader::getCustomThumbnail()
{
    std::shared_ptr<Pixels> pixels;
    if (!updatePixelsInternal(pixels))
        return {};
    // The pixels were made for this call alone, so they can be premultiplied in place without
    // changing another holder's image.
    Pixels::premultiply(pixels->getBPP(), pixels->getData(), pixels->getDataSize());
    return pixels;
}

} // namespace zk
