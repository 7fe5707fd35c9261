/*
 * Decodes JPEG data to packed grey or RGB rows through TurboJPEG, refusing implausible sizes
 * before memory is set aside for them. decodeJPEG reads the header, rejects colour spaces it does
 * not convert, compares the declared size with the limits and with the amount of scan data
 * present, and only then allocates and decompresses. The scan data is measured by a separate
 * marker walk that decodes nothing. Failures are reported through an optional status.
 */
#include "video/formats/images/ZKJPEGDecoding.h"

#include "core/ZKLogger.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <string>

namespace zk {

namespace {

void setStatus(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
}

std::string sizeText(const JPEGHeader& header)
{
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

struct FrameScan
{
    bool found = false;
    bool arithmetic = false;
    // The fewest 8 x 8 blocks any one component has.
    uint64_t fewestBlocks = 0;
    // Bytes from the first scan's data to the end.
    uint64_t scanBytes = 0;
};

// Walks the markers up to the first scan, reading the frame header on the way. Found is false when
// the walk does not reach a scan (the data is then no image libjpeg decodes either).
FrameScan findFrameAndScan(const uint8_t* data, size_t length)
{
    FrameScan scan;
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return scan;
    bool haveFrame = false;
    size_t at = 2;
    // Each step needs four bytes: two for the marker and two for the segment length.
    while (at + 4 <= length)
    {
        if (data[at] != 0xFF)
            return scan;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        // These markers stand alone, without a length field, so only their own two bytes are
        // skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        const size_t segment = size_t(data[at + 2]) << 8 | data[at + 3];
        // The length counts its own two bytes, so less than 2 is malformed; 00 11 means 17, a body
        // of 15 bytes. The loop condition keeps the subtraction from wrapping.
        if (segment < 2 || segment > length - at - 2)
            return scan;
        const uint8_t* body = data + at + 4;
        const size_t bodyLength = segment - 2;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !haveFrame && bodyLength >= 6)
        {
            const uint64_t height = uint64_t(body[1]) << 8 | body[2];
            const uint64_t width = uint64_t(body[3]) << 8 | body[4];
            const size_t components = body[5];
            // Six fixed bytes come first, then three per component, so three components need a
            // body of 15 bytes.
            if (components == 0 || bodyLength < 6 + components * 3)
                return scan;
            // Starting from 1 keeps the divisions below valid when a file gives sampling factors
            // of zero.
            unsigned maxH = 1, maxV = 1;
            for (size_t c = 0; c < components; ++c)
            {
                maxH = std::max(maxH, unsigned(body[6 + c * 3 + 1] >> 4));
                maxV = std::max(maxV, unsigned(body[6 + c * 3 + 1] & 15));
            }
            uint64_t fewest = UINT64_MAX;
            for (size_t c = 0; c < components; ++c)
            {
                const unsigned h = std::max(1u, unsigned(body[6 + c * 3 + 1] >> 4));
                const unsigned v = std::max(1u, unsigned(body[6 + c * 3 + 1] & 15));
                // Each component's size is scaled by its sampling factors and rounded up, then
                // counted in blocks, also rounded up. For 1920 x 1080 with luma 2 x 2 and chroma 1
                // x 1, chroma is 960 x 540, which makes 120 x 68 = 8160 blocks, the fewest.
                const uint64_t w = (width * h + maxH - 1) / maxH, ht = (height * v + maxV - 1) / maxV;
                fewest = std::min(fewest, ((w + 7) / 8) * ((ht + 7) / 8));
            }
            scan.fewestBlocks = fewest;
            // Among the frame markers let through above, those from C9 on use arithmetic coding.
            scan.arithmetic = marker >= 0xC9;
            haveFrame = true;
        }
        at += 2 + segment;
        if (marker == 0xDA)
        {
            // The position is already past the scan header, so the count covers the coded data and
            // whatever follows it. A scan that comes before any frame header leaves found false.
            scan.found = haveFrame;
            scan.scanBytes = length - at;
            return scan;
        }
    }
    return scan;
}

} // namespace

bool checkJPEGDeclaredSize(const uint8_t* data, size_t length, const JPEGHeader& header, const ImageLimits& limits,
                           ImageStatus* status)
{
    if (header.width <= 0 || header.height <= 0 || !limits.fitsPixels(uint64_t(header.width), uint64_t(header.height)))
    {
        setStatus(status, ImageResult::TooLarge, "a declared size of " + sizeText(header) + " is beyond the limits");
        return false;
    }
    const FrameScan scan = findFrameAndScan(data, length);
    if (!scan.found)
    {
        setStatus(status, ImageResult::Truncated, "no scan data for a declared size of " + sizeText(header));
        return false;
    }
    // Each block of a Huffman-coded scan takes at least one bit, the first scan covering one
    // component at the least; half of that is still far beyond any real file's need. Arithmetic
    // coding spends much less on flat blocks: only the pixel limit bounds it.
    const uint64_t needed = scan.arithmetic ? 0 : scan.fewestBlocks / 16;
    // Dividing by 16 is half a bit per block, in bytes: 8160 blocks need at least 510 bytes.
    if (scan.scanBytes < needed)
    {
        setStatus(status, ImageResult::Truncated,
                  std::to_string(scan.scanBytes) + " bytes of scan data, too few for a declared size of " +
                      sizeText(header));
        return false;
    }
    return true;
}

bool readJPEGHeader(void* handle, const uint8_t* data, size_t length, JPEGHeader& header, ImageStatus* status)
{
    if (handle == nullptr)
    {
        setStatus(status, ImageResult::Unsupported, "no JPEG decoder");
        return false;
    }
    if (data == nullptr || length == 0)
    {
        setStatus(status, ImageResult::Truncated, "no data");
        return false;
    }
    // On platforms where unsigned long has 32 bits, such as Windows, a 64-bit length would be cut
    // short by the cast below.
    if (length > ULONG_MAX)
    {
        setStatus(status, ImageResult::TooLarge, "more than the JPEG decoder takes");
        return false;
    }
    // Reading into a local leaves the caller's header untouched on failure.
    JPEGHeader read;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(length), &read.width, &read.height,
                            &read.subsampling, &read.colourSpace) != 0)
    {
        const std::string reason = tjGetErrorStr2(handle);
        debugPrint("JPEG error: %s\n", reason.c_str());
        setStatus(status, ImageResult::Corrupt, reason);
        return false;
    }
    header = read;
    return true;
}

