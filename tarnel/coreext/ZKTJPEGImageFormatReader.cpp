/*
 * Turns JPEG files into packed RGB, reading each file whole into memory first. The sequence
 * reader's hooks use readHeader to accept a file and decode to produce a frame, while
 * decompressToPixels does both for a single image and also serves the thumbnail. All of them share
 * the helpers below, which apply the same tightened limits and fetch the calling thread's handle
 * at each step, so no handle is stored here or passed between threads.
 */
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"

#include "core/ZKLogger.h"
#include "tarnel/coreext/ZKTJPEGHandleCache.h"
#include "video/formats/images/ZKJPEGDecoding.h"
#include "video/formats/images/png/ZKPNGImageFormatReader.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cctype>

namespace zk {

namespace {

// No still a camera or encoder writes comes near this; more is refused before it is read.
constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

// The caller's limits, RGB frames below 2 GiB and sides within 16 bits besides.
ImageLimits frameLimits(ImageLimits limits)
{
    // The smaller value wins, so a caller can tighten these caps but not loosen them. 30000 x
    // 30000 passes the side cap, yet its 2,700,000,000 RGB bytes exceed 2,147,483,647 and it is
    // refused.
    limits.maxSide = std::min<uint32_t>(limits.maxSide, 65535);
    limits.maxBytes = std::min<uint64_t>(limits.maxBytes, (uint64_t(1) << 31) - 1);
    return limits;
}

// The whole file, or nothing: a FIFO, a folder, a file beyond the cap or one that reads short.
bool readFile(const File& file, std::vector<uint8_t>& bytes, const char* prefix, ImageStatus* status)
{
    if (!readRegularFile(file, bytes, kMaxFileBytes, true))
    {
        debugPrint("%s: Could not open file %s", prefix, file.getFullPath().c_str());
        if (status)
            status->set(ImageResult::CannotOpen, "cannot open " + file.getFullPath());
        return false;
    }
    return true;
}

// The header checked against the limits and the scan data against the declared size; CMYK and
// YCCK refused.
bool readCheckedHeader(const std::vector<uint8_t>& bytes, JPEGHeader& header, const ImageLimits& limits,
                       ImageStatus* status)
{
    void* handle = TJPEGHandleCache::currentDecompressHandle();
    if (handle == nullptr)
    {
        if (status)
            status->set(ImageResult::Unsupported, "no JPEG decoder");
        return false;
    }
    if (!readJPEGHeader(handle, bytes.data(), bytes.size(), header, status))
    {
        debugPrint("TJPEGImageFormatReader::tjDecompressHeader2 failed\n");
        return false;
    }
    // 3 and 4 are TurboJPEG's TJCS_CMYK and TJCS_YCCK. It decodes such data only to CMYK pixels,
    // so a request for RGB would fail later with a less telling error.
    if (header.colourSpace == 3 || header.colourSpace == 4)
    {
        debugPrint("TJPEGImageFormatReader::CMYK Jpegs are not supported C\n");
        if (status)
            status->set(ImageResult::Unsupported, "CMYK and YCCK JPEG data");
        return false;
    }
    if (!checkJPEGDeclaredSize(bytes.data(), bytes.size(), header, frameLimits(limits), status))
        return false;
    size_t size = 0;
    // Only the verdict matters here; the computed size is not used. The 3 is the bytes of an RGB
    // pixel.
    if (!frameLimits(limits).fits(uint64_t(header.width), uint64_t(header.height), 3, size))
    {
        if (status)
            status->set(ImageResult::TooLarge, std::to_string(header.width) + " x " + std::to_string(header.height) +
                                                   " is beyond the limits");
        return false;
    }
    return true;
}

// Applies the limits itself, since decode comes here without readCheckedHeader. The header is an
// output: callers take the image size from it after success.
bool decodeBytes(const std::vector<uint8_t>& bytes, JPEGHeader& header, std::vector<uint8_t>& out,
                 const char* message, const ImageLimits& limits, ImageStatus* status = nullptr)
{
    void* handle = TJPEGHandleCache::currentDecompressHandle();
    if (handle == nullptr)
        return false;
    if (!decodeJPEG(handle, bytes.data(), bytes.size(), JPEGPixels::RGB, frameLimits(limits), header, out, status))
    {
        debugPrint("%s", message);
        return false;
    }
    return true;
}

} // namespace

TJPEGImageFormatReader::TJPEGImageFormatReader(const File& file, const ImageLimits& limits)
    : ImageSequenceReader(file, "JPEG", limits)
{
    // Called here rather than left to the base constructor, because virtual calls reach this
    // class's readHeader and decode only once the base part is built.
    open(file);
    // The extension as it is, lower case: "jpg" or "jpeg".
    codecName = file.getExtension();
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char may hold for non-ASCII bytes.
    for (char& c : codecName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

TJPEGImageFormatReader::~TJPEGImageFormatReader()
{
    // Worker tasks call this class's decode, so they must end while the object is still whole. In
    // the base destructor that override would already be gone.
    stopFrames();
}

bool TJPEGImageFormatReader::decompressToPixels(const File& file, uint32_t* width, uint32_t* height, bool headerOnly,
                                                std::shared_ptr<Pixels>& pixels, const ImageLimits& limits,
                                                ImageStatus* status)
{
    std::vector<uint8_t> bytes;
    if (!readFile(file, bytes, "TJPEGImageFormatReader::decompressToPixels", status))
        return false;
    JPEGHeader header;
    if (!readCheckedHeader(bytes, header, limits, status))
        return false;
    // Written before the decode, so a caller may hold a valid size even when false comes back for
    // a failed decode.
    if (width != nullptr)
        *width = uint32_t(header.width);
    if (height != nullptr)
        *height = uint32_t(header.height);
    // A header-only call leaves pixels as it was, and so does a failure before this point.
    if (headerOnly)
        return true;
    std::vector<uint8_t> decoded;
    if (!decodeBytes(bytes, header, decoded, "TJPEGImageFormatReader::tjDecompress2 failed\n", limits, status))
    {
        pixels.reset();
        return false;
    }
    // The decoded bytes are moved, so decoded must not be used afterwards.
    pixels = std::make_shared<Pixels>(uint32_t(header.width), uint32_t(header.height), uint16_t(3), std::move(decoded));
    return true;
}

bool TJPEGImageFormatReader::readHeader(const File& file, Header& header)
{
    std::vector<uint8_t> bytes;
    JPEGHeader read;
    // Failures land in openStatus, which keeps the reason a file was refused. The whole file is
    // read even for the header, because the scan data is checked against the declared size.
    if (!readFile(file, bytes, "TJPEGImageFormatReader::decompressToPixels", &openStatus) ||
        !readCheckedHeader(bytes, read, limits, &openStatus))
        return false;
    header.width = uint32_t(read.width);
    header.height = uint32_t(read.height);
    header.bytesPerPixel = 3;
    header.hasAlpha = false;
    return true;
}

bool TJPEGImageFormatReader::decode(const File& file, Header& header, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> bytes;
    // No status is passed for frames, so a failure here shows only in the log and the return
    // value.
    if (!readFile(file, bytes, "TJPEGImageFormatReader::readAndDecompress", nullptr))
        return false;
    JPEGHeader read;
    if (!decodeBytes(bytes, read, out, "TJPEGImageFormatReader::tjDecompress2 failed", limits))
        return false;
    // Filled only after success; a failed decode leaves the caller's header untouched.
    header.width = uint32_t(read.width);
    header.height = uint32_t(read.height);
    header.bytesPerPixel = 3;
    header.hasAlpha = false;
    return true;
}

bool TJPEGImageFormatReader::updatePixelsInternal(std::shared_ptr<Pixels>& pixels)
{
    // Emptied first, because decompressToPixels leaves pixels alone when the file or its header is
    // refused, and an old image would otherwise survive.
    pixels.reset();
    const std::vector<File> list = getFiles();
    return !list.empty() && decompressToPixels(list.front(), nullptr, nullptr, false, pixels, limits);
}

std::shared_ptr<Pixels> TJPEGImageFormatReader::getCustomThumbnail()
{
    std::shared_ptr<Pixels> pixels;
    // Each call decodes the first file again at full size; nothing is kept or scaled here.
    if (!updatePixelsInternal(pixels))
        return {};
    return pixels;
}

} // namespace zk
