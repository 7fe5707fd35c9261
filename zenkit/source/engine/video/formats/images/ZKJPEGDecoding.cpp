#include "video/formats/images/ZKJPEGDecoding.h"

#include "core/ZKLogger.h"

#include <turbojpeg.h>

#include <climits>
#include <string>

namespace zk {

namespace {

void setStatus(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
}

} // namespace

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
    if (length > ULONG_MAX)
    {
        setStatus(status, ImageResult::TooLarge, "more than the JPEG decoder takes");
        return false;
    }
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
    out.clear();
    if (!readJPEGHeader(handle, data, length, header, status))
        return false;
    if (header.colourSpace == TJCS_CMYK || header.colourSpace == TJCS_YCCK)
    {
        setStatus(status, ImageResult::Unsupported, "CMYK and YCCK JPEG data");
        return false;
    }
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
    if (tjDecompress2(handle, data, static_cast<unsigned long>(length), out.data(), header.width,
                      header.width * channels, header.height, grey ? TJPF_GRAY : TJPF_RGB,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
    {
        const std::string reason = tjGetErrorStr2(handle);
        debugPrint("JPEG error: %s\n", reason.c_str());
        setStatus(status, ImageResult::Corrupt, reason);
        out.clear();
        return false;
    }
    setStatus(status, ImageResult::Ok, "");
    return true;
}

} // namespace zk