bool decodeJPEG(void* handle, const uint8_t* data, size_t length, JPEGPixels pixels, const ImageLimits& limits,
                JPEGHeader& header, std::vector<uint8_t>& out, ImageStatus* status)
{
    // Cleared first, so that every failure returns an empty buffer.
    out.clear();
    if (!readJPEGHeader(handle, data, length, header, status))
        return false;
    if (header.colourSpace == TJCS_CMYK || header.colourSpace == TJCS_YCCK)
    {
        setStatus(status, ImageResult::Unsupported, "CMYK and YCCK JPEG data");
        return false;
    }
    if (!checkJPEGDeclaredSize(data, length, header, limits, status))
        return false;
    // Grey output needs both a grey file and a caller asking for pixels as stored; otherwise the
    // result is RGB. A 640 x 480 grey image takes 307,200 bytes one way and 921,600 the other.
    const bool grey = pixels == JPEGPixels::AsStored && header.colourSpace == TJCS_GRAY;
    const uint16_t channels = grey ? 1 : 3;
    size_t bytes = 0;
    // Sides beyond 16 bits are no JPEG a camera or encoder writes, and the pitch below is an int.
    if (header.width <= 0 || header.height <= 0 || header.width > 65535 || header.height > 65535 ||
        !limits.fits(uint64_t(header.width), uint64_t(header.height), channels, bytes) ||
        uint64_t(header.width) * channels > uint64_t(INT_MAX))
    {
        setStatus(status, ImageResult::TooLarge,
                  std::to_string(header.width) + " x " + std::to_string(header.height) + " is beyond the limits");
        return false;
    }
    out.resize(bytes);
    // The pitch equals the row's byte count, so rows are packed. Stopping on warnings makes
    // damaged or cut-off data fail instead of giving a partly filled image, and the scan limit
    // bounds the work a progressive file can demand.
    if (tjDecompress2(handle, data, static_cast<unsigned long>(length), out.data(), header.width,
                      header.width * channels, header.height, grey ? TJPF_GRAY : TJPF_RGB,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
    {
        const std::string reason = tjGetErrorStr2(handle);
        debugPrint("JPEG error: %s\n", reason.c_str());
        setStatus(status, ImageResult::Corrupt, reason);
        // Drops whatever rows were written before the error.
        out.clear();
        return false;
    }
    setStatus(status, ImageResult::Ok, "");
    return true;
}

} // namespace zk
