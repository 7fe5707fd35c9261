#pragma once

// JPEG data through TurboJPEG with a handle the caller owns (its own, or its thread's from a
// cache): the header read and the whole-image decode that the image decoders share. The header's
// size is checked against the limits before anything is allocated; warnings (data cut short, a
// damaged segment) refuse the image like errors do, and so does a progressive image with more
// scans than a real one has.

#include "video/formats/images/ZKImageDecoding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

struct JPEGHeader
{
    int width = 0;
    int height = 0;
    // TurboJPEG's values: TJSAMP_444 0, TJSAMP_422 1, ..., and TJCS_RGB 0 ... TJCS_YCCK 4.
    int subsampling = 0;
    int colourSpace = 0;
};

// How the pixels come out: grey as one byte a pixel and everything else as RGB, or always RGB.
enum class JPEGPixels
{
    AsStored,
    RGB,
};

// False (the reason in the status) when the handle is null or the header does not read.
bool readJPEGHeader(void* handle, const uint8_t* data, size_t length, JPEGHeader& header,
                    ImageStatus* status = nullptr);

// The declared size against the limits, and the scan data against what that size needs at the
// least (a Huffman-coded block takes at least a bit): a few kilobytes that declare a huge image
// are refused here, before anything is allocated for them. TooLarge or Truncated in the status.
bool checkJPEGDeclaredSize(const uint8_t* data, size_t length, const JPEGHeader& header, const ImageLimits& limits,
                           ImageStatus* status = nullptr);

// The whole image, rows packed, into out (resized to it); its header in header. CMYK and YCCK are
// refused as unsupported. False on failure, with out empty.
bool decodeJPEG(void* handle, const uint8_t* data, size_t length, JPEGPixels pixels, const ImageLimits& limits,
                JPEGHeader& header, std::vector<uint8_t>& out, ImageStatus* status = nullptr);

} // namespace zk
