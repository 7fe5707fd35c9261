/*
 * Parses and writes TLX frame headers and derives from them what the rest of the pipeline needs:
 * the frame type, where the payload starts and how many bytes of block data a size calls for. Both
 * namespaces are thin layers over the shared helpers in the unnamed namespace; they part ways on
 * the 4-byte header and on the legacy types, which tlx3 alone accepts. The usual path goes through
 * readFrameHeader, which checks the length before any field is read, then maps the FourCC to a
 * type; getCompressedSize turns that type into a size. Nothing is kept between calls, and returned
 * pointers point into the caller's buffer.
 */
#include "codec/tlx/ZKTlxFrame.h"

namespace zk {
namespace {

// Rounds up to a multiple of 16: 1080 becomes 1088, while 1088 and 0 stay as they are.
constexpr uint32_t roundUp16(uint32_t n) { return (n + 15u) & ~15u; }

// Besides checking FourCCs, this list decides how tlx3 tells its two headers apart: a first word
// that is not listed means a 4-byte header. Adding or removing an entry therefore changes how tlx3
// reads existing frames.
bool isFrameFourCC(uint32_t fourcc)
{
    switch (fourcc)
    {
    case tlxfourcc::DXT1:
    case tlxfourcc::DXT5:
    case tlxfourcc::YCG6:
    case tlxfourcc::YG10:
    case tlxfourcc::UVA0:
    case tlxfourcc::MSK0:
        return true;
    default:
        return false;
    }
}

// Reads 12 bytes without any check, so the length must be known beforehand.
tlx3::FrameHeader headerAsStored(const uint8_t* frame)
{
    tlx3::FrameHeader h;
    h.fourcc = readLE32(frame);
    h.majorVersion = frame[4];
    h.minorVersion = frame[5];
    h.storageMode = frame[6];
    h.reserved = frame[7];
    h.payloadLength = readLE32(frame + 8);
    return h;
}

// Fields are stored one by one at fixed offsets, so the frame does not depend on the host's byte
// order or on the struct's layout. headerAsStored must mirror every offset used here.
void storeHeader(uint8_t* frame, const tlx3::FrameHeader& h)
{
    writeLE32(frame, h.fourcc);
    frame[4] = h.majorVersion;
    frame[5] = h.minorVersion;
    frame[6] = h.storageMode;
    frame[7] = h.reserved;
    writeLE32(frame + 8, h.payloadLength);
}

// Block data sizes shared by both namespaces; the legacy types differ and are handled by the caller.
// A size that does not fit in 32 bits is 0, as for an unknown type: a wrapped size would let
// callers size buffers far below the blocks that the dimensions describe.
uint32_t blockDataSize(uint32_t type, uint32_t width, uint32_t height)
{
    // For 1920 x 1080 the padded area is 1920 x 1088 = 2088960 pixels, which gives 1044480 bytes
    // for type 0, 2088960 for type 1, 1566720 for type 2 and 2611200 for type 3. The padded area
    // is a multiple of 256, so the divisions below leave no remainder.
    const uint64_t w16 = roundUp16(width);
    const uint64_t h16 = roundUp16(height);
    uint64_t size = 0;
    switch (type)
    {
    case 0:
    case 4:
        size = w16 * h16 / 2;
        break;
    case 1:
    case 5:
        size = w16 * h16;
        break;
    case 2:
        size = w16 * h16 * 3 / 4;
        break;
    case 3:
        size = w16 * h16 * 5 / 4;
        break;
    // The UV map and the mask are counted per pixel rather than per block, so they use the real
    // dimensions, not the padded ones.
    case 6:
        size = uint64_t(width) * height * 8;
        break;
    case 7:
        size = uint64_t(width) * height * 2;
        break;
    default:
        return 0;
    }
    // A UV map of 16384 x 16384 needs 2^31 bytes and passes; one of 32768 x 16384 needs 2^32 and
    // gives 0.
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

const char* description(uint32_t type)
{
    switch (type)
    {
    case 1:
        return "Normal Quality, With Alpha";
    case 2:
        return "High Quality, No Alpha";
    case 3:
        return "High Quality, With Alpha";
    case 6:
        return "UV Map";
    case 7:
        return "MASK";
    // Type 0, both legacy types and unknown values end up here, so the result is never null. Type
    // 5 would get the text without alpha, which is why tlx3 maps it to type 1 before calling.
    default:
        return "Normal Quality, No Alpha";
    }
}

const char* shortDescription(uint32_t type)
{
    switch (type)
    {
    case 1:
        return "NQWA";
    case 2:
        return "HQNA";
    case 3:
        return "HQWA";
    case 6:
        return "UV";
    case 7:
        return "MASK";
    default:
        return "NQNA";
    }
}

} // namespace

namespace tlx3 {

bool isValidFourCC(uint32_t fourcc) { return isFrameFourCC(fourcc); }

bool isOldHeader(const uint8_t* frame) { return !isValidFourCC(readLE32(frame)); }

// Unpacks the 4-byte header: 24 bits of payload length, then a byte holding the version, the
// format and the storage mode. Bytes 34 12 00 D3 (hex) give length 0x1234 = 4660, major 3, minor
// 1, DXT5 (bit 6 set) and storage mode 1 (bit 7 set).
FrameHeader convertOldTLXHeader(const uint8_t* frame)
{
    const uint8_t b3 = frame[3];
    FrameHeader h;
    h.payloadLength = uint32_t(frame[0]) | (uint32_t(frame[1]) << 8) | (uint32_t(frame[2]) << 16);
    h.majorVersion = uint8_t(b3 & 0x0F);
    // The nibble can hold up to 15. Capping it at 3 makes fourccToTLXType choose a legacy type for
    // every frame with a 4-byte header.
    if (h.majorVersion >= 4)
        h.majorVersion = 3;
    h.minorVersion = uint8_t((b3 >> 4) & 3);
    h.fourcc = (b3 & 0x40) ? tlxfourcc::DXT5 : tlxfourcc::DXT1;
    h.storageMode = uint8_t(b3 >> 7);
    h.reserved = 0;
    return h;
}

FrameHeader getFrameHeader(const uint8_t* frame)
{
    return isOldHeader(frame) ? convertOldTLXHeader(frame) : headerAsStored(frame);
}

uint8_t* getFrameHeaderPtr(uint8_t* frame) { return frame; }

const uint8_t* getFrameDataWithoutHeader(const uint8_t* frame)
{
    return frame + (isOldHeader(frame) ? kOldHeaderSize : kHeaderSize);
}
// The offset depends on what the buffer already holds. When building a frame, write the header
// first: without a valid FourCC in place the payload would be put at byte 4 instead of 12.
uint8_t* getFrameDataWithoutHeader(uint8_t* frame)
{
    return frame + (isOldHeader(frame) ? kOldHeaderSize : kHeaderSize);
}

const uint8_t* getFrame(const uint8_t* frame) { return frame; }
uint8_t* getFrame(uint8_t* frame) { return frame; }

// Returns the nibble as stored, without the cap that convertOldTLXHeader applies.
uint8_t checkMajorVersion(const uint8_t* frame) { return uint8_t(frame[3] & 0x0F); }

// The major version separates two codings that share a FourCC: DXT1 with major 3 is type 4, which
// wholeFrameStage decodes through LZF, and with major 4 it is type 0, decoded through DXTR.
TLXType fourccToTLXType(uint32_t fourcc, uint8_t majorVersion)
{
    switch (fourcc)
    {
    case tlxfourcc::DXT1:
        return majorVersion < 4 ? DXT1_LEGACY : DXT1;
    case tlxfourcc::DXT5:
        return majorVersion < 4 ? DXT5_LEGACY : DXT5;
    case tlxfourcc::YCG6:
        return YCOCG6;
    case tlxfourcc::YG10:
        return YACOCG10;
    case tlxfourcc::UVA0:
        return UV_MAP;
    case tlxfourcc::MSK0:
        return MASK;
    default:
        return DXT1_LEGACY;
    }
}

// Legacy and current types share a FourCC, so getting the same type back also takes the right
// major version.
uint32_t TLXTypeToFourcc(TLXType type)
{
    switch (type)
    {
    case DXT5:
    case DXT5_LEGACY:
        return tlxfourcc::DXT5;
    case YCOCG6:
        return tlxfourcc::YCG6;
    case YACOCG10:
        return tlxfourcc::YG10;
    case UV_MAP:
        return tlxfourcc::UVA0;
    case MASK:
        return tlxfourcc::MSK0;
    default:
        return tlxfourcc::DXT1;
    }
}

bool isDxtType(TLXType type)
{
    return type == DXT1 || type == DXT5 || type == DXT1_LEGACY || type == DXT5_LEGACY;
}

// The UV map answers false although its pixels carry an alpha value.
bool typeHasAlphaChannel(TLXType type) { return type == DXT5 || type == YACOCG10 || type == DXT5_LEGACY; }

// Legacy DXT5 shares the texts of DXT5.
const char* getTLXTypeDescription(TLXType type)
{
    return description(type == DXT5_LEGACY ? uint32_t(DXT5) : uint32_t(type));
}
const char* getTLXShortTypeDescription(TLXType type)
{
    return shortDescription(type == DXT5_LEGACY ? uint32_t(DXT5) : uint32_t(type));
}

void writeFrameHeader(uint8_t* frame, const FrameHeader& header) { storeHeader(frame, header); }

bool readFrameHeader(const uint8_t* frame, size_t length, FrameHeader& header, TLXType& type,
                     size_t& payloadOffset)
{
    // The length test must come first, since readLE32 needs four bytes. A zero word has to be
    // refused here, because it is no FourCC and would otherwise pass as a 4-byte header of an
    // empty DXT1 frame.
    if (frame == nullptr || length < kOldHeaderSize || readLE32(frame) == 0)
        return false;
    if (isOldHeader(frame))
    {
        header = convertOldTLXHeader(frame);
        payloadOffset = kOldHeaderSize;
    }
    else
    {
        // This can only be checked once the header form is known: 4 to 11 bytes are enough for the
        // old header but not for this one. The outputs are still untouched when it fails.
        if (length < kHeaderSize)
            return false;
        header = headerAsStored(frame);
        payloadOffset = kHeaderSize;
    }
    type = fourccToTLXType(header.fourcc, header.majorVersion);
    return true;
}

uint32_t Helpers::getCompressedSize(TLXType type, uint32_t width, uint32_t height)
{
    return blockDataSize(type, width, height);
}

} // namespace tlx3

namespace tlx4 {

bool isValidFourCC(uint32_t fourcc) { return isFrameFourCC(fourcc); }

FrameHeader getFrameHeader(const uint8_t* frame) { return headerAsStored(frame); }

uint8_t* getFrameHeaderPtr(uint8_t* frame) { return frame; }

const uint8_t* getFrameDataWithoutHeader(const uint8_t* frame) { return frame + kHeaderSize; }
uint8_t* getFrameDataWithoutHeader(uint8_t* frame) { return frame + kHeaderSize; }

const uint8_t* getFrame(const uint8_t* frame) { return frame; }
uint8_t* getFrame(uint8_t* frame) { return frame; }

uint8_t checkMajorVersion(const uint8_t* frame) { return uint8_t(frame[3] & 0x0F); }

// The version is ignored, so DXT1 and DXT5 never become legacy types here, whatever major version
// the header carries.
TLXType fourccToTLXType(uint32_t fourcc, uint8_t /*majorVersion*/)
{
    switch (fourcc)
    {
    case tlxfourcc::DXT5:
        return DXT5;
    case tlxfourcc::YCG6:
        return YCOCG6;
    case tlxfourcc::YG10:
        return YACOCG10;
    case tlxfourcc::UVA0:
        return UV_MAP;
    case tlxfourcc::MSK0:
        return MASK;
    default:
        return DXT1;
    }
}

uint32_t TLXTypeToFourcc(TLXType type)
{
    switch (type)
    {
    case DXT5:
        return tlxfourcc::DXT5;
    case YCOCG6:
        return tlxfourcc::YCG6;
    case YACOCG10:
        return tlxfourcc::YG10;
    case UV_MAP:
        return tlxfourcc::UVA0;
    case MASK:
        return tlxfourcc::MSK0;
    default:
        return tlxfourcc::DXT1;
    }
}

bool isDxtType(TLXType type) { return type == DXT1 || type == DXT5; }

bool typeHasAlphaChannel(TLXType type) { return type == DXT5 || type == YACOCG10; }

// Version 4 has no legacy DXT5: type 5 takes the texts of every other value.
const char* getTLXTypeDescription(TLXType type)
{
    return description(type == DXT5_LEGACY ? uint32_t(DXT1) : uint32_t(type));
}
const char* getTLXShortTypeDescription(TLXType type)
{
    return shortDescription(type == DXT5_LEGACY ? uint32_t(DXT1) : uint32_t(type));
}

void writeFrameHeader(uint8_t* frame, const FrameHeader& header) { storeHeader(frame, header); }

bool readFrameHeader(const uint8_t* frame, size_t length, FrameHeader& header, TLXType& type,
                     size_t& payloadOffset)
{
    if (frame == nullptr || length < kHeaderSize || readLE32(frame) == 0)
        return false;
    header = headerAsStored(frame);
    payloadOffset = kHeaderSize;
    type = fourccToTLXType(header.fourcc, header.majorVersion);
    return true;
}

uint32_t Helpers::getCompressedSize(TLXType type, uint32_t width, uint32_t height)
{
    // The shared table has sizes for types 4 and 5, so version 4 must turn them away before asking
    // it; 0 is also what an unknown type gets.
    if (type == DXT1_LEGACY || type == DXT5_LEGACY)
        return 0;
    return blockDataSize(type, width, height);
}

} // namespace tlx4
} // namespace zk
