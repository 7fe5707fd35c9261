#include "video/formats/images/png/ZKPNGImageFormatReader.h"

#include "core/ZKLogger.h"
#include "video/formats/images/ZKMemoryStream.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk {

bool readRegularFile(const File& file, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    out.clear();
    // Not blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(file.getFullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that shrank meanwhile is read as far as it goes.
    out.resize(done);
    return true;
}

namespace {

// No PNG file a still could come from is larger.
constexpr uint64_t maxFileBytes = uint64_t(1) << 32;

} // namespace

PNGImageFormatReader::PNGImageFormatReader(const File& file) : VideoFormatReader(file, "PNG")
{
    std::string extension = file.getExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    codecName = extension;
    files.push_back(file);
    Header header;
    if (!readHeader(file, header))
        return;
    width = header.width;
    height = header.height;
    bytesPerPixel = header.bytesPerPixel;
    setBitDepth(static_cast<int>(header.bytesPerPixel));
    setHasAlpha(header.hasAlpha);
    if (bytesPerPixel == 8)
        codecName += " 64 bit";
    valid = true;
}

PNGImageFormatReader::~PNGImageFormatReader() = default;

bool PNGImageFormatReader::readHeader(const File& file, Header& header)
{
    std::vector<uint8_t> bytes;
    if (!readRegularFile(file, bytes, maxFileBytes))
    {
        logPrint(DEBUG, "PNGImageFormatReader::decompress: Could not open file %s", file.getFullPath().c_str());
        return false;
    }
    MemoryInputStream in(bytes.data(), bytes.size());
    size_t rowBytes = 0;
    uint32_t channels = 0;
    if (!PNGImageFormat::decodeHeader(in, header.width, header.height, rowBytes, channels, header.hasAlpha) ||
        header.width == 0)
    {
        logPrint(DEBUG, "PNGImageFormatReader::PNGImageFormat::decodeHeader failed\n");
        return false;
    }
    header.bytesPerPixel = static_cast<uint32_t>(rowBytes / header.width);
    return true;
}

bool PNGImageFormatReader::addFile(const File& file, bool refuseDuplicates)
{
    if (refuseDuplicates && std::find(files.begin(), files.end(), file) != files.end())
        return false;
    if (!files.empty())
    {
        Header header;
        if (!readHeader(file, header) || header.width != width || header.height != height ||
            header.bytesPerPixel != bytesPerPixel)
            return false;
    }
    files.push_back(file);
    return true;
}

bool PNGImageFormatReader::init(int width, int height)
{
    return VideoFormatReader::init(width, height);
}

bool PNGImageFormatReader::readFrame(const Positions&)
{
    return true;
}

bool PNGImageFormatReader::updatePixelsInternal(std::shared_ptr<Pixels>& pixels)
{
    pixels.reset();
    if (files.empty())
        return false;
    std::vector<uint8_t> bytes;
    if (!readRegularFile(files.front(), bytes, maxFileBytes))
    {
        logPrint(DEBUG, "PNGImageFormatReader::decompress: Could not open file %s", files.front().getFullPath().c_str());
        return false;
    }
    MemoryInputStream in(bytes.data(), bytes.size());
    uint32_t w = 0, h = 0, bpp = 0;
    size_t rowBytes = 0;
    bool alpha = false;
    std::vector<uint8_t> decoded;
    if (!PNGImageFormat::decodeImageStraight(in, w, h, rowBytes, bpp, alpha, decoded))
        return false;
    pixels = std::make_shared<Pixels>(w, h, static_cast<uint16_t>(bpp), std::move(decoded));
    return true;
}

} // namespace zk
